// The vector body of Adler-32, written once over V, the vector operations of one target:
// Adler32Kernels.cpp sets each instruction set, opens that target's namespace, defines V and
// includes this file. A block of bytes is summed V::Width bytes at a time and folded modulo
// 65521 once per block.
//
// V provides: TVector, Width (bytes per vector), Zero, Load, Add64 and Add32 (lanes of 64 and
// 32 bits), ByteSums (the bytes of each 8-byte group summed into its 64-bit lane), Weighted
// (32-bit lanes whose total is the vector's bytes weighted Width, Width - 1, ..., 1), Total64
// and Total32 (the sum of all 64- or 32-bit lanes).

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  constexpr size_t Width = V::Width;
  TAdlerSums sums{adler & 0xFFFF, adler >> 16};
  while (size >= Width) {
    const size_t n = (size < AdlerBlock ? size : AdlerBlock) & ~(Width - 1);
    typename V::TVector byteSums = V::Zero(), prefixSums = V::Zero(), weighted = V::Zero();
    for (size_t i = 0; i < n; i += Width) {
      const typename V::TVector bytes = V::Load(data + i);
      prefixSums = V::Add64(prefixSums, byteSums);
      byteSums = V::Add64(byteSums, V::ByteSums(bytes));
      weighted = V::Add32(weighted, V::Weighted(bytes));
    }
    sums.S2 += n * sums.S1 + Width * V::Total64(prefixSums) + V::Total32(weighted);
    sums.S1 += V::Total64(byteSums);
    sums.Reduce();
    data += n;
    size -= n;
  }
  sums.AddTail(data, size);
  sums.Reduce();
  return uint32_t(sums.S2 << 16 | sums.S1);
}
