// The GIF format class: detection, the reader that walks the blocks and composes each
// frame on a canvas of the logical screen, and the writer of one frame per image.
#include "ImagingGif.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "GifLzw.h"
#include <imaging/Imaging.h>
#include "SignaturePeek.h"

namespace imaging {

namespace {

constexpr char GifSignature[3] = {'G', 'I', 'F'};
constexpr char GifVersion87a[3] = {'8', '7', 'a'};
constexpr char GifVersion89a[3] = {'8', '9', 'a'};

// What the writer stores for every frame: no transparency, disposal 0, a delay of 0.65 s,
// and a local table of 256 entries.
constexpr TGIFGraphicControlBlock WrittenControlBlock = {4, 0, 65, 0, 0};
constexpr uint8_t WrittenScreenPacked = 0x70;
constexpr uint8_t WrittenFramePacked = GifColorTableFlag | GifTableSizeMask;

int32_t TableEntries(uint8_t packed) { return 2 << (packed & GifTableSizeMask); }

// One byte, or `otherwise` once the input has ended; the walker passes the trailer, so
// its walk ends with the input.
uint8_t ReadByteOr(const TIORoutines& io, TIOHandle handle, uint8_t otherwise) {
  uint8_t value = 0;
  return io.Read(handle, &value, 1) == 1 ? value : otherwise;
}

// Reads a colour table of count entries (at most 256) into a palette, each entry opaque.
// Entries the input does not hold stay as they were.
void ReadColorTable(const TIORoutines& io, TIOHandle handle, int32_t count, TPalette32* palette) {
  uint8_t table[GifMaxColors * GifColorEntryBytes];
  const int32_t read = std::max(io.Read(handle, table, count * GifColorEntryBytes), 0);
  for (int32_t i = 0; i < read / GifColorEntryBytes; ++i) {
    const uint8_t* entry = table + i * GifColorEntryBytes;
    palette[i] = TPalette32{entry[2], entry[1], entry[0], 255};
  }
}

// Steps over the sub-blocks of a comment, application or plain text extension.
void SkipSubBlocks(const TIORoutines& io, TIOHandle handle) {
  for (uint8_t size = ReadByteOr(io, handle, 0); size != 0; size = ReadByteOr(io, handle, 0))
    io.Seek(handle, size, FromCurrent);
}

// Puts the decoded rows of a frame on the canvas at the frame's place: parts outside the
// canvas are cut off, and pixels of the transparent index leave the canvas as it is.
class TCanvasRows final : public gif::TGifRowSink {
 public:
  TCanvasRows(TImageData& canvas, const TGIFImageDescriptor& frame, int32_t transparentIndex)
      : canvas_(canvas),
        left_(frame.Left),
        top_(frame.Top),
        columns_(std::max(std::min<int32_t>(frame.Width, canvas.Width - frame.Left), 0)),
        transparentIndex_(transparentIndex) {}

  void StoreRow(int32_t y, const uint8_t* pixels) override {
    const int32_t canvasY = top_ + y;
    if (canvasY >= canvas_.Height || columns_ == 0) return;
    uint8_t* out = static_cast<uint8_t*>(canvas_.Pixels) + size_t(canvasY) * size_t(canvas_.Width) + size_t(left_);
    const uint8_t* in = pixels;
    if (transparentIndex_ < 0) {
      std::memcpy(out, in, size_t(columns_));
      return;
    }
    const auto transparent = static_cast<uint8_t>(transparentIndex_);
    for (int32_t x = 0; x < columns_; ++x)
      if (in[x] != transparent) out[x] = in[x];
  }

 private:
  TImageData& canvas_;
  int32_t left_;
  int32_t top_;
  int32_t columns_;  // of each row that lie on the canvas
  int32_t transparentIndex_;
};

// The screen a file describes and the tables it opens with.
struct TScreen {
  TGIFHeader Header{};
  bool HasGlobalTable = false;
  TPalette32 GlobalPalette[GifMaxColors]{};
};

struct TFrameContext {
  bool HasControlBlock = false;
  TGIFGraphicControlBlock ControlBlock{};
};

// Reads one frame at the handle (after its introducer) and appends it to the array,
// composed on a full-screen canvas. False when the canvas cannot be created.
bool ReadFrame(const TIORoutines& io, TIOHandle handle, const TScreen& screen, const TFrameContext& context,
               TDynImageDataArray& images, std::vector<TDisposalMethod>& disposals) {
  images.emplace_back();
  const size_t j = images.size() - 1;
  TGIFImageDescriptor frame{};
  io.Read(handle, &frame, sizeof frame);

  const uint8_t background = screen.Header.BackgroundColorIndex;
  if (!ImageDimensionsFit(screen.Header.ScreenWidth, screen.Header.ScreenHeight, Index8)) return false;
  if (!CreateImage(screen.Header.ScreenWidth, screen.Header.ScreenHeight, Index8, images[j])) return false;
  TImageData& image = images[j];

  if (frame.Packed & GifColorTableFlag) {
    TPalette32 localPalette[GifMaxColors]{};
    ReadColorTable(io, handle, TableEntries(frame.Packed), localPalette);
    std::copy(std::begin(localPalette), std::end(localPalette), image.Palette);
  } else if (screen.HasGlobalTable) {
    std::copy(std::begin(screen.GlobalPalette), std::end(screen.GlobalPalette), image.Palette);
  } else {
    FillChannelPalette(image.Palette, TableEntries(screen.Header.Packed), 3, 3, 2, 255);
  }

  disposals.push_back(dmUndefined);
  int32_t transparentIndex = -1;
  if (context.HasControlBlock) {
    const uint8_t packed = context.ControlBlock.Packed;
    disposals[j] = static_cast<TDisposalMethod>(packed >> GifDisposalShift & GifDisposalMask);
    if (packed & GifTransparencyFlag) {
      transparentIndex = context.ControlBlock.TransparentColorIndex;
      image.Palette[transparentIndex].A = 0;
    }
  }

  // The canvas moves pixel indices only: the image keeps its own palette even where the
  // indices came from a frame with another one.
  const int32_t width = image.Width;
  const int32_t height = image.Height;
  const TDisposalMethod previousDisposal = j == 0 ? dmRestoreBackground : disposals[j - 1];
  switch (previousDisposal) {
    case dmLeave: CopyImageRect(images[j - 1], 0, 0, width, height, image, 0, 0); break;
    case dmRestoreBackground: FillImageRect(image, 0, 0, width, height, &background); break;
    case dmRestorePrevious:
      if (j >= 2) CopyImageRect(images[j - 2], 0, 0, width, height, image, 0, 0);
      break;
    default: break;
  }

  TCanvasRows rows(image, frame, transparentIndex);
  gif::DecodeGifLzw(io, handle, frame.Width, frame.Height, (frame.Packed & GifInterlacedFlag) != 0, rows);
  // The zero-size sub-block after the data.
  ReadByteOr(io, handle, 0);
  return true;
}

bool IsKnownExtension(uint8_t label) {
  return label == GifCommentLabel || label == GifApplicationLabel || label == GifPlainTextLabel;
}

// The 16-bit screen and frame fields cannot describe a larger image.
bool FitsGifFields(const TImageData& image) { return image.Width <= GifMaxSide && image.Height <= GifMaxSide; }

void WriteFrame(const TIORoutines& io, TIOHandle handle, const TImageData& image) {
  const uint8_t controlIntroducer[2] = {GifExtensionIntroducer, GifGraphicControlLabel};
  io.Write(handle, controlIntroducer, sizeof controlIntroducer);
  io.Write(handle, &WrittenControlBlock, sizeof WrittenControlBlock);

  const uint8_t imageIntroducer = GifImageIntroducer;
  io.Write(handle, &imageIntroducer, 1);
  TGIFImageDescriptor frame{};
  frame.Width = static_cast<uint16_t>(image.Width);
  frame.Height = static_cast<uint16_t>(image.Height);
  frame.Packed = WrittenFramePacked;
  io.Write(handle, &frame, sizeof frame);

  uint8_t table[GifMaxColors * GifColorEntryBytes];
  for (int32_t i = 0; i < GifMaxColors; ++i) {
    uint8_t* entry = table + i * GifColorEntryBytes;
    entry[0] = image.Palette[i].R;
    entry[1] = image.Palette[i].G;
    entry[2] = image.Palette[i].B;
  }
  io.Write(handle, table, sizeof table);

  gif::EncodeGifLzw(io, handle, static_cast<const uint8_t*>(image.Pixels),
                    size_t(image.Width) * size_t(image.Height));
}

}  // namespace

TGIFFileFormat::TGIFFileFormat() {
  DisplayName = "Graphics Interchange Format";
  SetFileMasks("*.gif");
  LoadEnabled = true;
  SaveEnabled = true;
  MultiImage = true;
  SavableFormats.set(Index8);
}

bool TGIFFileFormat::DetectFormat(TIOHandle handle) {
  TGIFHeader header{};
  return PeekSignature(handle, &header, int32_t(sizeof header)) &&
         std::memcmp(header.Signature, GifSignature, 3) == 0 &&
         (std::memcmp(header.Version, GifVersion87a, 3) == 0 || std::memcmp(header.Version, GifVersion89a, 3) == 0);
}

bool TGIFFileFormat::ReadImages(TIOHandle handle, TDynImageDataArray& images, bool onlyFirst) {
  TIORoutines io;
  FetchIORoutines(io);
  ReleaseImageArray(images);

  TScreen screen;
  io.Read(handle, &screen.Header, sizeof screen.Header);
  screen.HasGlobalTable = (screen.Header.Packed & GifColorTableFlag) != 0;
  if (screen.HasGlobalTable) {
    ReadColorTable(io, handle, TableEntries(screen.Header.Packed), screen.GlobalPalette);
    // The background shows through where no frame has drawn.
    screen.GlobalPalette[screen.Header.BackgroundColorIndex].A = 0;
  }

  std::vector<TDisposalMethod> disposals;
  try {
    uint8_t introducer = ReadByteOr(io, handle, GifTrailer);
    while (introducer != GifTrailer) {
      // A graphic control block belongs to the frame that directly follows it.
      TFrameContext context;
      while (introducer == GifExtensionIntroducer) {
        const uint8_t label = ReadByteOr(io, handle, 0);
        if (label == GifGraphicControlLabel) {
          context.HasControlBlock = true;
          io.Read(handle, &context.ControlBlock, sizeof context.ControlBlock);
        } else if (IsKnownExtension(label)) {
          SkipSubBlocks(io, handle);
        }
        // Any other label is not skipped: its first byte is taken as the next introducer.
        introducer = ReadByteOr(io, handle, GifTrailer);
      }
      if (introducer == GifImageIntroducer) {
        if (!ReadFrame(io, handle, screen, context, images, disposals)) return false;
        if (onlyFirst) break;
      }
      introducer = ReadByteOr(io, handle, GifTrailer);
      if (introducer != GifExtensionIntroducer && introducer != GifImageIntroducer) break;
    }
  } catch (...) {
    // Damaged image data leaves no half-composed frames behind.
    ReleaseImageArray(images);
    throw;
  }
  return true;
}

bool TGIFFileFormat::WriteImages(TIOHandle handle, const TDynImageDataArray& images, int32_t) {
  TIORoutines io;
  FetchIORoutines(io);
  const auto first = static_cast<size_t>(std::max(SaveFirst, 0));
  const size_t last = std::min(static_cast<size_t>(std::max(SaveLast, -1) + 1), images.size());

  TGIFHeader header{};
  std::memcpy(header.Signature, GifSignature, 3);
  std::memcpy(header.Version, GifVersion89a, 3);
  for (size_t i = first; i < last; ++i) {
    if (!FitsGifFields(images[i])) continue;
    header.ScreenWidth = std::max<uint16_t>(header.ScreenWidth, static_cast<uint16_t>(images[i].Width));
    header.ScreenHeight = std::max<uint16_t>(header.ScreenHeight, static_cast<uint16_t>(images[i].Height));
  }
  header.Packed = WrittenScreenPacked;
  io.Write(handle, &header, sizeof header);

  for (size_t i = first; i < last; ++i) {
    if (!FitsGifFields(images[i])) continue;
    const TSavableCopy copy(*this, images[i]);
    if (copy.Ok()) WriteFrame(io, handle, copy.Image());
  }

  const uint8_t trailer = GifTrailer;
  io.Write(handle, &trailer, 1);
  return true;
}

void TGIFFileFormat::ConvertForSaving(TImageData& image, const TImageFormatInfo&) const {
  ConvertImageFormat(image, Index8);
}

}  // namespace imaging
