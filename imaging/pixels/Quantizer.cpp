// Median-cut colour quantization into an indexed palette: the colour histogram, the
// splitting of colour space into boxes, the palette made from the boxes and the mapping
// of pixels to it; and the two converters from colour sources into the indexed family.
#include "Quantizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "FamilyRoutines.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>

namespace imaging {

namespace {

constexpr int32_t HistogramBuckets = 32768;
constexpr int32_t MinColorCount = 2;

// Nodes reserved up front per counting call; beyond that the storage grows
// geometrically, so a large image of few colours does not reserve a node per pixel.
constexpr int32_t NodeReserveLimit = 1 << 20;

/// A distinct masked colour and the number of pixels that have it.
struct TColorCount {
  uint8_t B, G, R, A;
  int32_t Count;
};

/// A histogram node: a colour count and the next node of the same bucket.
struct TColorNode : TColorCount {
  int32_t Next;
};
static_assert(sizeof(TColorCount) == 8 && sizeof(TColorNode) == 12);

[[nodiscard]] uint32_t ColorKey(const TColorCount& node) {
  return TPixel32{node.B, node.G, node.R, node.A}.Color();
}

[[nodiscard]] uint32_t BucketOf(const TColorCount& c) {
  return (uint32_t(c.A) + 11u * c.B + 59u * c.R + 119u * c.G) & uint32_t(HistogramBuckets - 1);
}

// Finds the node of a colour without walking its bucket's list: an open-addressing
// table, at most half full, whose slots hold a colour and its node index plus one (0 is
// an empty slot). The buckets' lists are kept exactly as if every lookup walked them.
class TNodeIndex {
 public:
  void Clear() {
    std::vector<uint64_t>().swap(slots_);
    shift_ = 64;
  }

  [[nodiscard]] bool HasRoomFor(size_t nodes) const { return nodes * 2 <= slots_.size(); }

  // Room for count nodes in all; rebuilds the table from the nodes when it grows.
  void Reserve(size_t count, const std::vector<TColorNode>& nodes) {
    if (HasRoomFor(count)) return;
    size_t size = 1024;
    while (size < count * 2) size *= 2;
    slots_.assign(size, 0);
    shift_ = 64 - std::countr_zero(size);
    for (size_t i = 0; i < nodes.size(); ++i) {
      const uint32_t key = ColorKey(nodes[i]);
      *Slot(key) = MakeSlot(key, int32_t(i));
    }
  }

  void Prefetch(uint32_t key) const { __builtin_prefetch(&slots_[Home(key)]); }

  // The slot holding the colour, or the empty slot where it belongs.
  [[nodiscard]] uint64_t* Slot(uint32_t key) {
    const size_t mask = slots_.size() - 1;
    size_t i = Home(key);
    while (slots_[i] != 0 && uint32_t(slots_[i]) != key) i = (i + 1) & mask;
    return &slots_[i];
  }

  [[nodiscard]] static uint64_t MakeSlot(uint32_t key, int32_t node) { return uint64_t(node + 1) << 32 | key; }
  [[nodiscard]] static int32_t NodeOf(uint64_t slot) { return int32_t(slot >> 32) - 1; }

 private:
  [[nodiscard]] size_t Home(uint32_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }

  std::vector<uint64_t> slots_;
  int shift_ = 64;
};

// The channels in the order a box is cut: the first whose weighted range is the box's
// extent is split. The weights make green ranges count most and blue ranges least.
struct TBoxChannel {
  int32_t Weight;
  int32_t TColorBox::*Min;
  int32_t TColorBox::*Max;
  uint8_t TColorCount::*Value;
};
constexpr TBoxChannel BoxChannels[] = {
    {1024, &TColorBox::AMin, &TColorBox::AMax, &TColorCount::A},
    {612, &TColorBox::RMin, &TColorBox::RMax, &TColorCount::R},
    {1202, &TColorBox::GMin, &TColorBox::GMax, &TColorCount::G},
    {234, &TColorBox::BMin, &TColorBox::BMax, &TColorCount::B},
};

// The histogram and the boxes live from one quantization to the next. Node links are
// indices into Nodes, so the whole histogram is one allocation, dropped at once.
struct TQuantizerState {
  TQuantizerState() { Buckets.fill(NoColorNode); }

  std::array<int32_t, HistogramBuckets> Buckets;  ///< first node of each bucket's list
  std::vector<TColorNode> Nodes;
  TNodeIndex Index;
  std::array<TColorBox, MaxColorBoxes> Boxes{};
  int32_t BoxCount = 0;
};

[[nodiscard]] TQuantizerState& State() {
  static TQuantizerState state;
  return state;
}

void ReleaseNodes(TQuantizerState& state) {
  std::vector<TColorNode>().swap(state.Nodes);
  state.Index.Clear();
}

void ClearHistogram(TQuantizerState& state) {
  state.Buckets.fill(NoColorNode);
  ReleaseNodes(state);
}

// ---- Reading source pixels ------------------------------------------------------------

// Every source pixel is read as the generic LoadPixel32 reads it. Its first two cases,
// A8R8G8B8 and R8G8B8, are read inline to spare a call per pixel.
template <class TFunc>
void WithSourceReader(const TImageFormatInfo& info, TFunc&& func) {
  switch (info.Id) {
    case A8R8G8B8:
      func([](const uint8_t* p) { return TPixel32::FromColor(ReadLongWord(p)); });
      break;
    case R8G8B8:
      func([](const uint8_t* p) { return TPixel32{p[0], p[1], p[2], 255}; });
      break;
    default:
      func([&info](const uint8_t* p) { return GenericLoadPixel32(p, &info, nullptr); });
      break;
  }
}

// ---- Counting -------------------------------------------------------------------------

void CountColor(TQuantizerState& state, uint32_t key) {
  uint64_t* slot = state.Index.Slot(key);
  const int32_t found = TNodeIndex::NodeOf(*slot);
  if (found != NoColorNode) {
    ++state.Nodes[size_t(found)].Count;
    return;
  }
  std::vector<TColorNode>& nodes = state.Nodes;
  // Node links are 32-bit indices.
  if (nodes.size() >= size_t(std::numeric_limits<int32_t>::max() - 1)) throw std::bad_alloc();
  if (!state.Index.HasRoomFor(nodes.size() + 1)) {
    state.Index.Reserve(2 * (nodes.size() + 1), nodes);
    slot = state.Index.Slot(key);
  }
  const auto node = int32_t(nodes.size());
  const TPixel32 color = TPixel32::FromColor(key);
  TColorNode added{{color.B, color.G, color.R, color.A, 1}, NoColorNode};
  int32_t& head = state.Buckets[BucketOf(added)];
  added.Next = head;
  nodes.push_back(added);
  head = node;
  *slot = TNodeIndex::MakeSlot(key, node);
}

template <class TReader>
void AddToHistogram(TQuantizerState& state, int32_t count, const uint8_t* source, int32_t step,
                    uint8_t mask, TReader read) {
  if (count <= 0) return;
  const size_t room = state.Nodes.size() + size_t(std::min(count, NodeReserveLimit));
  state.Nodes.reserve(room);
  state.Index.Reserve(room, state.Nodes);
  const uint32_t keyMask = mask * 0x01010101u;
  // Pixels are taken a block at a time so that the table slots of the colours a few
  // pixels ahead can be fetched while the current ones are counted.
  constexpr int32_t Block = 256;
  constexpr int32_t Ahead = 16;
  uint32_t keys[Block];
  for (int32_t done = 0; done < count; done += Block) {
    const int32_t n = std::min(Block, count - done);
    for (int32_t i = 0; i < n; ++i, source += step) keys[i] = read(source).Color() & keyMask;
    for (int32_t i = 0; i < n; ++i) {
      if (i + Ahead < n) state.Index.Prefetch(keys[i + Ahead]);
      CountColor(state, keys[i]);
    }
  }
}

// ---- Building the palette ---------------------------------------------------------------

// Once counted, the nodes move into the boxes. Each box's list is held head first in one
// run of an array of colour counts, the runs of all boxes side by side; a box names its
// run by the place of its head and its number of nodes.
[[nodiscard]] std::span<TColorCount> RunOf(std::vector<TColorCount>& nodes, const TColorBox& box) {
  if (box.NodeCount == 0) return {};
  return {nodes.data() + box.Nodes, size_t(box.NodeCount)};
}

[[nodiscard]] constexpr TColorBox EmptyBox() {
  return {256, -1, 256, -1, 256, -1, 256, -1, 0, {0, 0, 0, 0}, NoColorNode, 0};
}

// The box of a run: its bounds and pixel total.
[[nodiscard]] TColorBox BoxOfRun(std::vector<TColorCount>& nodes, size_t first, size_t count) {
  TColorBox box = EmptyBox();
  if (count == 0) return box;
  box.Nodes = int32_t(first);
  box.NodeCount = int32_t(count);
  // Bounds in byte locals rather than through the channel table: this runs for every
  // node at every cut, and byte minima and maxima vectorize well.
  uint8_t aMin = 255, aMax = 0, rMin = 255, rMax = 0, gMin = 255, gMax = 0, bMin = 255, bMax = 0;
  int32_t pixels = 0;
  for (const TColorCount& node : RunOf(nodes, box)) {
    aMin = std::min(aMin, node.A);
    aMax = std::max(aMax, node.A);
    rMin = std::min(rMin, node.R);
    rMax = std::max(rMax, node.R);
    gMin = std::min(gMin, node.G);
    gMax = std::max(gMax, node.G);
    bMin = std::min(bMin, node.B);
    bMax = std::max(bMax, node.B);
    pixels += node.Count;
  }
  box.AMin = aMin, box.AMax = aMax, box.RMin = rMin, box.RMax = rMax;
  box.GMin = gMin, box.GMax = gMax, box.BMin = bMin, box.BMax = bMax;
  box.Count = pixels;
  return box;
}

[[nodiscard]] int32_t WeightedRange(const TColorBox& box, const TBoxChannel& c) {
  return (box.*c.Max - box.*c.Min) * c.Weight;
}

[[nodiscard]] int32_t Extent(const TColorBox& box) {
  int32_t extent = std::numeric_limits<int32_t>::min();
  for (const TBoxChannel& c : BoxChannels) extent = std::max(extent, WeightedRange(box, c));
  return extent;
}

// Box 0 takes the buckets in order from the first, each bucket's whole list going in
// front of the box's list: so the box's list is the last bucket's list, then the one
// before it, down to the first bucket's. The buckets are left empty. The lists are
// walked several at a time, each into its known place, so that their nodes are fetched
// side by side.
[[nodiscard]] std::vector<TColorCount> CollectHistogram(TQuantizerState& state) {
  const std::vector<TColorNode>& nodes = state.Nodes;
  std::vector<TColorCount> listed(nodes.size());
  std::vector<size_t> place(HistogramBuckets, 0);
  for (const TColorNode& node : nodes) ++place[BucketOf(node)];
  size_t start = 0;
  for (int32_t b = HistogramBuckets - 1; b >= 0; --b) start += std::exchange(place[size_t(b)], start);

  constexpr int32_t Lanes = 16;
  static_assert(HistogramBuckets % Lanes == 0);
  for (int32_t base = 0; base < HistogramBuckets; base += Lanes) {
    int32_t* heads = &state.Buckets[size_t(base)];
    size_t* out = &place[size_t(base)];
    for (bool busy = true; busy;) {
      busy = false;
      for (int32_t lane = 0; lane < Lanes; ++lane) {
        if (heads[lane] == NoColorNode) continue;
        const TColorNode& node = nodes[size_t(heads[lane])];
        listed[out[lane]++] = node;
        heads[lane] = node.Next;
        busy = true;
      }
    }
  }
  state.BoxCount = 1;
  state.Boxes[0] = BoxOfRun(listed, 0, listed.size());
  return listed;
}

// Cuts a box at the middle of the channel that gives its extent. Walking the box's list
// from its head, nodes at or below the split value stay and the others go to the new
// box, each put at the head of its new list: each new list holds its nodes in the
// reverse of the walk, so both are filled from their ends.
void SplitBox(TQuantizerState& state, std::vector<TColorCount>& nodes, std::vector<TColorCount>& scratch,
              int32_t chosen, int32_t extent) {
  TColorBox& box = state.Boxes[size_t(chosen)];
  const TBoxChannel* channel = &BoxChannels[0];
  while (WeightedRange(box, *channel) != extent) ++channel;
  const uint8_t TColorCount::*value = channel->Value;
  const int32_t split = (box.*channel->Max + box.*channel->Min) / 2;
  const std::span<TColorCount> run = RunOf(nodes, box);
  const size_t first = size_t(box.Nodes);

  size_t staying = 0;
  for (const TColorCount& node : run) staying += int32_t(node.*value) <= split ? 1 : 0;
  size_t low = first + staying;
  size_t high = first + run.size();
  for (const TColorCount& node : run) {
    // Free of branches: which list a node joins is as good as random.
    const size_t stays = int32_t(node.*value) <= split ? 1 : 0;
    low -= stays;
    high -= 1 - stays;
    scratch[high ^ ((low ^ high) & (0 - stays))] = node;
  }
  std::copy_n(scratch.begin() + std::ptrdiff_t(first), run.size(), run.begin());

  const size_t moving = run.size() - staying;
  box = BoxOfRun(nodes, first, staying);
  state.Boxes[size_t(state.BoxCount)] = BoxOfRun(nodes, first + staying, moving);
  ++state.BoxCount;
}

void MedianCut(TQuantizerState& state, std::vector<TColorCount>& nodes, std::vector<TColorCount>& scratch,
               int32_t colorCount) {
  while (state.BoxCount != colorCount) {
    int32_t chosen = 0;
    int32_t extent = Extent(state.Boxes[0]);
    for (int32_t i = 1; i < state.BoxCount; ++i) {
      const int32_t e = Extent(state.Boxes[size_t(i)]);
      if (e > extent) {
        extent = e;
        chosen = i;
      }
    }
    // 0: no box holds two colours. Below 0 only when the histogram was empty and the
    // one box is empty: there is nothing to cut.
    if (extent <= 0) break;
    SplitBox(state, nodes, scratch, chosen, extent);
  }
}

// Each box's colour is the pixel-weighted average of its nodes, truncated. The sums are
// 64-bit: one channel of a large image can exceed 32 bits.
void AverageBoxes(TQuantizerState& state, std::vector<TColorCount>& nodes) {
  for (int32_t i = 0; i < state.BoxCount; ++i) {
    TColorBox& box = state.Boxes[size_t(i)];
    int64_t b = 0, g = 0, r = 0, a = 0;
    for (const TColorCount& node : RunOf(nodes, box)) {
      b += int64_t(node.B) * node.Count;
      g += int64_t(node.G) * node.Count;
      r += int64_t(node.R) * node.Count;
      a += int64_t(node.A) * node.Count;
    }
    // Only the box of an empty histogram has no pixels; it averages to zero.
    box.Color = box.Count > 0 ? TPixel32{uint8_t(b / box.Count), uint8_t(g / box.Count), uint8_t(r / box.Count),
                                         uint8_t(a / box.Count)}
                              : TPixel32{0, 0, 0, 0};
    box.Nodes = NoColorNode;
    box.NodeCount = 0;
  }
}

// The bounds grow to every unmasked colour that masks into the box, so pixels can be
// mapped without masking them.
void WidenBoxes(TQuantizerState& state, uint8_t mask) {
  const int32_t m = mask;
  for (int32_t i = 0; i < state.BoxCount; ++i) {
    TColorBox& box = state.Boxes[size_t(i)];
    for (const TBoxChannel& c : BoxChannels) {
      box.*c.Min &= m;
      box.*c.Max = (box.*c.Max & m) + (255 - m);
    }
  }
}

void BuildPalette(TQuantizerState& state, TPalette32* palette, uint8_t mask, int32_t colorCount) {
  // Everything is allocated before the histogram is touched, so a failure leaves it whole.
  std::vector<TColorCount> scratch(state.Nodes.size());
  std::vector<TColorCount> nodes = CollectHistogram(state);
  // The nodes have left the histogram for the boxes; they are freed with this array.
  ReleaseNodes(state);
  MedianCut(state, nodes, scratch, colorCount);
  AverageBoxes(state, nodes);
  WidenBoxes(state, mask);
  SortBoxesByCount(std::span<TColorBox>(state.Boxes.data(), size_t(state.BoxCount)));
  std::memset(palette, 0xFF, size_t(colorCount) * sizeof(TPalette32));
  for (int32_t i = 0; i < state.BoxCount; ++i) palette[i] = state.Boxes[size_t(i)].Color;
}

// ---- Mapping ----------------------------------------------------------------------------

// For each channel and value, the set of boxes whose bounds hold that value, one bit per
// box in palette order. The boxes holding a colour are the intersection of its four
// sets, and its lowest bit is the first such box.
class TBoxLookup {
 public:
  explicit TBoxLookup(std::span<const TColorBox> boxes)
      : words_((boxes.size() + 63) / 64), sets_(4 * 256 * words_, 0) {
    for (size_t i = 0; i < boxes.size(); ++i) {
      const TColorBox& box = boxes[i];
      const std::pair<int32_t, int32_t> bounds[4] = {
          {box.BMin, box.BMax}, {box.GMin, box.GMax}, {box.RMin, box.RMax}, {box.AMin, box.AMax}};
      for (size_t c = 0; c < 4; ++c) {
        const int32_t low = std::max(bounds[c].first, 0);
        const int32_t high = std::min(bounds[c].second, 255);
        for (int32_t v = low; v <= high; ++v) Set(c, size_t(v))[i / 64] |= uint64_t(1) << (i % 64);
      }
    }
  }

  [[nodiscard]] int32_t Find(TPixel32 color) const {
    if (words_ == 0) return 0;  // no palette built yet
    const uint64_t* b = Set(ChannelBlue, color.B);
    const uint64_t* g = Set(ChannelGreen, color.G);
    const uint64_t* r = Set(ChannelRed, color.R);
    const uint64_t* a = Set(ChannelAlpha, color.A);
    for (size_t w = 0; w < words_; ++w) {
      const uint64_t hits = b[w] & g[w] & r[w] & a[w];
      if (hits != 0) return int32_t(w * 64 + size_t(std::countr_zero(hits)));
    }
    return 0;
  }

 private:
  [[nodiscard]] uint64_t* Set(size_t channel, size_t value) { return &sets_[(channel * 256 + value) * words_]; }
  [[nodiscard]] const uint64_t* Set(size_t channel, size_t value) const {
    return &sets_[(channel * 256 + value) * words_];
  }

  size_t words_;
  std::vector<uint64_t> sets_;
};

template <class TReader>
void MapPixels(const TBoxLookup& lookup, int32_t count, const uint8_t* source, int32_t sourceStep,
               uint8_t* target, const TImageFormatInfo& targetInfo, TReader read) {
  const int32_t targetStep = targetInfo.BytesPerPixel;
  for (int32_t i = 0; i < count; ++i, source += sourceStep, target += targetStep)
    StoreIndex(target, targetInfo, uint32_t(lookup.Find(read(source))));
}

void QuantizeRun(int32_t count, const uint8_t* source, uint8_t* target, TPalette32* targetPalette,
                 const TImageFormatInfo& sourceInfo, const TImageFormatInfo& targetInfo) {
  // The mask is read at every conversion: it may change between them.
  const auto mask = static_cast<uint8_t>(GetImagingOption(OptionQuantizerMask));
  QuantizePixels(count, source, target, QuantizeAllPhases, targetPalette, mask, targetInfo.PaletteSize,
                 targetInfo, sourceInfo);
}

}  // namespace

std::span<const TColorBox> QuantizerBoxes() {
  const TQuantizerState& state = State();
  return {state.Boxes.data(), size_t(state.BoxCount)};
}

void SortBoxesByCount(std::span<TColorBox> boxes) {
  for (size_t i = 0; i + 1 < boxes.size(); ++i) {
    size_t largest = i;
    for (size_t j = i + 1; j < boxes.size(); ++j)
      if (boxes[j].Count > boxes[largest].Count) largest = j;
    if (largest != i) std::swap(boxes[i], boxes[largest]);
  }
}

int32_t FindBox(std::span<const TColorBox> boxes, TPixel32 color) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    const TColorBox& box = boxes[i];
    if (color.A >= box.AMin && color.A <= box.AMax && color.R >= box.RMin && color.R <= box.RMax &&
        color.G >= box.GMin && color.G <= box.GMax && color.B >= box.BMin && color.B <= box.BMax)
      return int32_t(i);
  }
  return 0;
}

void QuantizePixels(int32_t count, const uint8_t* source, uint8_t* target, uint32_t phases,
                    TPalette32* targetPalette, uint8_t mask, int32_t colorCount,
                    const TImageFormatInfo& targetInfo, const TImageFormatInfo& sourceInfo) {
  TQuantizerState& state = State();
  colorCount = std::clamp(colorCount, MinColorCount, MaxColorBoxes);
  const int32_t sourceStep = sourceInfo.BytesPerPixel;

  if (phases & QuantizeClearHistogram) ClearHistogram(state);
  if (phases & QuantizeAddToHistogram)
    WithSourceReader(sourceInfo,
                     [&](auto read) { AddToHistogram(state, count, source, sourceStep, mask, read); });
  if (phases & QuantizeBuildPalette) BuildPalette(state, targetPalette, mask, colorCount);
  if (phases & QuantizeMapPixels) {
    const TBoxLookup lookup(QuantizerBoxes());
    WithSourceReader(sourceInfo,
                     [&](auto read) { MapPixels(lookup, count, source, sourceStep, target, targetInfo, read); });
  }
}

void ConvertArgbToIndexed(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*,
                          TPalette32* targetPalette, const TImageFormatInfo& sourceInfo,
                          const TImageFormatInfo& targetInfo) {
  QuantizeRun(count, source, target, targetPalette, sourceInfo, targetInfo);
}

void ConvertFloatToIndexed(int32_t count, const uint8_t* source, uint8_t* target, const TPalette32*,
                           TPalette32* targetPalette, const TImageFormatInfo& sourceInfo,
                           const TImageFormatInfo& targetInfo) {
  QuantizeRun(count, source, target, targetPalette, sourceInfo, targetInfo);
}

}  // namespace imaging
