// Every registered file format at once: each writer's files of every pixel format it can
// store read back as the image written, and each reader survives its files cut short and
// damaged. A format added to the registry is covered here without a line of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingErrors.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingIO.h>
#include "TestFiles.h"
#include "TestImages.h"
#include "ImagingTarga.h"
#include "ImagingNetworkGraphics.h"

namespace imaging::testing {
namespace {

// ---- How each writer stores its pixels ---------------------------------------------------

// One way a writer stores pixels: its defaults, or a setting that changes the stored form.
// Lossy forms give back a smooth image within the colour errors; all others the very bytes.
struct TStoredForm {
  const char* Extension;
  const char* Setting;  ///< what the option changes; empty for the writer's defaults
  int32_t Option;       ///< 0 for the defaults
  int32_t Value;
  double MeanColourError;  ///< mean absolute difference of colour samples; 0 for exact forms
  int WorstColourError;
  bool AlphaExact;
};

// Writers missing here store their defaults exactly. The settings listed make a writer
// store pixels in a form that other reader code decodes: run-length packets, JPEG colour
// inside MNG, alpha as a JPEG plane. The bounds hold JPEG at its default quality of 90,
// whose halved chroma costs the smooth image about 2 on average.
const TStoredForm StoredForms[] = {
    {"tga", "run-length coded", OptionTargaUseRLE, 1, 0, 0, true},
    {"jpg", "", 0, 0, 3.0, 16, true},
    {"jng", "", 0, 0, 3.0, 16, true},
    {"jng", "lossy alpha", OptionJNGLossyAlpha, 1, 3.0, 16, false},
    {"mng", "lossy", OptionMNGLossyCompression, 1, 3.0, 16, true},
};

// Pixel formats that a reader gives back as another format with the same samples.
struct TReadBack {
  const char* Extension;
  TImageFormatId Stored;
  TImageFormatId Loaded;
};

const TReadBack ReadBacks[] = {
    {"png", B16G16R16, R16G16B16}, {"png", A16B16G16R16, A16R16G16B16},
    {"mng", B16G16R16, R16G16B16}, {"mng", A16B16G16R16, A16R16G16B16},
};

std::string Extension(const TImageFileFormat& format) {
  return format.ExtensionList.empty() ? std::string() : format.ExtensionList.front();
}

// The forms of a writer: its defaults (exact unless the table says otherwise), then the
// table's settings for it.
std::vector<TStoredForm> FormsOf(const TImageFileFormat& format) {
  const std::string extension = Extension(format);
  std::vector<TStoredForm> forms;
  for (const TStoredForm& form : StoredForms)
    if (form.Extension == extension) forms.push_back(form);
  if (std::none_of(forms.begin(), forms.end(), [](const TStoredForm& form) { return form.Option == 0; }))
    forms.insert(forms.begin(), TStoredForm{"", "", 0, 0, 0, 0, true});
  return forms;
}

TImageFormatId LoadedFormat(const TImageFileFormat& format, TImageFormatId stored) {
  for (const TReadBack& row : ReadBacks)
    if (row.Extension == Extension(format) && row.Stored == stored) return row.Loaded;
  return stored;
}

std::vector<TImageFormatId> FormatsIn(const TImageFormatSet& set) {
  std::vector<TImageFormatId> formats;
  for (int32_t id = 0; id <= MaxFormatId; ++id)
    if (set.test(size_t(id))) formats.push_back(static_cast<TImageFormatId>(id));
  return formats;
}

// Puts a stored form's setting in force for a scope.
class TFormSetting {
 public:
  explicit TFormSetting(const TStoredForm& form) : option_(form.Option) {
    if (option_ != 0) {
      saved_ = GetImagingOption(option_);
      EXPECT_TRUE(SetImagingOption(option_, form.Value));
    }
  }
  ~TFormSetting() {
    if (option_ != 0) SetImagingOption(option_, saved_);
  }
  TFormSetting(const TFormSetting&) = delete;
  TFormSetting& operator=(const TFormSetting&) = delete;

 private:
  int32_t option_;
  int32_t saved_ = 0;
};

// ---- Images and files --------------------------------------------------------------------

// Neither side a multiple of 4 or 8, so that padded rows and the coders' edge blocks reach
// past the image (block formats round it up to whole blocks).
constexpr int32_t Width = 13;
constexpr int32_t Height = 7;

// The image written for a pixel format. For exact forms its bytes differ from pixel to
// pixel, bits no channel covers are 0 and floats are finite; for lossy ones it is a
// smooth picture. Block formats are compressed from such an A8R8G8B8 image. An Index8
// image has a palette of distinct opaque colours, which every writer can store.
TImageData SourceImage(TImageFormatId format, bool smooth) {
  const TImageFormatInfo& info = *FindFormatInfo(format);
  const TImageFormatId filled = smooth || info.IsBlockCompressed ? A8R8G8B8 : format;
  TImageData image = PatternImage(Width, Height, filled, 5);
  auto* bytes = static_cast<uint8_t*>(image.Pixels);
  if (smooth) {
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x)
        WritePixel32(image, x, y, {uint8_t(40 + x * 9), uint8_t(200 - y * 15), uint8_t(90 + x * 4 + y * 6),
                                   uint8_t(255 - (x + y) * 8)});
  } else if (info.IsPacked) {
    const TPackedPixelLayout& layout = *info.PackedLayout;
    const uint32_t used = layout.AMask | layout.RMask | layout.GMask | layout.BMask;
    for (int32_t i = 0; i < image.Size; ++i) bytes[i] &= uint8_t(used >> (i % info.BytesPerPixel * 8));
  } else if (format == X8R8G8B8) {
    for (int32_t i = 3; i < image.Size; i += 4) bytes[i] = 0;
  } else if (info.IsFloat) {
    // Bit 6 of every odd byte cleared keeps the exponent of each half and float below all
    // ones: every value is finite.
    for (int32_t i = 1; i < image.Size; i += 2) bytes[i] &= 0x3B;
  }
  if (format == Index8)
    for (int32_t i = 0; i < 256; ++i) image.Palette[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3 + 1), 255};
  if (filled != format) {
    EXPECT_TRUE(ConvertImageFormat(image, format));
  }
  return image;
}

// The bytes a writer stores for one image, written through its own slots as the core's
// save does; empty when it refuses.
TBytes Write(TImageFileFormat& format, const TImageData& image) {
  const TRoutinesInForce streams(StreamBackend);
  TMemoryStream stream;
  const TIOHandle handle = static_cast<TSeekableStream*>(&stream);
  const TDynImageDataArray images{image};
  int32_t index = -1;
  if (!format.BeginSave(handle, images, index) || !format.WriteImages(handle, images, index)) return {};
  return TBytes(stream.Data(), stream.Data() + stream.GetSize());
}

// The image as A8R8G8B8 samples.
TBytes ArgbOf(const TImageData& image) {
  TOwnedImage copy;
  EXPECT_TRUE(DuplicateImage(image, copy.Image));
  EXPECT_TRUE(ConvertImageFormat(copy.Image, A8R8G8B8));
  return copy.Bytes();
}

// A lossy copy against what was written: colour on average and at worst within the form's
// bounds, alpha exact where the form keeps it.
void ExpectNear(const TImageData& loaded, const TImageData& written, const TStoredForm& form) {
  const TBytes got = ArgbOf(loaded);
  const TBytes want = ArgbOf(written);
  ASSERT_EQ(got.size(), want.size());
  double sum = 0;
  int worst = 0;
  int worstAlpha = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const int difference = std::abs(int(got[i]) - int(want[i]));
    if (i % 4 == 3) {
      worstAlpha = std::max(worstAlpha, difference);
    } else {
      sum += difference;
      worst = std::max(worst, difference);
    }
  }
  EXPECT_LE(sum / double(got.size() / 4 * 3), form.MeanColourError);
  EXPECT_LE(worst, form.WorstColourError);
  if (form.AlphaExact) {
    EXPECT_EQ(worstAlpha, 0);
  } else {
    EXPECT_LE(worstAlpha, form.WorstColourError);
  }
}

// A file of each writer, in each of its forms, for each pixel format that form stores: the
// visit gets the format, the form, the image written and the bytes stored. Readers without
// a writer have no files here and are reported.
template <typename TVisit>
void ForEveryWrittenFile(TVisit visit) {
  for (const TStoredForm& row : StoredForms) EXPECT_NE(FindFormatByExtension(row.Extension), nullptr) << row.Extension;
  for (const TReadBack& row : ReadBacks) EXPECT_NE(FindFormatByExtension(row.Extension), nullptr) << row.Extension;
  for (const auto& registered : FileFormats()) {
    TImageFileFormat& format = *registered;
    if (!format.LoadEnabled) continue;
    if (!format.SaveEnabled) {
      ADD_FAILURE() << format.DisplayName << " has no writer to make its files";
      continue;
    }
    for (const TStoredForm& form : FormsOf(format)) {
      const TFormSetting setting(form);
      const std::vector<TImageFormatId> stored = FormatsIn(format.SupportedPixelFormats());
      EXPECT_FALSE(stored.empty()) << format.DisplayName;
      for (const TImageFormatId pixelFormat : stored) {
        SCOPED_TRACE(Extension(format) + (*form.Setting != 0 ? std::string(" ") + form.Setting : "") + ", " +
                     PixelFormatName(pixelFormat));
        TOwnedImage written;
        written.Image = SourceImage(pixelFormat, form.MeanColourError > 0);
        const TBytes file = Write(format, written.Image);
        EXPECT_FALSE(file.empty()) << "the writer refused the image";
        if (!file.empty()) visit(format, form, written.Image, file);
      }
    }
  }
}

// Each file reads back through its format as one image of the size, the pixel format and
// the pixels written (an Index8 image with its palette), or near them for lossy forms.
TEST(EveryFormat, WrittenFilesReadBackAsTheirImages) {
  ForEveryWrittenFile([](TImageFileFormat& format, const TStoredForm& form, const TImageData& written,
                         const TBytes& file) {
    TImageArrayOwner loaded;
    ASSERT_TRUE(LoadThroughSlots(format, file, loaded.Images));
    ASSERT_EQ(loaded.size(), 1u);
    TImageData& image = loaded[0];
    EXPECT_EQ(image.Width, written.Width);
    EXPECT_EQ(image.Height, written.Height);
    const auto pixelFormat = static_cast<TImageFormatId>(written.Format);
    const TImageFormatId expected = LoadedFormat(format, pixelFormat);
    ASSERT_EQ(PixelFormatName(image.Format), PixelFormatName(expected));
    if (form.MeanColourError > 0) {
      ExpectNear(image, written, form);
      return;
    }
    if (expected != pixelFormat) {
      ASSERT_TRUE(ConvertImageFormat(image, pixelFormat));
    }
    EXPECT_EQ(PixelBytes(image), PixelBytes(written));
    if (pixelFormat == Index8) {
      EXPECT_EQ(std::memcmp(image.Palette, written.Palette, 256 * sizeof(TPalette32)), 0);
    }
  });
}

// ---- Damaged files ------------------------------------------------------------------------

// Cuts at every length up to here, then at about CutsAfterwards lengths spread over the rest.
constexpr size_t EveryCutUpTo = 256;
constexpr size_t CutsAfterwards = 64;
// The leading bytes, where the headers are, each set to every one of DamageValues.
constexpr size_t HeaderBytes = 64;
constexpr uint8_t DamageValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
// Further copies with one to three bytes anywhere replaced by noise.
constexpr int NoisyCopies = 64;


// Loads damaged bytes as the core does: an image, a refusal or one of the library's
// errors, and nothing else.
void ExpectSurvives(TImageFileFormat& format, const TBytes& bytes) {
  TImageArrayOwner loaded;
  try {
    const TLoadMemoryScope scope;
    if (LoadThroughSlots(format, bytes, loaded.Images)) {
      EXPECT_TRUE(AreImagesValid(loaded.Images));
    }
  } catch (const EError&) {
    // A damaged file may raise: a chunk, decoding, zlib or libjpeg error, or the cap.
  }
}

// Every reader on the files of the loop above cut short and damaged, detection included:
// it must leave the position where it was. The sanitizer build sees any stray access and
// any leak.
TEST(EveryFormat, ReadersSurviveTheirFilesCutShortAndDamaged) {
  // The files hold a few kilobytes at most: a small cap keeps the sizes damaged headers
  // claim quick to allocate.
  const imaging::testing::TLoadCapScope cap(int64_t(1) << 20);
  uint32_t noise = 20240611;
  ForEveryWrittenFile([&noise](TImageFileFormat& format, const TStoredForm&, const TImageData&, const TBytes& file) {
    const size_t rest = file.size() - std::min(file.size(), EveryCutUpTo);
    const size_t stride = std::max<size_t>(1, rest / CutsAfterwards);
    for (size_t length = 0; length < file.size(); length += length < EveryCutUpTo ? 1 : stride)
      ExpectSurvives(format, TBytes(file.begin(), file.begin() + ptrdiff_t(length)));
    for (size_t offset = 0; offset < std::min(file.size(), HeaderBytes); ++offset) {
      for (const uint8_t value : DamageValues) {
        if (file[offset] == value) continue;
        TBytes damaged = file;
        damaged[offset] = value;
        ExpectSurvives(format, damaged);
      }
    }
    for (int copy = 0; copy < NoisyCopies; ++copy) {
      TBytes damaged = file;
      for (uint32_t bytes = 1 + NextNoise(noise) % 3; bytes > 0; --bytes)
        damaged[NextNoise(noise) % damaged.size()] = uint8_t(NextNoise(noise));
      ExpectSurvives(format, damaged);
    }
  });
}

}  // namespace
}  // namespace imaging::testing
