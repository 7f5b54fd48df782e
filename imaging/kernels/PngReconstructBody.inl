// The body of the x86 vector forms of PNG row reconstruction, written once and included by
// PngReconstructSse2.cpp and PngReconstructSse41.cpp, each inside its own namespace and
// under its own target; VELORN_RECONSTRUCT_SSE41 (1 or 0) says whether the target has the
// Paeth of SSSE3 and SSE4.1 instructions and the two-row Paeth. None, Up, and Sub at
// distances 1, 2, 4 and 8 work on 16 bytes at a time (Sub as a running sum within the 16
// bytes). Sub at 3 and 6, Average and Paeth depend on the reconstructed pixel to the left,
// so they carry that pixel in one register and go pixel by pixel, all channels side by side.
// Every form folds in the shuffle of whole pixels into memory order, which it applies to the
// filtered bytes before they are reconstructed.

namespace {

using S = TPixelShuffle;

// ---- Pixels in integers and registers ---------------------------------------------------------

// Bytes read for one pixel in the pixel loops: 3- and 6-byte pixels take the first bytes of
// the next pixel along (never stored), so those loops stop one pixel early and read the
// last pixel exactly.
constexpr int32_t WideBytes(int32_t d) { return d == 3 ? 4 : d == 6 ? 8 : d; }

template <typename T>
inline uint64_t LoadWord(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// N bytes from whole loads of 1, 2, 4 or 8 bytes: a copy of 3 or 6 bytes into a zeroed
// integer would go through memory, and the wide read of smaller writes stalls.
template <int32_t N>
inline uint64_t LoadBytes(const uint8_t* p) {
  if constexpr (N == 8) return LoadWord<uint64_t>(p);
  if constexpr (N == 6) return LoadWord<uint32_t>(p) | LoadWord<uint16_t>(p + 4) << 32;
  if constexpr (N == 4) return LoadWord<uint32_t>(p);
  if constexpr (N == 3) return LoadWord<uint16_t>(p) | uint64_t(p[2]) << 16;
  if constexpr (N == 2) return LoadWord<uint16_t>(p);
  return p[0];
}

template <int32_t N>
inline void StoreBytes(uint8_t* p, uint64_t v) {
  std::memcpy(p, &v, N);
}

inline __m128i ToRegister(uint64_t v) { return _mm_cvtsi64_si128(static_cast<long long>(v)); }
inline uint64_t FromRegister(__m128i v) { return static_cast<uint64_t>(_mm_cvtsi128_si64(v)); }

inline __m128i LoadChunk(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreChunk(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

constexpr uint64_t LowBytesOfWords = 0x00FF00FF00FF00FFull;

// One stored pixel (in the low bytes) in memory order; the bytes past the pixel may change.
template <S Shuffle>
inline uint64_t ShufflePixel(uint64_t v) {
  if constexpr (Shuffle == S::SwapRedBlue8) {
    return (v & ~uint64_t(0xFF00FF)) | (v & 0xFF) << 16 | (v >> 16 & 0xFF);
  } else if constexpr (Shuffle == S::Swap16) {
    return (v & LowBytesOfWords) << 8 | (v >> 8 & LowBytesOfWords);
  } else if constexpr (Shuffle == S::SwapRedBlue16) {
    const uint64_t w = (v & LowBytesOfWords) << 8 | (v >> 8 & LowBytesOfWords);
    return (w & 0xFFFF0000FFFF0000ull) | (w & 0xFFFF) << 32 | (w >> 32 & 0xFFFF);
  } else {
    return v;
  }
}

// Whether 16 bytes of whole pixels can be shuffled at once: distances that divide 16.
template <int32_t D, S Shuffle>
inline constexpr bool ShufflesChunks = Shuffle == S::None || D == 2 || D == 4 || D == 8;

// 16 stored bytes of whole pixels in memory order.
template <S Shuffle>
inline __m128i ShuffleChunk(__m128i v) {
  if constexpr (Shuffle == S::SwapRedBlue8) {  // 4-byte pixels
    const __m128i kept = _mm_and_si128(v, _mm_set1_epi32(static_cast<int32_t>(0xFF00FF00u)));
    const __m128i down = _mm_and_si128(_mm_srli_epi32(v, 16), _mm_set1_epi32(0xFF));
    const __m128i up = _mm_and_si128(_mm_slli_epi32(v, 16), _mm_set1_epi32(0xFF0000));
    return _mm_or_si128(kept, _mm_or_si128(down, up));
  } else if constexpr (Shuffle == S::Swap16) {
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  } else if constexpr (Shuffle == S::SwapRedBlue16) {  // 8-byte pixels
    const __m128i w = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
  } else {
    return v;
  }
}

// ---- Pixel by pixel ----------------------------------------------------------------------------

// Runs a step over the pixels from byte i on: step(x, b) takes the filtered pixel and the
// pixel above (low bytes of two registers) and gives the reconstructed one. Bytes after
// the last whole pixel (rows of a shuffle None only) go through one more step, whose lanes
// past them are never stored.
template <int32_t D, S Shuffle, class TStep>
inline void EachPixel(const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t i, int32_t n, TStep& step) {
  constexpr int32_t W = WideBytes(D);
  for (; i + W <= n; i += D) {
    const __m128i x = ToRegister(ShufflePixel<Shuffle>(LoadBytes<W>(raw + i)));
    StoreBytes<D>(row + i, FromRegister(step(x, ToRegister(LoadBytes<W>(prior + i)))));
  }
  for (; i + D <= n; i += D) {
    const __m128i x = ToRegister(ShufflePixel<Shuffle>(LoadBytes<D>(raw + i)));
    StoreBytes<D>(row + i, FromRegister(step(x, ToRegister(LoadBytes<D>(prior + i)))));
  }
  if (i < n) {
    const auto rest = static_cast<size_t>(n - i);
    uint64_t x = 0, b = 0;
    std::memcpy(&x, raw + i, rest);
    std::memcpy(&b, prior + i, rest);
    const uint64_t out = FromRegister(step(ToRegister(x), ToRegister(b)));
    std::memcpy(row + i, &out, rest);
  }
}

struct TSubStep {
  __m128i Left = _mm_setzero_si128();
  __m128i operator()(__m128i x, __m128i) { return Left = _mm_add_epi8(Left, x); }
};

// The left pixel is kept complemented: floor((a + b) / 2) = ~avg(~a, ~b) with avg rounding
// up, and ~(x + ~m) = m - x, so each pixel costs one average and one subtraction.
struct TAverageStep {
  __m128i NotLeft = _mm_set1_epi8(-1);
  __m128i operator()(__m128i x, __m128i b) {
    const __m128i ones = _mm_set1_epi8(-1);
    NotLeft = _mm_sub_epi8(_mm_avg_epu8(NotLeft, _mm_xor_si128(b, ones)), x);
    return _mm_xor_si128(NotLeft, ones);
  }
};

// Paeth in 16-bit lanes. With t = a - c the distances are pa = |b - c|, pb = |t| and
// pc = |t + (b - c)|, and the predictor is a + 0, a + (b - a) or a + (c - a): the steps
// away from a are chosen by masks, which keeps the chain from one pixel to the next short.
// b is the nearer when pb < pa, c when pc < min(pa, pb), as in PaethPredictor.
struct TPaethStepSse2 {
  __m128i Left = _mm_setzero_si128();
  __m128i AboveLeft = _mm_setzero_si128();
  __m128i operator()(__m128i x8, __m128i b8) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_unpacklo_epi8(b8, zero);
    const __m128i bc = _mm_sub_epi16(b, AboveLeft);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i xa = _mm_add_epi16(_mm_unpacklo_epi8(x8, zero), Left);
    const __m128i t = _mm_sub_epi16(Left, AboveLeft);
    const __m128i toC = _mm_sub_epi16(AboveLeft, Left);
    const __m128i pb = _mm_max_epi16(t, toC);
    const __m128i s = _mm_add_epi16(t, bc);
    const __m128i pc = _mm_max_epi16(s, _mm_sub_epi16(zero, s));
    const __m128i nearB = _mm_cmpgt_epi16(pa, pb);
    const __m128i nearC = _mm_cmpgt_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i toB = _mm_and_si128(nearB, _mm_sub_epi16(bc, t));
    const __m128i away = _mm_or_si128(_mm_and_si128(nearC, toC), _mm_andnot_si128(nearC, toB));
    Left = _mm_and_si128(_mm_add_epi16(xa, away), _mm_set1_epi16(0xFF));
    AboveLeft = b;
    return _mm_packus_epi16(Left, Left);
  }
};

#if VELORN_RECONSTRUCT_SSE41
// The same with absolute values and a blend in one instruction each.
struct TPaethStepSse41 {
  __m128i Left = _mm_setzero_si128();
  __m128i AboveLeft = _mm_setzero_si128();
  __m128i operator()(__m128i x8, __m128i b8) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_unpacklo_epi8(b8, zero);
    const __m128i bc = _mm_sub_epi16(b, AboveLeft);
    const __m128i pa = _mm_abs_epi16(bc);
    const __m128i xa = _mm_add_epi16(_mm_unpacklo_epi8(x8, zero), Left);
    const __m128i t = _mm_sub_epi16(Left, AboveLeft);
    const __m128i toC = _mm_sub_epi16(AboveLeft, Left);
    const __m128i pb = _mm_abs_epi16(t);
    const __m128i pc = _mm_abs_epi16(_mm_add_epi16(t, bc));
    const __m128i nearB = _mm_cmpgt_epi16(pa, pb);
    const __m128i nearC = _mm_cmpgt_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i toB = _mm_and_si128(nearB, _mm_sub_epi16(bc, t));
    const __m128i away = _mm_blendv_epi8(toB, toC, nearC);
    Left = _mm_and_si128(_mm_add_epi16(xa, away), _mm_set1_epi16(0xFF));
    AboveLeft = b;
    return _mm_packus_epi16(Left, Left);
  }
};
#endif

// ---- 16 bytes at a time ------------------------------------------------------------------------

// None (without the row above) and Up.
template <int32_t D, S Shuffle, bool AddAbove>
void CopyRow(const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n) {
  int32_t i = 0;
  if constexpr (ShufflesChunks<D, Shuffle>) {
    for (; i + 16 <= n; i += 16) {
      __m128i x = ShuffleChunk<Shuffle>(LoadChunk(raw + i));
      if constexpr (AddAbove) x = _mm_add_epi8(x, LoadChunk(prior + i));
      StoreChunk(row + i, x);
    }
  }
  if constexpr (Shuffle == S::None) {
    for (; i < n; ++i) row[i] = static_cast<uint8_t>(raw[i] + (AddAbove ? prior[i] : 0));
  } else {
    for (; i < n; i += D) {
      __m128i x = ToRegister(ShufflePixel<Shuffle>(LoadBytes<D>(raw + i)));
      if constexpr (AddAbove) x = _mm_add_epi8(x, ToRegister(LoadBytes<D>(prior + i)));
      StoreBytes<D>(row + i, FromRegister(x));
    }
  }
}

// The last pixel of 16 bytes in every pixel's place.
template <int32_t D>
inline __m128i LastPixelEverywhere(__m128i v) {
  if constexpr (D == 8) return _mm_unpackhi_epi64(v, v);
  if constexpr (D == 4) return _mm_shuffle_epi32(v, 0xFF);
  if constexpr (D == 2) return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
  return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(v, v), 0xFF), 0xFF);
}

// Sub at distances that divide 16: each 16 bytes become the running sum of their pixels
// (in log steps), plus the last pixel before them. The running sum's own last pixel is
// added to that carry apart from the row's output, so one addition links the chunks.
template <int32_t D, S Shuffle>
void SubRow(const uint8_t* raw, uint8_t* row, int32_t n) {
  __m128i carry = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i x = ShuffleChunk<Shuffle>(LoadChunk(raw + i));
    x = _mm_add_epi8(x, _mm_slli_si128(x, D));
    if constexpr (D <= 4) x = _mm_add_epi8(x, _mm_slli_si128(x, 2 * D));
    if constexpr (D <= 2) x = _mm_add_epi8(x, _mm_slli_si128(x, 4 * D));
    if constexpr (D == 1) x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    StoreChunk(row + i, _mm_add_epi8(x, carry));
    carry = _mm_add_epi8(carry, LastPixelEverywhere<D>(x));
  }
  TSubStep step{carry};
  EachPixel<D, Shuffle>(raw, row, raw, i, n, step);  // Sub reads no row above
}

// ---- Rows ------------------------------------------------------------------------------------

#if VELORN_RECONSTRUCT_SSE41
template <int32_t D, S Shuffle>
void PaethRowSse41(const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n) {
  TPaethStepSse41 step;
  EachPixel<D, Shuffle>(raw, row, prior, 0, n, step);
}

// Two pixels of up to 4 bytes (row A's in bytes 0-3, row B's in 4-7) as 16-bit lanes, each
// in memory order: one byte shuffle moves and widens them.
template <S Shuffle>
inline __m128i TwoPixelsInLanes(__m128i pixels) {
  constexpr int8_t Z = -128;  // a zero byte
  constexpr int8_t s0 = Shuffle == S::SwapRedBlue8 ? 2 : Shuffle == S::Swap16 ? 1 : 0;
  constexpr int8_t s1 = Shuffle == S::Swap16 ? 0 : 1;
  constexpr int8_t s2 = Shuffle == S::SwapRedBlue8 ? 0 : Shuffle == S::Swap16 ? 3 : 2;
  constexpr int8_t s3 = Shuffle == S::Swap16 ? 2 : 3;
  return _mm_shuffle_epi8(pixels, _mm_setr_epi8(s0, Z, s1, Z, s2, Z, s3, Z, s0 + 4, Z, s1 + 4, Z, s2 + 4, Z, s3 + 4, Z));
}

// Two Paeth rows in one register, row A in the low four 16-bit lanes and row B, a pixel
// behind, in the high four: at step i row A takes pixel i and row B pixel i - 1, whose
// pixel above is row A's pixel i - 1, the low half of the register after step i - 1. The
// first step gives row B zero (nothing filtered, nothing around), the last leaves row A's
// half unused. Pixels of 3 bytes are read 4 bytes wide except the last of row A.
template <int32_t D, S Shuffle>
void PaethRowsSse41(const uint8_t* rawA, uint8_t* rowA, const uint8_t* priorA,
                                        const uint8_t* rawB, uint8_t* rowB, int32_t pixels) {
  const __m128i zero = _mm_setzero_si128();
  __m128i left = zero;
  __m128i aboveLeft = zero;
  const auto step = [&](uint64_t xA, uint64_t bA, uint64_t xB) {
    const __m128i x = TwoPixelsInLanes<Shuffle>(_mm_unpacklo_epi32(ToRegister(xA), ToRegister(xB)));
    const __m128i b = _mm_unpacklo_epi64(_mm_unpacklo_epi8(ToRegister(bA), zero), left);
    const __m128i bc = _mm_sub_epi16(b, aboveLeft);
    const __m128i pa = _mm_abs_epi16(bc);
    const __m128i xa = _mm_add_epi16(x, left);
    const __m128i t = _mm_sub_epi16(left, aboveLeft);
    const __m128i toC = _mm_sub_epi16(aboveLeft, left);
    const __m128i pb = _mm_abs_epi16(t);
    const __m128i pc = _mm_abs_epi16(_mm_add_epi16(t, bc));
    const __m128i nearB = _mm_cmpgt_epi16(pa, pb);
    const __m128i nearC = _mm_cmpgt_epi16(_mm_min_epi16(pa, pb), pc);
    const __m128i toB = _mm_and_si128(nearB, _mm_sub_epi16(bc, t));
    left = _mm_and_si128(_mm_add_epi16(xa, _mm_blendv_epi8(toB, toC, nearC)), _mm_set1_epi16(0xFF));
    aboveLeft = b;
    return FromRegister(_mm_packus_epi16(left, left));
  };
  constexpr int32_t W = WideBytes(D);
  const int32_t wide = D == W ? pixels : pixels - 1;  // row A's pixels read wide
  StoreBytes<D>(rowA, step(LoadBytes<D>(rawA), LoadBytes<D>(priorA), 0));
  int32_t i = 1;
  for (; i < wide; ++i) {
    const int64_t at = int64_t(i) * D;
    const uint64_t out = step(LoadBytes<W>(rawA + at), LoadBytes<W>(priorA + at), LoadBytes<W>(rawB + at - D));
    StoreBytes<D>(rowA + at, out);
    StoreBytes<D>(rowB + at - D, out >> 32);
  }
  for (; i < pixels; ++i) {
    const int64_t at = int64_t(i) * D;
    const uint64_t out = step(LoadBytes<D>(rawA + at), LoadBytes<D>(priorA + at), LoadBytes<D>(rawB + at - D));
    StoreBytes<D>(rowA + at, out);
    StoreBytes<D>(rowB + at - D, out >> 32);
  }
  const int64_t last = int64_t(pixels - 1) * D;
  StoreBytes<D>(rowB + last, step(0, 0, LoadBytes<D>(rawB + last)) >> 32);
}

#endif

template <int32_t D, S Shuffle>
void ReconstructForm(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n) {
  switch (type) {
    case FilterNone:
      if constexpr (Shuffle == S::None) {
        if (raw != row) std::memmove(row, raw, static_cast<size_t>(n));
      } else {
        CopyRow<D, Shuffle, false>(raw, row, prior, n);
      }
      break;
    case FilterUp: CopyRow<D, Shuffle, true>(raw, row, prior, n); break;
    case FilterSub:
      if constexpr (ShufflesChunks<D, Shuffle> && 16 % D == 0) {
        SubRow<D, Shuffle>(raw, row, n);
      } else {
        TSubStep step;
        EachPixel<D, Shuffle>(raw, row, prior, 0, n, step);
      }
      break;
    case FilterAverage: {
      TAverageStep step;
      EachPixel<D, Shuffle>(raw, row, prior, 0, n, step);
      break;
    }
    default:
#if VELORN_RECONSTRUCT_SSE41
      PaethRowSse41<D, Shuffle>(raw, row, prior, n);
#else
      TPaethStepSse2 step;
      EachPixel<D, Shuffle>(raw, row, prior, 0, n, step);
#endif
      break;
  }
}

// The shuffles a distance can have (PixelShuffleOf gives no others).
bool Reconstruct(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t n, int32_t distance,
                 TPixelShuffle shuffle) {
  if (type > FilterPaeth) return false;
  switch (distance) {
    case 1: ReconstructForm<1, S::None>(type, raw, row, prior, n); break;
    case 2:
      if (shuffle == S::Swap16)
        ReconstructForm<2, S::Swap16>(type, raw, row, prior, n);
      else
        ReconstructForm<2, S::None>(type, raw, row, prior, n);
      break;
    case 3:
      if (shuffle == S::SwapRedBlue8)
        ReconstructForm<3, S::SwapRedBlue8>(type, raw, row, prior, n);
      else
        ReconstructForm<3, S::None>(type, raw, row, prior, n);
      break;
    case 4:
      if (shuffle == S::SwapRedBlue8)
        ReconstructForm<4, S::SwapRedBlue8>(type, raw, row, prior, n);
      else if (shuffle == S::Swap16)
        ReconstructForm<4, S::Swap16>(type, raw, row, prior, n);
      else
        ReconstructForm<4, S::None>(type, raw, row, prior, n);
      break;
    case 6:
      if (shuffle == S::SwapRedBlue16)
        ReconstructForm<6, S::SwapRedBlue16>(type, raw, row, prior, n);
      else if (shuffle == S::Swap16)
        ReconstructForm<6, S::Swap16>(type, raw, row, prior, n);
      else
        ReconstructForm<6, S::None>(type, raw, row, prior, n);
      break;
    default:
      if (shuffle == S::SwapRedBlue16)
        ReconstructForm<8, S::SwapRedBlue16>(type, raw, row, prior, n);
      else if (shuffle == S::Swap16)
        ReconstructForm<8, S::Swap16>(type, raw, row, prior, n);
      else
        ReconstructForm<8, S::None>(type, raw, row, prior, n);
      break;
  }
  return true;
}

}  // namespace

bool ReconstructRow(uint8_t type, const uint8_t* raw, uint8_t* row, const uint8_t* prior, int32_t rowBytes,
                    int32_t distance, TPixelShuffle shuffle) {
  return Reconstruct(type, raw, row, prior, rowBytes, distance, shuffle);
}

#if VELORN_RECONSTRUCT_SSE41
bool ReconstructPaethRows(const uint8_t* rawA, uint8_t* rowA, const uint8_t* priorA, const uint8_t* rawB,
                               uint8_t* rowB, int32_t rowBytes, int32_t distance, TPixelShuffle shuffle) {
  if (rowBytes < distance) return false;
  const int32_t pixels = rowBytes / distance;
  if (distance == 3) {
    if (shuffle == S::SwapRedBlue8)
      PaethRowsSse41<3, S::SwapRedBlue8>(rawA, rowA, priorA, rawB, rowB, pixels);
    else
      PaethRowsSse41<3, S::None>(rawA, rowA, priorA, rawB, rowB, pixels);
    return true;
  }
  if (distance != 4) return false;
  if (shuffle == S::SwapRedBlue8)
    PaethRowsSse41<4, S::SwapRedBlue8>(rawA, rowA, priorA, rawB, rowB, pixels);
  else if (shuffle == S::Swap16)
    PaethRowsSse41<4, S::Swap16>(rawA, rowA, priorA, rawB, rowB, pixels);
  else
    PaethRowsSse41<4, S::None>(rawA, rowA, priorA, rawB, rowB, pixels);
  return true;
}

#endif
