// DDS files of current tools: BC4/BC5 of nvcompress and random BC6H/BC7 blocks of every mode
// against Pillow's decodings, the DXGI formats mapped to pixel formats (one header each),
// DX10 cube maps, volumes and arrays, and DX10 headers that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include "ChannelArithmetic.h"
#include "DdsDx10.h"
#include "ImagingDds.h"
#include "TestFileFormat.h"
#include "TestFiles.h"
#include "TestImages.h"

namespace imaging {
namespace {

using testing::ReadWholeFile;
using testing::TBytes;

// The cast to std::string lets the macro's text be joined with +, and the closing slash lets the
// tests append a bare file name.
const std::string DataDir = std::string(VELORN_TEST_DATA_DIR) + "/dds/";

TDDSFileFormat& Dds() { return testing::RegisteredFormat<TDDSFileFormat>(); }

// ---- Files made in the test ---------------------------------------------------------------

struct TDx10File {
  // The defaults describe one 4 x 4 surface of 64 bytes, so a test sets just the fields it is
  // about.
  int32_t Width = 4, Height = 4;
  // Zero also leaves the matching flag out of the header, so such a file states no mip count or no
  // depth.
  uint32_t Mips = 0, Depth = 0;
  // Format 87 loads as A8R8G8B8 with its bytes unchanged, which lets a test compare Data directly
  // with the loaded pixels.
  uint32_t Dxgi = 87;
  uint32_t Dimension = dds::DimensionTexture2D;
  uint32_t MiscFlag = 0;
  uint32_t ArraySize = 1;
  // The surfaces, written after both headers. Their length is not checked against the sizes and
  // counts above, so a test can make a file that is too short or too long on purpose.
  TBytes Data;

  // Lays out the 128-byte DDS header, the 20-byte DX10 header and then Data, so the first surface
  // begins at byte 148.
  [[nodiscard]] TBytes Bytes() const {
    TDDSFileHeader header{};
    header.Magic = dds::Magic;
    header.HeaderSize = dds::HeaderSize;
    header.Flags = dds::HeaderSaved | (Mips != 0 ? dds::HeaderMipMapCount : 0) | (Depth != 0 ? dds::HeaderDepth : 0);
    header.Width = uint32_t(Width);
    header.Height = uint32_t(Height);
    header.Depth = Depth;
    header.MipMapCount = Mips;
    header.PixelFormat.Size = dds::PixelFormatSize;
    header.PixelFormat.Flags = dds::PixelFourCC;
    header.PixelFormat.FourCC = dds::FourCCDX10;
    header.Caps1 = dds::Caps1Texture;
    const TDDSHeaderDX10 dx10{Dxgi, Dimension, MiscFlag, ArraySize, 0};
    TBytes bytes(sizeof header + sizeof dx10 + Data.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, &dx10, sizeof dx10);
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (!Data.empty()) std::memcpy(bytes.data() + sizeof header + sizeof dx10, Data.data(), Data.size());
    return bytes;
  }
};

// Byte i is i * 7 + seed * 31 + 1 modulo 256: seed 3 gives 94, 101, 108 and so on. As 7 is odd,
// the values repeat only after 256 bytes, so a shifted or swapped surface shows up in a
// comparison.
TBytes Pattern(size_t count, uint8_t seed) {
  TBytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 7 + seed * 31 + 1);
  return bytes;
}

// Joins the pixels in array order, so one comparison covers both order and content. It does not
// show where one image ends, so sizes have to be checked separately.
TBytes AllPixelBytes(const TDynImageDataArray& images) {
  TBytes all;
  for (const TImageData& image : images) {
    const TBytes bytes = testing::PixelBytes(image);
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all;
}

// GoogleTest builds a new fixture for each test, so tests do not share a scratch directory. Within
// a test every load goes through the same file name, and the file on disk is the one loaded last.
class DdsDx10Test : public ::testing::Test {
 protected:
  /// Loads bytes as a file: true when loaded, false when refused without an error.
  bool LoadBytes(const TBytes& bytes, TImageArrayOwner& images) {
    const std::string path = scratch_.File("file.dds");
    testing::WriteWholeFile(path, bytes);
    // The last argument is false so that the whole chain is loaded and not just the first surface.
    return Dds().LoadFileImages(path, images.Images, false);
  }
  /// The message of the error a load of bytes raises, or "(no error)".
  std::string LoadError(const TBytes& bytes) {
    // The result of LoadBytes is dropped here, so a file refused without an error also gives "(no
    // error)". A test that must tell this from success has to call LoadBytes itself.
    TImageArrayOwner images;
    return testing::ImagingErrorOf([&] { LoadBytes(bytes, images); });
  }

  testing::TScratchDirectory scratch_;
};

// ---- Against Pillow -----------------------------------------------------------------------

struct TLevel {
  int32_t Width, Height;
};

// Reads pairs of width and height until one fails to parse. A missing file gives an empty list,
// which the callers notice when they compare its length with the number of images.
std::vector<TLevel> ReadLevels(const std::string& path) {
  std::vector<TLevel> levels;
  std::ifstream file(path);
  TLevel level{};
  while (file >> level.Width >> level.Height) levels.push_back(level);
  return levels;
}

/// The four channels of a pixel of a loaded image as R, G, B, A on the 0..255 scale; half
/// floats are clamped to 0..1 as Pillow's 8-bit decoding clamps them.
std::array<double, 4> ChannelsAt(const TImageData& image, int32_t x, int32_t y) {
  const auto* pixels = static_cast<const uint8_t*>(image.Pixels);
  // Rows are taken as packed, with no padding: in an image 8 wide, pixel (1, 2) has index 17.
  const size_t at = size_t(y) * size_t(image.Width) + size_t(x);
  switch (image.Format) {
    case Gray8:
      return {double(pixels[at]), double(pixels[at]), double(pixels[at]), 255};
    case R8G8B8:
      // Blue is stored first, so red is at offset 2 of the pixel: for pixel 1 red is byte 5 and
      // blue is byte 3.
      return {double(pixels[3 * at + 2]), double(pixels[3 * at + 1]), double(pixels[3 * at]), 255};
    case A8R8G8B8:
      return {double(pixels[4 * at + 2]), double(pixels[4 * at + 1]), double(pixels[4 * at]), double(pixels[4 * at + 3])};
    case A16R16G16B16F: {
      std::array<double, 4> channels{};
      // The colours are stored blue first and alpha last, so channels 0, 1, 2 and 3 come from
      // halves 2, 1, 0 and 3. Red is therefore bytes 4 and 5 of the 8-byte pixel.
      for (size_t c = 0; c < 4; ++c) {
        uint16_t half = 0;
        std::memcpy(&half, pixels + 8 * at + 2 * (c == 3 ? 3 : 2 - c), 2);
        // The scaled value is not rounded, so it can differ by a fraction from an 8-bit reference
        // even where both decoders agree. The BC6H cases allow a difference of 1 for this too.
        channels[c] = std::clamp(double(HalfToFloat(half)), 0.0, 1.0) * 255;
      }
      return channels;
    }
    default:
      // ADD_FAILURE marks the test as failed but does not leave the function, so a value still has
      // to be returned.
      ADD_FAILURE() << "no channels for " << PixelFormatName(image.Format);
      return {};
  }
}

TEST_F(DdsDx10Test, NewerBlockFormatsDecodeAsPillowDecodesThem) {
  struct Case {
    // The common stem of three files: the .dds to load, the .levels with the size of each image,
    // and the .rgba with the reference pixels.
    const char* name;
    TImageFormatId format;
    int32_t mips;
    int channels;      // how many of R, G, B, A are compared
    // The largest difference allowed in a compared channel. Pillow truncates the entries
    // that BC4 and BC5 interpolate, which the format defines as exact fractions (rounded
    // here to nearest), and BC6H to 8 bits; the signed files' references are the format's
    // own decoding (see make-dx10-fixtures.py).
    double tolerance;
  };
  const Case cases[] = {
      {"nv-bc4-mips", Gray8, 6, 1, 1},        {"dx10-bc4-mips", Gray8, 6, 1, 1},
      {"nv-bc5-mips", R8G8B8, 6, 3, 1},       {"dx10-bc5-mips", R8G8B8, 6, 3, 1},
      {"bc5-signed", R8G8B8, 1, 3, 0},        {"dx10-bc4-signed", Gray8, 1, 1, 0},
      {"bc7-modes", A8R8G8B8, 1, 4, 0},       {"bc6h-unsigned", A16R16G16B16F, 1, 4, 1},
      {"bc6h-signed", A16R16G16B16F, 1, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TImageArrayOwner images;
    ASSERT_TRUE(Dds().LoadFileImages(DataDir + c.name + ".dds", images.Images, false));
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedMipMapCount), c.mips);
    const std::vector<TLevel> levels = ReadLevels(DataDir + c.name + ".levels");
    const TBytes reference = ReadWholeFile(DataDir + c.name + ".rgba");
    // An ASSERT leaves the whole test, so later cases are not run. It is needed here because the
    // loop indexes levels by image number.
    ASSERT_EQ(images.size(), levels.size());
    // Runs on through all the images, because the reference holds their pixels one after another,
    // four bytes each even where the loaded format is Gray8.
    size_t offset = 0;
    double worst = 0;
    int worstX = -1, worstY = -1, worstChannel = -1;
    for (size_t i = 0; i < images.size(); ++i) {
      const TImageData& image = images[i];
      EXPECT_EQ(image.Format, c.format);
      ASSERT_EQ(image.Width, levels[i].Width);
      ASSERT_EQ(image.Height, levels[i].Height);
      // Checked before the pixel loops, which read the reference without a bounds check of their
      // own.
      ASSERT_LE(offset + size_t(image.Width) * size_t(image.Height) * 4, reference.size());
      for (int32_t y = 0; y < image.Height; ++y)
        for (int32_t x = 0; x < image.Width; ++x, offset += 4) {
          const std::array<double, 4> ours = ChannelsAt(image, x, y);
          for (int ch = 0; ch < c.channels; ++ch) {
            const double difference = std::abs(ours[size_t(ch)] - reference[offset + size_t(ch)]);
            // Keeping just the largest difference gives one message per file instead of one per
            // pixel. The strict comparison keeps the first pixel that reached it; with no
            // difference at all the position stays at -1.
            if (difference > worst) {
              worst = difference;
              worstX = x;
              worstY = y;
              worstChannel = ch;
            }
          }
        }
    }
    // Catches a reference with pixels left over, which the bounds check inside the loop would let
    // pass.
    EXPECT_EQ(offset, reference.size());
    EXPECT_LE(worst, c.tolerance) << "at " << worstX << "," << worstY << " channel " << worstChannel;
  }
}

// ---- The DXGI table ----------------------------------------------------------------------

TEST_F(DdsDx10Test, EveryMappedDxgiFormatLoadsAsItsPixelFormat) {
  // How the stored bytes become the loaded ones. Same copies them, also for DXT blocks, which stay
  // compressed; the next three reorder or widen them; for Decoded the test checks format and size
  // but not the pixels.
  enum Bytes { Same, RedBlue, RedGreen, Alpha, Decoded };
  struct Case {
    uint32_t dxgi;
    TImageFormatId format;
    // The surface has 32 pixels, or two 4 x 4 blocks: 512 is 16 bytes a pixel, 64 is 2 bytes a
    // pixel, and a block format takes 16 or 32 bytes for blocks of 8 or 16.
    size_t storedBytes;  // of the 8 x 4 surface
    Bytes bytes;         // what becomes of them
  };
  const Case cases[] = {
      {2, A32B32G32R32F, 512, Same},    {10, A16B16G16R16F, 256, Same}, {11, A16B16G16R16, 256, Same},
      {28, A8R8G8B8, 128, RedBlue},     {29, A8R8G8B8, 128, RedBlue},   {41, R32F, 128, Same},
      {49, R8G8B8, 64, RedGreen},       {54, R16F, 64, Same},           {56, Gray16, 64, Same},
      {61, Gray8, 32, Same},            {65, A8Gray8, 32, Alpha},       {71, DXT1, 16, Same},
      {72, DXT1, 16, Same},             {74, DXT3, 32, Same},           {75, DXT3, 32, Same},
      {77, DXT5, 32, Same},             {78, DXT5, 32, Same},           {80, Gray8, 16, Decoded},
      {81, Gray8, 16, Decoded},         {83, R8G8B8, 32, Decoded},      {84, R8G8B8, 32, Decoded},
      {85, R5G6B5, 64, Same},           {86, A1R5G5B5, 64, Same},       {87, A8R8G8B8, 128, Same},
      {88, X8R8G8B8, 128, Same},        {91, A8R8G8B8, 128, Same},      {93, X8R8G8B8, 128, Same},
      {95, A16R16G16B16F, 32, Decoded}, {96, A16R16G16B16F, 32, Decoded}, {98, A8R8G8B8, 32, Decoded},
      {99, A8R8G8B8, 32, Decoded},      {115, A4R4G4B4, 64, Same},
  };
  // A row added to the table without a case here changes the count and fails the test.
  EXPECT_EQ(DxgiTable().size(), std::size(cases)) << "every row of the table has its case here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dxgi);
    TDx10File file;
    file.Width = 8;
    file.Dxgi = c.dxgi;
    file.Data = Pattern(c.storedBytes, uint8_t(c.dxgi));
    // Finite half floats, so that the bytes mean numbers.
    if (c.format == A16B16G16R16F || c.format == R16F)
      for (size_t i = 1; i < file.Data.size(); i += 2) file.Data[i] &= 0x3B;
    // One more byte than the surface: the size comes from the format, not from the file.
    TBytes bytes = file.Bytes();
    // Were the loader to take the surface size from the file's length, this extra byte would show
    // in the pixels or make the load fail.
    bytes.push_back(0xEE);
    TImageArrayOwner images;
    ASSERT_TRUE(LoadBytes(bytes, images));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].Format, c.format);
    EXPECT_EQ(images[0].Width, 8);
    EXPECT_EQ(images[0].Height, 4);
    TBytes expected;
    const TBytes& in = file.Data;
    for (size_t i = 0; i < in.size(); ++i) {
      switch (c.bytes) {
        case Same:
          expected.push_back(in[i]);
          break;
        case RedBlue:
          // Swaps bytes 0 and 2 of each group of four: stored 10, 20, 30, 40 is expected as 30,
          // 20, 10, 40.
          expected.push_back(in[i % 4 == 0 ? i + 2 : i % 4 == 2 ? i - 2 : i]);
          break;
        case RedGreen:
          // Two stored bytes become three, blue first, with blue filled by 0: red 5 and green 9
          // give 0, 9, 5. Odd positions are skipped because their byte was used with the one
          // before; the 64 bytes of this case keep i + 1 in range.
          if (i % 2 == 0) expected.insert(expected.end(), {0, in[i + 1], in[i]});
          break;
        case Alpha:
          // The stored byte is alpha, the second byte of A8Gray8, and the gray before it is 0. The
          // 32 stored bytes thus become 64.
          expected.insert(expected.end(), {0, in[i]});
          break;
        case Decoded:
          break;
      }
    }
    if (c.bytes != Decoded) {
      EXPECT_EQ(testing::PixelBytes(images[0]), expected);
    }
  }
}

TEST_F(DdsDx10Test, TheBC4AndBC5FourCCsNameTheirFormats) {
  // One file is loaded under several FourCCs, so a change in the pixels can come only from the
  // code and not from the data.
  const TBytes nv = ReadWholeFile(DataDir + "nv-bc5-mips.dds");
  TImageArrayOwner reference;
  ASSERT_TRUE(LoadBytes(nv, reference));
  const TBytes referencePixels = AllPixelBytes(reference.Images);
  struct Case {
    const char* fourCC;
    bool sameAsATI2;
  };
  // BC5U is ATI2 under another name; BC5S reads the same bytes as signed values.
  for (const Case& c : {Case{"BC5U", true}, Case{"BC5S", false}}) {
    SCOPED_TRACE(c.fourCC);
    TBytes bytes = nv;
    // Byte 84 holds the FourCC: the pixel format block begins at byte 76, with four bytes of size
    // and four of flags before it.
    std::memcpy(bytes.data() + 84, c.fourCC, 4);
    TImageArrayOwner images;
    ASSERT_TRUE(LoadBytes(bytes, images));
    EXPECT_EQ(images.size(), reference.size());
    EXPECT_EQ(images[0].Format, R8G8B8);
    // Compares two truth values, so for BC5S the test fails if the pixels come out equal to the
    // reference.
    EXPECT_EQ(AllPixelBytes(images.Images) == referencePixels, c.sameAsATI2);
  }
  TBytes bc4 = ReadWholeFile(DataDir + "nv-bc4-mips.dds");
  TImageArrayOwner ati1;
  // Loaded before the FourCC is overwritten below, as the same buffer is then patched twice.
  ASSERT_TRUE(LoadBytes(bc4, ati1));
  std::memcpy(bc4.data() + 84, "BC4U", 4);
  TImageArrayOwner bc4u;
  ASSERT_TRUE(LoadBytes(bc4, bc4u));
  EXPECT_EQ(AllPixelBytes(bc4u.Images), AllPixelBytes(ati1.Images));
  std::memcpy(bc4.data() + 84, "BC4S", 4);
  TImageArrayOwner bc4s;
  ASSERT_TRUE(LoadBytes(bc4, bc4s));
  EXPECT_EQ(bc4s[0].Format, Gray8);
  // The signed reading must change the pixels. Equal bytes would mean that BC4S was taken for the
  // unsigned format.
  EXPECT_NE(AllPixelBytes(bc4s.Images), AllPixelBytes(ati1.Images));
}

// ---- Layouts ------------------------------------------------------------------------------

TEST_F(DdsDx10Test, CubeMapsVolumesAndArraysFollowTheDx10Header) {
  struct Case {
    const char* what;
    uint32_t dimension, miscFlag, arraySize, mips, depth;
    // The counts follow from the level sizes. A 4 x 4 x 4 volume with 3 levels has 4 slices of 64
    // bytes, 2 of 16 and 1 of 4: 292 bytes in 7 images. A cube map with 2 levels has 6 faces of 64
    // + 16 bytes: 480 bytes in 12 images.
    size_t fileBytes;      // surfaces in the file
    size_t images;         // surfaces loaded
    // The first two read -1 for true and 0 for false. The loaded depth is the number of faces for
    // a cube map, the number of slices for a volume and 1 otherwise.
    int32_t cubeMap, volume, loadedDepth;
  };
  // 4 x 4 B8G8R8A8: a level of 64 bytes, its next of 16 and a 1 x 1 of 4.
  const Case cases[] = {
      {"cube map", dds::DimensionTexture2D, dds::MiscTextureCube, 1, 2, 0, 6 * 80, 12, -1, 0, 6},
      {"array of cube maps: the first", dds::DimensionTexture2D, dds::MiscTextureCube, 2, 2, 0, 12 * 80, 12, -1, 0, 6},
      {"volume", dds::DimensionTexture3D, 0, 1, 3, 4, 4 * 64 + 2 * 16 + 4, 7, 0, -1, 4},
      {"array: the first slice", dds::DimensionTexture2D, 0, 3, 2, 0, 3 * 80, 2, 0, 0, 1},
      {"array size huge", dds::DimensionTexture2D, 0, 0xFFFFFFFF, 2, 0, 80, 2, 0, 0, 1},
      {"array size 0", dds::DimensionTexture2D, 0, 0, 0, 0, 64, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDx10File file;
    file.Dimension = c.dimension;
    file.MiscFlag = c.miscFlag;
    file.ArraySize = c.arraySize;
    file.Mips = c.mips;
    file.Depth = c.depth;
    file.Data = Pattern(c.fileBytes, 3);
    TImageArrayOwner images;
    ASSERT_TRUE(LoadBytes(file.Bytes(), images));
    ASSERT_EQ(images.size(), c.images);
    const TBytes loaded = AllPixelBytes(images.Images);
    // The loaded pixels must be the beginning of the file's data. For the array of three slices
    // that is 80 of 240 bytes, so loading a slice other than the first would fail here.
    EXPECT_EQ(loaded, TBytes(file.Data.begin(), file.Data.begin() + std::ptrdiff_t(loaded.size())));
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedCubeMap), c.cubeMap);
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedVolume), c.volume);
    EXPECT_EQ(GetImagingOption(OptionDDSLoadedDepth), c.loadedDepth);
    // The last image shows how far the chain went: a single level stays 4 wide, two levels end at
    // 2, and the three levels of the volume end at 1.
    EXPECT_EQ(images[images.size() - 1].Width, c.images == 1 ? 4 : c.volume != 0 ? 1 : 2);
  }
}

TEST_F(DdsDx10Test, ACutSurfaceDecodesItsMissingBlocksFromZeros) {
  // A surface of two BC7 blocks whose file ends after the first (of mode 1, without alpha:
  // opaque): the second decodes from zeros as a block of no mode, transparent black.
  TDx10File file;
  file.Width = 8;
  file.Dxgi = 98;
  TBytes block = Pattern(16, 9);
  // The lowest set bit of a BC7 block's first byte gives its mode. The pattern's first byte is 24
  // (9 * 31 + 1 modulo 256); clearing the two low bits and setting bit 1 makes it 26, which is
  // mode 1.
  block[0] = uint8_t((block[0] & 0xFC) | 0x02);
  file.Data = block;
  TImageArrayOwner images;
  // The load has to succeed although the file holds 16 of the surface's 32 bytes.
  ASSERT_TRUE(LoadBytes(file.Bytes(), images));
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(ReadPixel32(images[0], x, y).A, 255);
    for (int32_t x = 4; x < 8; ++x) EXPECT_EQ(ReadPixel32(images[0], x, y), (TPixel32{0, 0, 0, 0}));
  }
}

// ---- Refused headers ----------------------------------------------------------------------

TEST_F(DdsDx10Test, RefusesWhatItCannotLoadWithItsReason) {
  struct Case {
    const char* what;
    uint32_t dxgi, dimension, mips, depth;
    int32_t width, height;
    const char* cause;  // the end of the error's message; null: refused without an error
  };
  const Case cases[] = {
      {"DXGI 0", 0, dds::DimensionTexture2D, 0, 0, 4, 4, "The DDS file's DXGI format 0 is not one this reader loads."},
      {"R11G11B10_FLOAT", 26, dds::DimensionTexture2D, 0, 0, 4, 4,
       "The DDS file's DXGI format 26 is not one this reader loads."},
      {"beyond the list", 0xFFFFFFFF, dds::DimensionTexture2D, 0, 0, 4, 4,
       "The DDS file's DXGI format 4294967295 is not one this reader loads."},
      {"R8G8B8A8_TYPELESS", 27, dds::DimensionTexture2D, 0, 0, 4, 4,
       "The DDS file's DXGI format 27 is typeless: it does not say what its channels hold."},
      {"BC7_TYPELESS", 97, dds::DimensionTexture2D, 0, 0, 4, 4,
       "The DDS file's DXGI format 97 is typeless: it does not say what its channels hold."},
      {"1D", 87, dds::DimensionTexture1D, 0, 0, 4, 1, "The DDS file holds a 1D texture, which this reader does not load."},
      {"buffer", 87, 1, 0, 0, 4, 4, "The DDS file's resource dimension 1 is not a 2D or 3D texture."},
      {"mip count huge", 98, dds::DimensionTexture2D, 0xFFFFFFFF, 0, 4, 4, nullptr},
      {"volume depth huge", 98, dds::DimensionTexture3D, 0, 0xFFFFFFFF, 4, 4, nullptr},
      {"volume depth 0", 98, dds::DimensionTexture3D, 0, 0, 4, 4, nullptr},
      {"size beyond the file", 95, dds::DimensionTexture2D, 0, 0, 40000, 40000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDx10File file;
    file.Dxgi = c.dxgi;
    file.Dimension = c.dimension;
    file.Mips = c.mips;
    file.Depth = c.depth;
    file.Width = c.width;
    file.Height = c.height;
    // 64 bytes fill one 4 x 4 surface of format 87. The 40000 x 40000 case would need 10000 x
    // 10000 blocks of 16 bytes, about 1.6 billion bytes.
    file.Data = Pattern(64, 1);
    const std::string error = LoadError(file.Bytes());
    if (c.cause == nullptr) {
      // Both checks are needed: the first shows that no error was raised, the second that the file
      // was refused and not loaded.
      EXPECT_EQ(error, "(no error)");
      TImageArrayOwner images;
      EXPECT_FALSE(LoadBytes(file.Bytes(), images));
    } else {
      // Just the end of the message is compared, because other text comes before the cause.
      EXPECT_TRUE(error.ends_with(std::string("Exception Message: ") + c.cause)) << error;
    }
  }
  // A DX10 header cut short by the end of the file.
  TDx10File cut;
  TBytes bytes = cut.Bytes();
  // Keeps the full 128-byte header and 10 bytes of the DX10 header, which gives the two numbers
  // the message must name.
  bytes.resize(128 + 10);
  EXPECT_TRUE(LoadError(bytes).ends_with("The DDS file ends inside its DX10 header: 10 of its 20 bytes are there."))
      << LoadError(bytes);
}

}  // namespace
}  // namespace imaging
