// The vector body of the PNG writer's row filters and of the adaptive measure, written once
// over V, the vector operations of one target: each target file (PngFiltersSse2.cpp,
// PngFiltersAvx2.cpp) sets its instruction set, opens its own namespace, defines V and
// includes this file. On saving every filter reads only source rows, so the bytes of a row
// are independent and the whole row runs in vectors of V::Width bytes; the first pixel (no
// left neighbour) and the bytes after the last whole vector go through the plain forms.
//
// V provides, on byte lanes: Load, Store, Zero, Set1, Sub (wrapping), SubSat and AddSat
// (unsigned saturating), Min (unsigned), Average (rounding up), Equal, Xor, And, Or,
// Select(mask, ifSet, ifClear) and SumOfBytes (the sum of all lanes as unsigned bytes).

namespace {

using TVector = typename V::TVector;

TVector AbsDiff(TVector x, TVector y) { return V::Or(V::SubSat(x, y), V::SubSat(y, x)); }

// The Paeth predictor in byte lanes. |p - c| = |(b - c) + (a - c)| is pa + pb when b - c and
// a - c have one sign, else |pa - pb|. The sum may saturate at 255, but a sum is never below
// min(pa, pb), so c cannot win there either way.
TVector Paeth(TVector a, TVector b, TVector c) {
  const TVector zero = V::Zero();
  const TVector pa = AbsDiff(b, c);
  const TVector pb = AbsDiff(a, c);
  const TVector bAtLeastC = V::Equal(V::SubSat(c, b), zero);
  const TVector aAtLeastC = V::Equal(V::SubSat(c, a), zero);
  const TVector pc = V::Select(V::Xor(bAtLeastC, aAtLeastC), AbsDiff(pa, pb), V::AddSat(pa, pb));
  const TVector nearest = V::Min(pa, pb);
  const TVector nearer = V::Select(V::Equal(nearest, pa), a, b);  // ties go to a
  return V::Select(V::Equal(V::Min(pc, nearest), nearest), nearer, c);
}

// (a + b) div 2: the rounding average less the bit it rounded up.
TVector FloorAverage(TVector a, TVector b) { return V::Sub(V::Average(a, b), V::And(V::Xor(a, b), V::Set1(1))); }

}  // namespace

void FilterRow(uint8_t type, const uint8_t* row, const uint8_t* prior, uint8_t* out, int32_t rowBytes,
               int32_t distance) {
  constexpr int32_t W = V::Width;
  const int32_t d = distance < rowBytes ? distance : rowBytes;
  if (type < FilterSub || type > FilterPaeth) {
    FilterRowFrom(type, row, prior, out, 0, rowBytes, distance);
    return;
  }
  FilterRowFrom(type, row, prior, out, 0, d, distance);
  int32_t i = d;
  switch (type) {
    case FilterSub:
      for (; i + W <= rowBytes; i += W) V::Store(out + i, V::Sub(V::Load(row + i), V::Load(row + i - d)));
      break;
    case FilterUp:
      for (; i + W <= rowBytes; i += W) V::Store(out + i, V::Sub(V::Load(row + i), V::Load(prior + i)));
      break;
    case FilterAverage:
      for (; i + W <= rowBytes; i += W)
        V::Store(out + i, V::Sub(V::Load(row + i), FloorAverage(V::Load(row + i - d), V::Load(prior + i))));
      break;
    default:
      for (; i + W <= rowBytes; i += W)
        V::Store(out + i,
                 V::Sub(V::Load(row + i), Paeth(V::Load(row + i - d), V::Load(prior + i), V::Load(prior + i - d))));
      break;
  }
  FilterRowFrom(type, row, prior, out, i, rowBytes, distance);
}

uint64_t FilteredRowCost(const uint8_t* out, int32_t rowBytes) {
  constexpr int32_t W = V::Width;
  uint64_t sum = 0;
  int32_t i = 0;
  // Signed bytes taken absolutely are min(x, -x) read unsigned.
  for (; i + W <= rowBytes; i += W) {
    const TVector x = V::Load(out + i);
    sum += V::SumOfBytes(V::Min(x, V::Sub(V::Zero(), x)));
  }
  return sum + FilteredRowCostFrom(out, i, rowBytes);
}
