// The pixel format table: one constant row per format, the descriptors built from the
// rows at start-up, and the DataSize and AdjustDimensions routines.
#include <algorithm>
#include <cstring>

#include "FormatTableRows.h"
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingUtility.h>

namespace imaging {

// Turns the constant rows into the descriptors that format lookups return, and holds the size
// rules those descriptors point to. InitFormatTable builds packed layouts and descriptors in
// static arrays, files the descriptors by id in the table it is given, and makes that table the
// active one. FindFormatInfo reads the active table, so before that call a lookup finds nothing
// and PlainDataSize returns 0. The size routines answer 0 for an image that cannot be made.
TFormatInfoTable FormatInfoTable{};

namespace {

using enum TFormatFlag;
using enum TPixelRoutineKind;

// Id, name, bytes per pixel, channels, palette entries, flags, red-blue twin, routines.
constexpr TFormatRow Rows[] = {
    {Index8, "Index8", 1, 1, 256, Indexed, FormatNone, Generic},
    {Gray8, "Gray8", 1, 1, 0, Gray, FormatNone, Byte},
    {A8Gray8, "A8Gray8", 2, 2, 0, Gray | Alpha, FormatNone, Byte},
    {Gray16, "Gray16", 2, 1, 0, Gray, FormatNone, Generic},
    {Gray32, "Gray32", 4, 1, 0, Gray, FormatNone, Generic},
    {Gray64, "Gray64", 8, 1, 0, Gray, FormatNone, Generic},
    {A16Gray16, "A16Gray16", 4, 2, 0, Gray | Alpha, FormatNone, Generic},
    {X5R1G1B1, "X5R1G1B1", 1, 3, 0, Packed, FormatNone, Generic},
    {R3G3B2, "R3G3B2", 1, 3, 0, Packed, FormatNone, Generic},
    {R5G6B5, "R5G6B5", 2, 3, 0, Packed, FormatNone, Generic},
    {A1R5G5B5, "A1R5G5B5", 2, 4, 0, Packed | Alpha, FormatNone, Generic},
    {A4R4G4B4, "A4R4G4B4", 2, 4, 0, Packed | Alpha, FormatNone, Generic},
    {X1R5G5B5, "X1R5G5B5", 2, 3, 0, Packed, FormatNone, Generic},
    {X4R4G4B4, "X4R4G4B4", 2, 3, 0, Packed, FormatNone, Generic},
    {R8G8B8, "R8G8B8", 3, 3, 0, None, FormatNone, Byte},
    {A8R8G8B8, "A8R8G8B8", 4, 4, 0, Alpha, FormatNone, Direct},
    {X8R8G8B8, "X8R8G8B8", 4, 3, 0, None, FormatNone, Byte},
    {R16G16B16, "R16G16B16", 6, 3, 0, None, B16G16R16, Generic},
    {A16R16G16B16, "A16R16G16B16", 8, 4, 0, Alpha, A16B16G16R16, Generic},
    {B16G16R16, "B16G16R16", 6, 3, 0, SwapsRedBlue, R16G16B16, Generic},
    {A16B16G16R16, "A16B16G16R16", 8, 4, 0, Alpha | SwapsRedBlue, A16R16G16B16, Generic},
    {R32F, "R32F", 4, 1, 0, Float, FormatNone, GenericFloat32},
    {A32R32G32B32F, "A32R32G32B32F", 16, 4, 0, Float | Alpha, A32B32G32R32F, GenericFloat32},
    {A32B32G32R32F, "A32B32G32R32F", 16, 4, 0, Float | Alpha | SwapsRedBlue, A32R32G32B32F, GenericFloat32},
    {R16F, "R16F", 2, 1, 0, Float, FormatNone, Generic},
    {A16R16G16B16F, "A16R16G16B16F", 8, 4, 0, Float | Alpha, A16B16G16R16F, Generic},
    {A16B16G16R16F, "A16B16G16R16F", 8, 4, 0, Float | Alpha | SwapsRedBlue, A16R16G16B16F, Generic},
    {DXT1, "DXT1", 0, 4, 0, Alpha | Block, FormatNone, NoRoutines},
    {DXT3, "DXT3", 0, 4, 0, Alpha | Block, FormatNone, NoRoutines},
    {DXT5, "DXT5", 0, 4, 0, Alpha | Block, FormatNone, NoRoutines},
    {BTC, "BTC", 0, 1, 0, Block, FormatNone, NoRoutines},
};
constexpr int RowCount = static_cast<int>(std::size(Rows));
// A row added or removed has to change this number as well, or the build stops.
static_assert(RowCount == 31);

// Bit counts (A, R, G, B) of the packed formats.
struct TPackedRow {
  TImageFormatId Id;
  uint8_t A, R, G, B;
};
constexpr TPackedRow PackedRows[] = {
    {X5R1G1B1, 0, 1, 1, 1}, {R3G3B2, 0, 3, 3, 2},   {R5G6B5, 0, 5, 6, 5},   {A1R5G5B5, 1, 5, 5, 5},
    {A4R4G4B4, 4, 4, 4, 4}, {X1R5G5B5, 0, 5, 5, 5}, {X4R4G4B4, 0, 4, 4, 4},
};

// Static storage, so a pointer handed out by a lookup stays valid for the whole run; another
// InitFormatTable call rewrites the entries in place.
TImageFormatInfo Descriptors[RowCount];
const TImageFormatInfo* DescriptorList[RowCount];
// Entry i belongs to PackedRows[i]; PackedLayoutOf relies on the two running in parallel.
TPackedPixelLayout PackedLayouts[std::size(PackedRows)];
// The table the plain DataSize routine and IsFormatSupported consult.
const TFormatInfoTable* ActiveTable = nullptr;

const TPackedPixelLayout* PackedLayoutOf(TImageFormatId id) {
  for (size_t i = 0; i < std::size(PackedRows); ++i)
    if (PackedRows[i].Id == id) return &PackedLayouts[i];
  return nullptr;
}

TImageFormatId DecodedFormatOf(TImageFormatId id) {
  switch (id) {
    case DXT1:
    case DXT3:
    case DXT5:
      return A8R8G8B8;
    case BTC:
      return Gray8;
    default:
      return FormatNone;
  }
}

TImageFormatInfo MakeDescriptor(const TFormatRow& row) {
  TImageFormatInfo info{};
  info.Id = row.Id;
  // The field was zeroed above, so a shorter name ends in zeros, but a name that fills it has no
  // terminator. Readers must bound the length, as PixelFormatName does with strnlen.
  std::memcpy(info.Name, row.Name, std::min(std::strlen(row.Name), sizeof info.Name));
  info.BytesPerPixel = row.BytesPerPixel;
  info.ChannelCount = row.ChannelCount;
  info.PaletteSize = row.PaletteSize;
  info.IsGray = HasFlag(row.Flags, Gray);
  info.HasAlpha = HasFlag(row.Flags, Alpha);
  info.IsFloat = HasFlag(row.Flags, Float);
  info.IsPacked = HasFlag(row.Flags, Packed);
  info.SwapsRedBlue = HasFlag(row.Flags, SwapsRedBlue);
  info.RedBlueTwin = row.RedBlueTwin;
  info.IsIndexed = HasFlag(row.Flags, Indexed);
  info.IsBlockCompressed = HasFlag(row.Flags, Block);
  info.PackedLayout = info.IsPacked ? PackedLayoutOf(row.Id) : nullptr;
  // Block rows carry 0 bytes per pixel, so PlainDataSize would give 0 for them; a new block format
  // needs its own case here.
  switch (row.Id) {
    case DXT1:
    case DXT3:
    case DXT5:
      info.DataSize = DXTDataSize;
      break;
    case BTC:
      info.DataSize = BTCDataSize;
      break;
    default:
      info.DataSize = PlainDataSize;
  }
  info.AdjustDimensions = info.IsBlockCompressed ? RoundDimensionsToBlocks : KeepDimensions;
  info.DecodedFormat = DecodedFormatOf(row.Id);
  AssignPixelRoutines(info, row.Routines);
  return info;
}

// Rounds both sides up to whole blocks and returns the block-grid area, or -1 when a side
// is not positive or the area does not fit in signed 32 bits.
int64_t BlockArea(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return -1;
  // A 5 x 7 image covers 8 x 8, an area of 64. The sums are held in 64 bits because a side near
  // INT32_MAX rounds up to 2^31.
  const int64_t w4 = RoundUpToFour(width);
  const int64_t h4 = RoundUpToFour(height);
  return ProductFitsInt32(w4, h4) ? w4 * h4 : -1;
}

}  // namespace

const TFormatRow* FormatRows(int32_t& count) {
  count = RowCount;
  return Rows;
}

void InitFormatTable(TFormatInfoTable& table) {
  for (size_t i = 0; i < std::size(PackedRows); ++i) {
    const TPackedRow& p = PackedRows[i];
    BuildPackedLayout(p.A, p.R, p.G, p.B, PackedLayouts[i]);
  }
  // Ids without a row keep this null, which is how FindFormatInfo reports them as unknown.
  table.fill(nullptr);
  for (int i = 0; i < RowCount; ++i) {
    Descriptors[i] = MakeDescriptor(Rows[i]);
    DescriptorList[i] = &Descriptors[i];
    table[Rows[i].Id] = &Descriptors[i];
  }
  // Shares the default format's descriptor, so its Id is the real format and not FormatDefault.
  // This must follow the loop that fills the slot it reads.
  table[FormatDefault] = table[DefaultPixelFormat];
  ActiveTable = &table;
}

// The format arrives as a plain integer, so it is range-checked before it indexes the table;
// MaxFormatId itself is a legal index.
const TImageFormatInfo* FindFormatInfo(int32_t format) {
  if (ActiveTable == nullptr || format < 0 || format > MaxFormatId) return nullptr;
  return (*ActiveTable)[format];
}

bool IsFormatSupported(int32_t format) { return FindFormatInfo(format) != nullptr; }

// Lists the descriptors in row order, without the FormatDefault alias. Before start-up the count
// is 0 and the array holds nulls.
const TImageFormatInfo* const* AllFormatInfos(int32_t& count) {
  count = ActiveTable ? RowCount : 0;
  return DescriptorList;
}

int32_t PlainDataSize(TImageFormatId format, int32_t width, int32_t height) {
  const TImageFormatInfo* info = FindFormatInfo(format);
  if (info == nullptr || width < 1 || height < 1) return 0;
  // Checked in two steps: 65536 x 65536 pixels already fail here, while 30000 x 30000 pass and
  // then fail below at 4 bytes per pixel, being 3,600,000,000 bytes.
  if (!ProductFitsInt32(width, height)) return 0;
  const int64_t pixels = int64_t(width) * height;
  return ProductFitsInt32(pixels, info->BytesPerPixel) ? static_cast<int32_t>(pixels * info->BytesPerPixel) : 0;
}

int32_t DXTDataSize(TImageFormatId format, int32_t width, int32_t height) {
  const int64_t area = BlockArea(width, height);
  if (area < 0) return 0;
  // DXT1 takes half a byte per pixel, the other two a whole one: a 5 x 5 image has an area of 64,
  // so 32 or 64 bytes.
  return static_cast<int32_t>(format == DXT1 ? area / 2 : area);
}

int32_t BTCDataSize(TImageFormatId, int32_t width, int32_t height) {
  const int64_t area = BlockArea(width, height);
  // A quarter byte per pixel: one 4 x 4 block takes 4 bytes.
  return area < 0 ? 0 : static_cast<int32_t>(area / 4);
}

void KeepDimensions(TImageFormatId, int32_t&, int32_t&) {}

// Changes the caller's sides in place, 5 x 7 becoming 8 x 8, so that the stored dimensions match
// the buffer that DataSize counts.
void RoundDimensionsToBlocks(TImageFormatId, int32_t& width, int32_t& height) {
  // A side that cannot be rounded within 32 bits stays as it is; DataSize refuses it.
  const int64_t w4 = RoundUpToFour(width);
  const int64_t h4 = RoundUpToFour(height);
  if (w4 <= INT32_MAX) width = static_cast<int32_t>(w4);
  if (h4 <= INT32_MAX) height = static_cast<int32_t>(h4);
}

}  // namespace imaging
