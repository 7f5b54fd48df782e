// The colour quantizer's box record and the steps of it that stand on their own: the
// boxes of the last quantization, the popularity order and the plain box search.
#pragma once

#include <cstdint>
#include <span>

#include <imaging/ImagingTypes.h>

namespace imaging {

/// Most boxes, and so palette entries, one quantization makes.
inline constexpr int32_t MaxColorBoxes = 4096;
/// The end of a node list.
inline constexpr int32_t NoColorNode = -1;

/// A box of colour space: the bounds of the colours in it, their pixel total, their
/// average and its list of colour nodes (the head's place and the number of nodes;
/// none once the palette is built). An empty box has every minimum 256, every
/// maximum -1 and Count 0.
struct TColorBox {
  int32_t AMin, AMax, RMin, RMax, GMin, GMax, BMin, BMax;
  int32_t Count;
  TPixel32 Color;
  int32_t Nodes;
  int32_t NodeCount;
};

/// The boxes of the last quantization; once its palette is built they stand in palette
/// order with bounds widened by the mask. They stay until the next build.
[[nodiscard]] std::span<const TColorBox> QuantizerBoxes();

/// Orders boxes by Count, largest first: each position in turn receives the first box
/// at or after it with the largest Count, so equal counts need not keep their order.
void SortBoxesByCount(std::span<TColorBox> boxes);

/// The position of the first box whose bounds hold all four channels of the colour
/// (bounds inclusive), or 0 when none does. The mapping phase gives the same answer
/// through per-channel box sets.
[[nodiscard]] int32_t FindBox(std::span<const TColorBox> boxes, TPixel32 color);

}  // namespace imaging
