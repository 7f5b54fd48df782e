// The DirectDraw Surface reader and writer: the pixel format tables, the order and sizes of
// mip levels, cube faces and volume slices, and the surfaces in linear or pitch layout.
#include "ImagingDds.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingIO.h>
#include "DdsDx10.h"
#include "Messages.h"
#include "SignaturePeek.h"

namespace imaging {

// The header is read and written as it lies in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

using enum TDDSAlphaRule;
using enum TDDSMaskRule;
using enum TDDSSwapRule;

constexpr TDDSLoadRow LoadRows[] = {
    // FourCC: Direct3D format numbers and the three DXT codes.
    {dds::PixelFourCC, AnyAlpha, 36, 0, AnyMasks, A16B16G16R16, NoSwap},
    {dds::PixelFourCC, AnyAlpha, 111, 0, AnyMasks, R16F, NoSwap},
    {dds::PixelFourCC, AnyAlpha, 113, 0, AnyMasks, A16B16G16R16F, NoSwap},
    {dds::PixelFourCC, AnyAlpha, 114, 0, AnyMasks, R32F, NoSwap},
    {dds::PixelFourCC, AnyAlpha, 116, 0, AnyMasks, A32B32G32R32F, NoSwap},
    {dds::PixelFourCC, AnyAlpha, MakeFourCC('D', 'X', 'T', '1'), 0, AnyMasks, DXT1, NoSwap},
    {dds::PixelFourCC, AnyAlpha, MakeFourCC('D', 'X', 'T', '3'), 0, AnyMasks, DXT3, NoSwap},
    {dds::PixelFourCC, AnyAlpha, MakeFourCC('D', 'X', 'T', '5'), 0, AnyMasks, DXT5, NoSwap},
    // RGB with alpha.
    {dds::PixelRGB, WithAlpha, 0, 16, LayoutMasks, A4R4G4B4, NoSwap},
    {dds::PixelRGB, WithAlpha, 0, 16, LayoutMasks, A1R5G5B5, NoSwap},
    {dds::PixelRGB, WithAlpha, 0, 32, AnyMasks, A8R8G8B8, SwapIfBlueFF0000},
    // RGB without alpha.
    {dds::PixelRGB, WithoutAlpha, 0, 8, LayoutMasks, R3G3B2, NoSwap},
    {dds::PixelRGB, WithoutAlpha, 0, 16, LayoutMasks, X4R4G4B4, NoSwap},
    {dds::PixelRGB, WithoutAlpha, 0, 16, LayoutMasks, X1R5G5B5, NoSwap},
    {dds::PixelRGB, WithoutAlpha, 0, 16, LayoutMasks, R5G6B5, NoSwap},
    {dds::PixelRGB, WithoutAlpha, 0, 24, AnyMasks, R8G8B8, NoSwap},
    {dds::PixelRGB, WithoutAlpha, 0, 32, AnyMasks, X8R8G8B8, SwapIfBlueFF0000},
    // Luminance.
    {dds::PixelLuminance, WithAlpha, 0, 16, AnyMasks, A8Gray8, NoSwap},
    {dds::PixelLuminance, WithoutAlpha, 0, 8, AnyMasks, Gray8, NoSwap},
    {dds::PixelLuminance, WithoutAlpha, 0, 16, AnyMasks, Gray16, NoSwap},
    // The bump flags, as some writers set them for plain colour and luminance data.
    {dds::PixelBumpLuminance, AnyAlpha, 0, 32, BlueMaskFF0000, X8R8G8B8, AlwaysSwap},
    {dds::PixelBumpDuDv, AnyAlpha, 0, 16, AnyMasks, A8Gray8, NoSwap},
    {dds::PixelBumpDuDv, AnyAlpha, 0, 32, AlphaMaskFF000000, A8R8G8B8, AlwaysSwap},
    {dds::PixelBumpDuDv, AnyAlpha, 0, 64, AnyMasks, A16B16G16R16, NoSwap},
};

constexpr TImageFormatId SavableFormatList[] = {
    Gray8,    A8Gray8,  Gray16,       R3G3B2, R5G6B5,        A1R5G5B5, A4R4G4B4,      X1R5G5B5, X4R4G4B4, R8G8B8,
    A8R8G8B8, X8R8G8B8, A16B16G16R16, R32F,   A32B32G32R32F, R16F,     A16B16G16R16F, DXT1,     DXT3,     DXT5,
};

bool MasksHold(const TDDSLoadRow& row, const TDDSPixelFormat& pixelFormat) {
  switch (row.Masks) {
    case AnyMasks:
      return true;
    case LayoutMasks: {
      const TImageFormatInfo* info = FindFormatInfo(row.Format);
      const TPackedPixelLayout* layout = info != nullptr ? info->PackedLayout : nullptr;
      return layout != nullptr && pixelFormat.RedMask == layout->RMask && pixelFormat.GreenMask == layout->GMask &&
             pixelFormat.BlueMask == layout->BMask && pixelFormat.AlphaMask == layout->AMask;
    }
    case BlueMaskFF0000:
      return pixelFormat.BlueMask == 0xFF0000u;
    case AlphaMaskFF000000:
      return pixelFormat.AlphaMask == 0xFF000000u;
  }
  return false;
}

/// The FourCC that names a format in files, 0 for a format the FourCC rows do not list.
uint32_t FourCCOf(TImageFormatId format) {
  for (const TDDSLoadRow& row : LoadRows)
    if (row.Flag == dds::PixelFourCC && row.Format == format) return row.FourCC;
  return 0;
}

/// Bytes of the image CreateImage makes for a surface of this size (block formats cover
/// whole blocks); 0 when no image can have that size.
int64_t SurfaceBytes(const TImageFormatInfo& info, int32_t width, int32_t height) {
  info.AdjustDimensions(info.Id, width, height);
  return info.DataSize(info.Id, width, height);
}

/// Reads one surface of rows every pitch bytes into an image's unpadded rows. The scratch
/// buffer holds no more than the file has left, and rows cut short by the end of the file
/// keep what arrived; the rest of the image stays zero.
int32_t ReadPitchedRows(const TIORoutines& io, TIOHandle handle, std::vector<uint8_t>& scratch, TImageData& image,
                        int32_t bytesPerPixel, int64_t pitch, int64_t bytesLeft) {
  const int64_t rowBytes = int64_t(image.Width) * bytesPerPixel;
  const int64_t wanted = std::min(pitch * image.Height, bytesLeft);
  if (wanted <= 0) return 0;
  scratch.resize(size_t(wanted));
  const int32_t got = std::max(0, io.Read(handle, scratch.data(), int32_t(wanted)));
  const int64_t wholeRows = got >= rowBytes ? std::min<int64_t>(image.Height, (got - rowBytes) / pitch + 1) : 0;
  auto* pixels = static_cast<uint8_t*>(image.Pixels);
  // With a single row the pitch plays no part, so one beyond 32 bits never reaches the copy.
  CopyPitchedRows(scratch.data(), pixels, image.Width, int32_t(wholeRows), bytesPerPixel,
                  int32_t(std::min<int64_t>(pitch, INT32_MAX)));
  const int64_t rest = wholeRows < image.Height ? got - wholeRows * pitch : 0;
  if (rest > 0) std::memcpy(pixels + wholeRows * rowBytes, scratch.data() + wholeRows * pitch, size_t(rest));
  return got;
}

/// A later image of the chain converted and resized to match the first, released unless
/// it is the caller's own.
struct TWrittenImage {
  TImageData Image{};
  bool MustRelease = false;
  TWrittenImage() = default;
  TWrittenImage(const TWrittenImage&) = delete;
  TWrittenImage& operator=(const TWrittenImage&) = delete;
  ~TWrittenImage() {
    if (MustRelease) ReleaseImage(Image);
  }
};

/// The format ConvertForSaving makes of an image of info's format (first rule that applies).
TImageFormatId DdsSavingFormat(const TImageFormatInfo& info) {
  if (info.IsIndexed || info.IsBlockCompressed) return A8R8G8B8;
  if (info.IsFloat) return info.Id == A16R16G16B16F ? A16B16G16R16F : A32B32G32R32F;
  if (info.IsGray) return info.HasAlpha ? A8Gray8 : (info.BytesPerPixel == 1 ? Gray8 : Gray16);
  if (info.BytesPerPixel > 4) return A16B16G16R16;
  if (info.HasAlpha) return A8R8G8B8;
  return X8R8G8B8;
}

/// What a save of given images writes: a cube map, a volume or a plain chain, its mip
/// count and depth, and the number of surfaces.
struct TDdsSaveLayout {
  bool CubeMap = false;
  bool Volume = false;
  int64_t Mips = 1;
  int64_t Depth = 1;
  int64_t Surfaces = 1;
};

TDdsSaveLayout PlanDdsSave(const TDDSFileFormat& format, int64_t given, const TImageData& base) {
  TDdsSaveLayout layout;
  layout.CubeMap = format.SaveCubeMap != 0;
  layout.Volume = format.SaveVolume != 0 && !layout.CubeMap;
  layout.Mips = std::max(1, format.SaveMipMapCount);
  layout.Depth = std::max(1, format.SaveDepth);
  // A cube has six faces: a larger depth is capped, so no face bit lands past -Z and the
  // images beyond the sixth face are not written.
  if (layout.CubeMap) layout.Depth = std::min<int64_t>(layout.Depth, dds::CubeFaceCount);
  // Too few images for the cube map or volume asked for: they make a plain texture.
  if (layout.CubeMap && layout.Depth * layout.Mips > given) layout.CubeMap = false;
  if (layout.Volume && VolumeSliceTotal(layout.Depth, layout.Mips) > given) layout.Volume = false;
  if (!layout.CubeMap && !layout.Volume) layout.Mips = std::min<int64_t>(given, MipLevelCount(base.Width, base.Height));
  layout.Surfaces = layout.CubeMap  ? layout.Depth * layout.Mips
                    : layout.Volume ? VolumeSliceTotal(layout.Depth, layout.Mips)
                                    : layout.Mips;
  return layout;
}

/// The header's depth and mip count fields of a layout, which the surface sizes follow.
int64_t HeaderDepthOf(const TDdsSaveLayout& layout) { return layout.Volume ? layout.Depth : 0; }
int64_t HeaderMipsOf(const TDdsSaveLayout& layout) { return layout.Mips > 1 ? layout.Mips : 0; }

}  // namespace

// ---- Tables -------------------------------------------------------------------------------

std::span<const TDDSLoadRow> DDSLoadTable() { return LoadRows; }

const TDDSLoadRow* FindDDSLoadRow(const TDDSPixelFormat& pixelFormat) {
  // The first flag that is set, in table order, decides which rows may match.
  uint32_t deciding = 0;
  for (const TDDSLoadRow& row : LoadRows)
    if ((pixelFormat.Flags & row.Flag) != 0) {
      deciding = row.Flag;
      break;
    }
  const bool alpha = (pixelFormat.Flags & dds::PixelAlphaPixels) != 0;
  for (const TDDSLoadRow& row : LoadRows) {
    if (row.Flag != deciding) continue;
    if ((row.Alpha == WithAlpha && !alpha) || (row.Alpha == WithoutAlpha && alpha)) continue;
    if (deciding == dds::PixelFourCC) {
      if (pixelFormat.FourCC == row.FourCC) return &row;
      continue;
    }
    if (pixelFormat.RGBBitCount == row.BitCount && MasksHold(row, pixelFormat)) return &row;
  }
  return nullptr;
}

bool DDSRowSwapsRedBlue(const TDDSLoadRow& row, const TDDSPixelFormat& pixelFormat) {
  return row.Swap == AlwaysSwap || (row.Swap == SwapIfBlueFF0000 && pixelFormat.BlueMask == 0xFF0000u);
}

void FillDDSPixelFormat(const TImageFormatInfo& info, TDDSPixelFormat& pixelFormat) {
  pixelFormat = TDDSPixelFormat{};
  pixelFormat.Size = dds::PixelFormatSize;
  if (info.IsBlockCompressed || info.IsFloat || info.BytesPerPixel > 4) {
    pixelFormat.Flags = dds::PixelFourCC;
    pixelFormat.FourCC = FourCCOf(info.Id);
    return;
  }
  pixelFormat.RGBBitCount = uint32_t(info.BytesPerPixel) * 8;
  if (info.IsGray) {
    // The gray channel fills the low byte or word; A8Gray8 keeps alpha in the byte above.
    pixelFormat.Flags = dds::PixelLuminance | (info.HasAlpha ? dds::PixelAlphaPixels : 0);
    pixelFormat.RedMask = info.HasAlpha || info.BytesPerPixel == 1 ? 0xFFu : 0xFFFFu;
    pixelFormat.AlphaMask = info.HasAlpha ? 0xFF00u : 0;
    return;
  }
  pixelFormat.Flags = dds::PixelRGB | (info.HasAlpha ? dds::PixelAlphaPixels : 0);
  if (info.BytesPerPixel >= 3) {
    pixelFormat.RedMask = 0xFF0000u;
    pixelFormat.GreenMask = 0xFF00u;
    pixelFormat.BlueMask = 0xFFu;
    pixelFormat.AlphaMask = info.HasAlpha ? 0xFF000000u : 0;
  } else if (info.PackedLayout != nullptr) {
    pixelFormat.RedMask = info.PackedLayout->RMask;
    pixelFormat.GreenMask = info.PackedLayout->GMask;
    pixelFormat.BlueMask = info.PackedLayout->BMask;
    pixelFormat.AlphaMask = info.PackedLayout->AMask;
  }
}

// ---- Surface layout -----------------------------------------------------------------------

int64_t VolumeSliceTotal(int64_t depth, int64_t mips) {
  int64_t total = depth;
  // After 62 halvings no 32-bit depth has a slice left to halve: each level holds one.
  const int64_t shiftedLevels = std::min<int64_t>(mips - 1, 62);
  for (int64_t level = 1; level <= shiftedLevels; ++level) total += std::max<int64_t>(depth >> level, 1);
  if (mips - 1 > shiftedLevels) total += mips - 1 - shiftedLevels;
  return total;
}

void SubImageSize(int64_t index, int32_t baseWidth, int32_t baseHeight, bool isVolume, bool isCubeMap,
                  int64_t depth, int64_t mips, int32_t& width, int32_t& height) {
  width = baseWidth;
  height = baseHeight;
  if (mips <= 1) return;
  const auto halve = [&] {
    width = std::max(1, width >> 1);
    height = std::max(1, height >> 1);
  };
  if (isCubeMap || !isVolume) {
    // Each cube face repeats the chain of levels.
    if (isCubeMap) index %= mips;
    for (int64_t level = 0; level < index && (width > 1 || height > 1); ++level) halve();
    return;
  }
  // Level k of a volume holds max(depth >> k, 1) slices, until the size reaches 1 x 1.
  int64_t covered = depth;
  int32_t level = 0;
  while (index >= covered) {
    halve();
    if (width == 1 && height == 1) return;
    ++level;
    covered += std::max<int64_t>(depth >> level, 1);
  }
}

// ---- The format ---------------------------------------------------------------------------

TDDSFileFormat::TDDSFileFormat() {
  DisplayName = "DirectDraw Surface";
  SetFileMasks("*.dds");
  LoadEnabled = true;
  SaveEnabled = true;
  MultiImage = true;
  for (const TImageFormatId format : SavableFormatList) SavableFormats.set(size_t(format));
  RegisterOptionSlot(OptionDDSLoadedCubeMap, &LoadedCubeMap);
  RegisterOptionSlot(OptionDDSLoadedVolume, &LoadedVolume);
  RegisterOptionSlot(OptionDDSLoadedMipMapCount, &LoadedMipMapCount);
  RegisterOptionSlot(OptionDDSLoadedDepth, &LoadedDepth);
  RegisterOptionSlot(OptionDDSSaveCubeMap, &SaveCubeMap);
  RegisterOptionSlot(OptionDDSSaveVolume, &SaveVolume);
  RegisterOptionSlot(OptionDDSSaveMipMapCount, &SaveMipMapCount);
  RegisterOptionSlot(OptionDDSSaveDepth, &SaveDepth);
}

bool TDDSFileFormat::DetectFormat(TIOHandle handle) {
  TDDSFileHeader header{};
  return PeekSignature(handle, &header, int32_t(sizeof header)) && header.Magic == dds::Magic &&
         (header.Caps1 & dds::Caps1Texture) != 0;
}

void CorrectDDSSaveOptions(int32_t& cubeMap, int32_t& volume, int32_t& mipMapCount, int32_t& depth) {
  if (cubeMap != 0) volume = 0;
  if (volume != 0) cubeMap = 0;
  if (depth < 1) depth = 1;
  if (mipMapCount < 1) mipMapCount = 1;
}

void TDDSFileFormat::ValidateOptions() { CorrectDDSSaveOptions(SaveCubeMap, SaveVolume, SaveMipMapCount, SaveDepth); }

void TDDSFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo& info) const {
  ConvertImageFormat(image, DdsSavingFormat(info));
}

void TDDSFileFormat::CheckFileLimit(const TDynImageDataArray& images, int32_t first, int32_t last) const {
  const TImageData& base = images[size_t(first)];
  // The format of the first image's storable copy (MakeSavableCopy), worked out without
  // making it.
  const TImageFormatInfo* info = FindFormatInfo(base.Format);
  const int32_t saveFormat = GetImagingOption(OptionSaveFormat);
  if (saveFormat != 0) {
    if (const TImageFormatInfo* forced = FindFormatInfo(saveFormat == FormatDefault ? DefaultPixelFormat : saveFormat))
      info = forced;
  }
  if (info == nullptr) return;
  if (!SupportedPixelFormats().test(info->Id)) info = FindFormatInfo(DdsSavingFormat(*info));
  if (info == nullptr) return;

  int32_t width = base.Width, height = base.Height;
  info->AdjustDimensions(info->Id, width, height);
  const TDdsSaveLayout layout = PlanDdsSave(*this, int64_t(last) - first + 1, base);
  int64_t bytes = int64_t(sizeof(TDDSFileHeader));
  // At most one surface per image of the array, each at most 2^33 bytes: no sum overflows.
  for (int64_t position = 0; position < layout.Surfaces; ++position) {
    int32_t w = width, h = height;
    if (position > 0)
      SubImageSize(position, width, height, layout.Volume, layout.CubeMap, HeaderDepthOf(layout), HeaderMipsOf(layout),
                   w, h);
    bytes += ImageByteCount(w, h, info->Id);
  }
  if (bytes > MaxFileBytes)
    RaiseImagingError(messages::DDSFileSizeLimitExceeded, {static_cast<long long>(layout.Surfaces), PixelFormatName(info->Id),
                                                static_cast<long long>(bytes), static_cast<long long>(MaxFileBytes)});
}

bool TDDSFileFormat::ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) {
  TIORoutines io;
  FetchIORoutines(io);
  LoadedMipMapCount = 1;
  LoadedDepth = 1;
  LoadedVolume = 0;
  LoadedCubeMap = 0;

  const int32_t start = io.Tell(handle);
  const int32_t end = io.Seek(handle, 0, FromEnd);
  io.Seek(handle, start, FromBeginning);
  TDDSFileHeader header{};
  io.Read(handle, &header, int32_t(sizeof header));  // a short header reads as zeros
  int64_t bytesLeft = std::max<int64_t>(0, int64_t(end) - start - int64_t(sizeof header));

  // Files of current tools (a DX10 header, a BC4/BC5 FourCC) have a table of their own.
  TDdsModernSource modern;
  const bool isModern = ReadDdsModernFormat(io, handle, header, bytesLeft, modern);
  const TDDSLoadRow* row = isModern ? nullptr : FindDDSLoadRow(header.PixelFormat);
  if (!isModern && row == nullptr) return false;
  const TImageFormatInfo& info = *FindFormatInfo(isModern ? modern.Format : row->Format);
  const bool swapRedBlue = isModern ? modern.Coding == TDdsSurfaceCoding::RedBlueSwapped
                                    : DDSRowSwapsRedBlue(*row, header.PixelFormat);
  // Decoded surfaces take other sizes in the file than in the image.
  const bool decoded = isModern && IsDecodedCoding(modern.Coding);
  const auto storedBytes = [&](int32_t w, int32_t h) {
    return decoded ? StoredSurfaceBytes(modern.Coding, w, h) : SurfaceBytes(info, w, h);
  };

  // The images the header declares, in 64 bits: its counts are unsigned 32-bit values.
  const int64_t mips = header.MipMapCount;
  int64_t count = 1;
  if (mips >= 2) {
    LoadedMipMapCount = int32_t(std::min<int64_t>(mips, INT32_MAX));
    count = mips;
  }
  const bool volume = (header.Caps2 & dds::Caps2Volume) != 0 && (header.Flags & dds::HeaderDepth) != 0;
  const bool cubeMap = (header.Caps2 & dds::Caps2CubeMap) != 0;
  if (volume) {
    LoadedVolume = -1;
    LoadedDepth = int32_t(std::min<int64_t>(header.Depth, INT32_MAX));
    count = VolumeSliceTotal(header.Depth, count);
  }
  if (cubeMap) {
    LoadedCubeMap = -1;
    LoadedDepth = std::popcount(header.Caps2 & dds::Caps2AllFaces);
    count *= LoadedDepth;
  }

  if (!ImageDimensionsFit(header.Width, header.Height, info.Id)) return false;
  const auto width = int32_t(header.Width), height = int32_t(header.Height);
  // No file holds more surfaces than its remaining bytes at the size of a 1 x 1 surface;
  // a header that claims more is corrupt, however the counts were reached.
  if (count < 1 || count > std::max<int64_t>(1, bytesLeft / storedBytes(1, 1))) return false;
  const int64_t created = onlyFirst ? 1 : count;
  // Nor can the surfaces reach beyond the 32-bit positions of the I/O layer: this bounds the
  // memory a truncated file makes the reader take.
  int64_t totalBytes = 0;
  for (int64_t i = 0; i < created; ++i) {
    int32_t w = 0, h = 0;
    SubImageSize(i, width, height, volume, cubeMap, header.Depth, mips, w, h);
    const int64_t bytes = SurfaceBytes(info, w, h);
    totalBytes += bytes;
    if (bytes == 0 || totalBytes > INT32_MAX) return false;
  }

  // Block surfaces have no rows to pitch: under the pitch flag they are read whole, and the
  // header's pitch says nothing about their size.
  const bool pitchFlagged = (header.Flags & dds::HeaderPitch) != 0 && (header.Flags & dds::HeaderLinearSize) == 0;
  const bool pitchMode = pitchFlagged && !info.IsBlockCompressed;
  std::vector<uint8_t> scratch;
  for (int64_t i = 0; i < created; ++i) {
    int32_t w = 0, h = 0;
    SubImageSize(i, width, height, volume, cubeMap, header.Depth, mips, w, h);
    TImageData image;
    if (!CreateImage(w, h, info.Id, image)) return false;
    images.push_back(image);
    // Only the first surface's size comes from the header (0 there means: compute it).
    const int64_t declared = i == 0 && (pitchMode || !pitchFlagged) ? int64_t(header.PitchOrLinearSize) : 0;
    int32_t got = 0;
    if (decoded) {
      got = ReadDecodedSurface(io, handle, modern.Coding, images.back(), bytesLeft, scratch);
    } else if (!pitchMode) {
      // A linear size beyond the image cannot describe it and counts as 0.
      const int64_t bytes = declared != 0 && declared <= image.Size ? declared : image.Size;
      got = io.Read(handle, image.Pixels, int32_t(bytes));
    } else {
      // A pitch below one row of pixels cannot describe the rows and counts as 0.
      const int64_t rowBytes = int64_t(image.Width) * info.BytesPerPixel;
      const int64_t pitch = declared >= rowBytes ? declared : RoundUpToFour(rowBytes);
      if (pitch * image.Height == image.Size)
        got = io.Read(handle, image.Pixels, image.Size);
      else
        got = ReadPitchedRows(io, handle, scratch, image, info.BytesPerPixel, pitch, bytesLeft);
    }
    bytesLeft = std::max<int64_t>(0, bytesLeft - std::max(0, got));
    if (swapRedBlue) SwapImageChannels(images.back(), ChannelRed, ChannelBlue);
  }
  return true;
}

bool TDDSFileFormat::WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t) {
  TIORoutines io;
  FetchIORoutines(io);
  const TImageData& base = images[size_t(SaveFirst)];
  const TDdsSaveLayout layout = PlanDdsSave(*this, int64_t(SaveLast) - SaveFirst + 1, base);
  const bool cubeMap = layout.CubeMap;
  const bool volume = layout.Volume;
  const int64_t mips = layout.Mips;
  const int64_t depth = layout.Depth;

  const TSavableCopy savable(*this, base);
  if (!savable.Ok()) return false;
  const TImageData& first = savable.Image();
  const TImageFormatInfo& info = *FindFormatInfo(first.Format);

  TDDSFileHeader header{};
  header.Magic = dds::Magic;
  header.HeaderSize = dds::HeaderSize;
  header.Flags = dds::HeaderSaved;
  header.Height = uint32_t(first.Height);
  header.Width = uint32_t(first.Width);
  header.PitchOrLinearSize = uint32_t(first.Size);
  FillDDSPixelFormat(info, header.PixelFormat);
  header.Caps1 = dds::Caps1Texture;
  const int64_t total = layout.Surfaces;
  if (mips > 1) {
    header.Flags |= dds::HeaderMipMapCount;
    header.Caps1 |= dds::Caps1MipMap | dds::Caps1Complex;
    header.MipMapCount = uint32_t(mips);
  }
  if (cubeMap) {
    header.Caps1 |= dds::Caps1Complex;
    header.Caps2 = dds::Caps2CubeMap;
    for (int64_t face = 0; face < depth; ++face) header.Caps2 |= dds::Caps2FirstFace << face;
  } else if (volume) {
    header.Flags |= dds::HeaderDepth;
    header.Caps1 |= dds::Caps1Complex;
    header.Caps2 = dds::Caps2Volume;
    header.Depth = uint32_t(depth);
  }

  io.Write(handle, &header, int32_t(sizeof header));
  io.Write(handle, first.Pixels, first.Size);
  for (int64_t position = 1; position < total; ++position) {
    int32_t w = 0, h = 0;
    SubImageSize(position, first.Width, first.Height, volume, cubeMap, header.Depth, header.MipMapCount, w, h);
    // Block images cover whole blocks, so a 2 x 2 level of a block chain is 4 x 4 already.
    info.AdjustDimensions(info.Id, w, h);
    const TImageData& source = images[size_t(SaveFirst + position)];
    if (source.Format == first.Format && source.Width == w && source.Height == h) {
      io.Write(handle, source.Pixels, source.Size);
      continue;
    }
    TWrittenImage match;
    match.MustRelease = DuplicateImage(source, match.Image);
    if (match.Image.Format != first.Format) ConvertImageFormat(match.Image, first.Format);
    if (match.Image.Width != w || match.Image.Height != h) ScaleImage(match.Image, w, h, FilterTriangle);
    io.Write(handle, match.Image.Pixels, match.Image.Size);
  }
  return true;
}

}  // namespace imaging
