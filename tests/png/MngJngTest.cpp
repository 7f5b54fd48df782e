// The MNG and JNG formats: embedded images of MNG files in file order, JNG colour data
// with PNG- or JPEG-coded alpha, and the files both writers produce, checked against
// decodings by ImageMagick and Pillow and read back through the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "PngTestSupport.h"
#include "JngCodec.h"

using namespace imaging;
using namespace imaging::testing;

namespace {

// A missing fixture is reported here and yields no bytes. The check cannot be a fatal assertion,
// because those need a function that returns void.
TBytes ReadMngJngFixture(const std::string& name) {
  std::ifstream file(std::string(VELORN_TEST_DATA_DIR "/mngjng/") + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << "missing fixture " << name;
  return TBytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Hands out the registered format object itself, so fields and options seen through the reference
// are the ones the library works with. The cast gives null both for an unknown extension and for
// one registered to another class.
template <typename TFormat>
TFormat& RegisteredFormat(const char* extension) {
  auto* format = dynamic_cast<TFormat*>(FindFormatByExtension(extension));
  EXPECT_NE(format, nullptr);
  return *format;
}

TMNGFileFormat& MngFormat() { return RegisteredFormat<TMNGFileFormat>("mng"); }
TJNGFileFormat& JngFormat() { return RegisteredFormat<TJNGFileFormat>("jng"); }

// Runs a reader on bytes in memory; the images belong to the caller.
bool ReadAll(TImageFileFormat& format, const TBytes& file, TDynImageDataArray& images) {
  // Declared before the stream and therefore destroyed after it, so it is in place for the
  // stream's whole life.
  TStreamRoutines routines;
  TMemoryStream stream(file.data(), static_cast<int32_t>(file.size()));
  return format.ReadImages(&stream, images, false);
}

// Runs a writer the way the core's save does: options validated, all images chosen.
bool WriteAll(TImageFileFormat& format, const TDynImageDataArray& images, TBytes& file) {
  TStreamRoutines routines;
  TMemoryStream stream;
  format.ValidateOptions();
  format.SaveFirst = 0;
  // The last index is inclusive. Both fields live in the shared format object, so they are set
  // anew on each call instead of keeping the range of an earlier save.
  format.SaveLast = static_cast<int32_t>(images.size()) - 1;
  const bool ok = format.WriteImages(&stream, images, 0);
  // Taken whether or not the writer succeeded, which lets a test check that a failed save left no
  // bytes behind.
  file = StreamBytes(stream);
  return ok;
}

// The image as RGBA bytes, the order of the reference files.
TBytes RgbaOf(const TImageData& image) {
  TImageData copy;
  EXPECT_TRUE(DuplicateImage(image, copy));
  EXPECT_TRUE(ConvertImageFormat(copy, A8R8G8B8));
  const auto* bgra = static_cast<const uint8_t*>(copy.Pixels);
  TBytes rgba(static_cast<size_t>(copy.Width) * static_cast<size_t>(copy.Height) * 4);
  // Only blue and red change places; green and alpha keep their positions within the four bytes.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = bgra[i + 2];
    rgba[i + 1] = bgra[i + 1];
    rgba[i + 2] = bgra[i];
    rgba[i + 3] = bgra[i + 3];
  }
  ReleaseImage(copy);
  return rgba;
}

// Colour samples within the tolerance, alpha within its own.
void ExpectRgbaNear(const TBytes& got, const TBytes& want, int tolerance, const std::string& what,
                    int alphaTolerance = 0) {
  ASSERT_EQ(got.size(), want.size()) << what;
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const int difference = std::abs(int(got[i]) - int(want[i]));
    if (i % 4 == 3)
      ASSERT_LE(difference, alphaTolerance) << what << ": alpha of pixel " << i / 4;
    else
      worst = std::max(worst, difference);
  }
  EXPECT_LE(worst, tolerance) << what;
}

// Returns an image the caller must release; the tests hand it to an owner at once.
TImageData GradientImage(int32_t width, int32_t height, TImageFormatId format) {
  TImageData image;
  EXPECT_TRUE(CreateImage(width, height, A8R8G8B8, image));
  auto* bgra = static_cast<uint8_t*>(image.Pixels);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* pixel = bgra + 4 * (size_t(y) * size_t(width) + size_t(x));
      // The colours change slowly and do not wrap at the sizes used here, at most 19 * 8 = 152
      // across and 29 * 8 = 232 down, so JPEG coding stays close to them.
      pixel[0] = uint8_t(x * 8);
      pixel[1] = uint8_t(y * 8);
      pixel[2] = uint8_t(128 + x * 2 - y);
      // Alpha jumps from pixel to pixel and wraps: at x = 9, y = 0 it is 261 % 256 = 5, right
      // after 232. Misplaced alpha samples therefore show up clearly.
      pixel[3] = uint8_t((x * 29 + y * 17) % 256);
    }
  EXPECT_TRUE(ConvertImageFormat(image, format));
  return image;
}

std::vector<std::string> TypesOf(const std::vector<TParsedChunk>& chunks) {
  std::vector<std::string> types;
  for (const TParsedChunk& chunk : chunks) types.push_back(chunk.Type);
  return types;
}

// Finds the first start-of-frame marker after the two-byte start of the image: FF C0 is baseline
// and FF C2 is progressive. The frame header comes before the compressed samples, so the search
// ends before reaching them.
bool IsProgressiveJpeg(const TBytes& jpeg) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return jpeg[i + 1] == 0xC2;
  ADD_FAILURE() << "no start-of-frame marker";
  return false;
}

TEST(MngJngFormat, FieldsOptionsAndSignatures) {
  TMNGFileFormat& mng = MngFormat();
  TJNGFileFormat& jng = JngFormat();
  EXPECT_EQ(mng.DisplayName, "Multiple Network Graphics");
  EXPECT_EQ(jng.DisplayName, "JPEG Network Graphics");
  EXPECT_TRUE(mng.MultiImage);
  EXPECT_FALSE(jng.MultiImage);
  EXPECT_EQ(mng.LossyCompression, 0);
  EXPECT_EQ(jng.LossyCompression, 1);
  // The formats offered for saving while LossyCompression is 1, as checked just above: gray or
  // colour, each with or without alpha, at 8 bits per channel.
  TImageFormatSet lossy;
  lossy.set(Gray8).set(A8Gray8).set(R8G8B8).set(A8R8G8B8);
  EXPECT_EQ(jng.SupportedPixelFormats(), lossy);

  struct TBinding {
    int32_t Id;
    int32_t* Cell;
  };
  // Pairs each option number with the address of the field it should drive, so an option bound to
  // the wrong field of either format fails under its own number.
  const TBinding bindings[] = {{OptionMNGLossyCompression, &mng.LossyCompression},
                               {OptionMNGLossyAlpha, &mng.LossyAlpha},
                               {OptionMNGPreFilter, &mng.PreFilter},
                               {OptionMNGCompressLevel, &mng.CompressLevel},
                               {OptionMNGQuality, &mng.Quality},
                               {OptionMNGProgressive, &mng.Progressive},
                               {OptionJNGLossyAlpha, &jng.LossyAlpha},
                               {OptionJNGPreFilter, &jng.PreFilter},
                               {OptionJNGCompressLevel, &jng.CompressLevel},
                               {OptionJNGQuality, &jng.Quality},
                               {OptionJNGProgressive, &jng.Progressive}};
  for (const TBinding& binding : bindings) {
    // Must be a named local: a temporary would already be gone when the field is read. The value 3
    // comes back even for options used as 0 or 1 elsewhere, so the binding passes the number on as
    // it is.
    const TOptionValue value(binding.Id, 3);
    EXPECT_EQ(*binding.Cell, 3) << "option " << binding.Id;
  }

  const TBytes mngFile = ReadMngJngFixture("empty.mng");
  const TBytes jngFile = ReadMngJngFixture("im-opaque.jng");
  TStreamRoutines routines;
  TMemoryStream mngStream(mngFile.data(), static_cast<int32_t>(mngFile.size()));
  TMemoryStream jngStream(jngFile.data(), static_cast<int32_t>(jngFile.size()));
  // The same stream is offered to several formats in a row, so each detection has to put the
  // position back. Otherwise the next one would start behind the signature and miss its own file.
  EXPECT_TRUE(mng.DetectFormat(&mngStream));
  EXPECT_FALSE(jng.DetectFormat(&mngStream));
  EXPECT_TRUE(jng.DetectFormat(&jngStream));
  EXPECT_FALSE(mng.DetectFormat(&jngStream));
  EXPECT_FALSE(PngFormat().DetectFormat(&jngStream));
  EXPECT_EQ(jngStream.GetPosition(), 0);
}

TEST(MngJngFormat, MngLoadsItsEmbeddedImagesInFileOrder) {
  TImageArrayOwner loaded;
  ASSERT_TRUE(ReadAll(MngFormat(), ReadMngJngFixture("im-three.mng"), loaded.Images));
  ASSERT_EQ(loaded.Images.size(), 3u);
  // Width and height differ from image to image, so a wrong order would already fail here, before
  // the pixels are compared.
  const int32_t sizes[3][2] = {{12, 8}, {6, 10}, {9, 9}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded.Images[i].Width, sizes[i][0]);
    EXPECT_EQ(loaded.Images[i].Height, sizes[i][1]);
    EXPECT_EQ(RgbaOf(loaded.Images[i]), ReadMngJngFixture("im-three-" + std::to_string(i) + ".rgba")) << i;
  }
}

TEST(MngJngFormat, MngSkipsControlChunksAndLendsTheGlobalPalette) {
  TImageArrayOwner loaded;
  ASSERT_TRUE(ReadAll(MngFormat(), ReadMngJngFixture("control.mng"), loaded.Images));
  ASSERT_EQ(loaded.Images.size(), 2u);
  const TImageData& gray = loaded.Images[0];
  ASSERT_EQ(gray.Format, Gray8);
  ASSERT_EQ(gray.Width, 3);
  ASSERT_EQ(gray.Height, 2);
  // The expected values follow 40 * x + y, so a transposed or shifted image would not match.
  const auto* values = static_cast<const uint8_t*>(gray.Pixels);
  EXPECT_EQ(TBytes(values, values + 6), (TBytes{0, 40, 80, 1, 41, 81}));

  const TImageData& indexed = loaded.Images[1];
  ASSERT_EQ(indexed.Format, Index8);
  ASSERT_EQ(indexed.Width, 5);
  ASSERT_EQ(indexed.Height, 4);
  const auto* indices = static_cast<const uint8_t*>(indexed.Pixels);
  // Column 2 of row 1, which is element 7 in rows of 5 pixels.
  EXPECT_EQ(indices[1 * 5 + 2], 3);
  ASSERT_NE(indexed.Palette, nullptr);
  // The entries are sampled for colour and for transparency: entry 1 is half transparent, entry 2
  // fully transparent and entry 3 opaque. The alpha values must arrive together with the colours.
  EXPECT_EQ(indexed.Palette[0].R, 255);
  EXPECT_EQ(indexed.Palette[1].A, 128);
  EXPECT_EQ(indexed.Palette[2].A, 0);
  EXPECT_EQ(indexed.Palette[3].B, 30);
  EXPECT_EQ(indexed.Palette[3].A, 255);
}

TEST(MngJngFormat, MngWithoutImagesIsOneBlankFrame) {
  TImageArrayOwner loaded;
  ASSERT_TRUE(ReadAll(MngFormat(), ReadMngJngFixture("empty.mng"), loaded.Images));
  ASSERT_EQ(loaded.Images.size(), 1u);
  const TImageData& blank = loaded.Images[0];
  EXPECT_EQ(blank.Format, A8R8G8B8);
  EXPECT_EQ(blank.Width, 7);
  EXPECT_EQ(blank.Height, 5);
  const auto* bytes = static_cast<const uint8_t*>(blank.Pixels);
  // In A8R8G8B8 all-zero bytes mean transparent black, so the blank frame has no visible content.
  // Its 7x5 size must come from the file header, as there is no image to take it from.
  EXPECT_TRUE(std::all_of(bytes, bytes + blank.Size, [](uint8_t b) { return b == 0; }));

  // A frame size whose buffer would pass 2 GiB makes no image.
  TBytes huge = TChunkFile(MNGSignature).Chunk("MHDR", TBytes{0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                   .Chunk("MEND", {})
                   .Bytes();
  TImageArrayOwner refused;
  // Unlike the file above, this one reports failure, and the array stays empty instead of holding
  // a record without pixels.
  EXPECT_FALSE(ReadAll(MngFormat(), huge, refused.Images));
  EXPECT_TRUE(refused.Images.empty());
}

// JNG files as other programs decode them. Colour goes through the same libjpeg, so it
// matches exactly, and so does PNG-coded alpha; gray JPEG data (the JPEG-coded alpha)
// is dithered by the JPEG reader, up to one level away.
TEST(MngJngFormat, JngLoadsLikeOtherDecoders) {
  struct TCase {
    const char* Name;
    TImageFormatId Format;
    int AlphaTolerance;
  };
  // Four of the files come back as R8G8B8 or A8R8G8B8 with exact alpha expected, as does alpha1;
  // small-alpha is the one case that is allowed a difference of one level. Where the result has no
  // alpha channel, the alpha compared is the one added by the conversion in RgbaOf.
  const TCase cases[] = {
      {"im-opaque", R8G8B8, 0},     {"im-alpha", A8R8G8B8, 0},      {"alpha1", A8R8G8B8, 0},
      {"small-alpha", A8R8G8B8, 1}, {"color10-alpha", R8G8B8, 0}, {"depth20", R8G8B8, 0},
  };
  for (const TCase& test : cases) {
    TImageArrayOwner loaded;
    ASSERT_TRUE(ReadAll(JngFormat(), ReadMngJngFixture(std::string(test.Name) + ".jng"), loaded.Images))
        << test.Name;
    ASSERT_EQ(loaded.Images.size(), 1u);
    EXPECT_EQ(loaded.Images[0].Format, test.Format) << test.Name;
    ExpectRgbaNear(RgbaOf(loaded.Images[0]), ReadMngJngFixture(std::string(test.Name) + ".rgba"), 0, test.Name,
                   test.AlphaTolerance);
  }
}

TEST(MngJngFormat, TwelveBitJngIsBlankAndBrokenJpegRaises) {
  TImageArrayOwner loaded;
  ASSERT_TRUE(ReadAll(JngFormat(), ReadMngJngFixture("depth12.jng"), loaded.Images));
  // An unsupported sample depth is not an error: the load succeeds and gives a zero-filled image
  // of the size stated in the header.
  const TImageData& blank = loaded.Images.at(0);
  EXPECT_EQ(blank.Format, R8G8B8);
  EXPECT_EQ(blank.Width, 5);
  EXPECT_EQ(blank.Height, 3);
  const auto* bytes = static_cast<const uint8_t*>(blank.Pixels);
  EXPECT_TRUE(std::all_of(bytes, bytes + blank.Size, [](uint8_t b) { return b == 0; }));

  // The same garbage at sample depth 8 reaches libjpeg, whose failure propagates; the
  // loader is left empty for the next file.
  TBytes broken = ReadMngJngFixture("depth12.jng");
  // Skips the 8 signature bytes and the chunk's length and type, another 8, to reach byte 9 of the
  // JHDR data, the colour sample depth.
  broken[8 + 8 + 9] = 8;
  TImageArrayOwner none;
  EXPECT_THROW(ReadAll(JngFormat(), broken, none.Images), EImagingError);
  // The loader is shared between loads, so frames left behind by the exception would turn up in
  // the next file that is read.
  EXPECT_TRUE(NGFileLoader().Frames.empty());
}

// An alpha plane that does not decode (no PNG image data of 3-bit gray) has no bytes to
// give: the image gets its alpha channel and stays opaque.
TEST(MngJngFormat, JngWithAnUndecodableAlphaPlaneStaysOpaque) {
  TBytes file = ReadMngJngFixture("alpha1.jng");
  // Byte 12 of the JHDR data is the alpha sample depth. PNG gray images have 1, 2, 4, 8 or 16
  // bits, so 3 cannot be decoded. The chunk's checksum is left as it was, and the load is still
  // expected to succeed.
  file[8 + 8 + 12] = 3;
  TImageArrayOwner loaded;
  ASSERT_TRUE(ReadAll(JngFormat(), file, loaded.Images));
  const TImageData& image = loaded.Images.at(0);
  ASSERT_EQ(image.Format, A8R8G8B8);
  const TBytes rgba = RgbaOf(image);
  // Starts at the first alpha byte and steps by whole pixels, so the colours are not judged here.
  for (size_t i = 3; i < rgba.size(); i += 4) ASSERT_EQ(rgba[i], 255) << "pixel " << i / 4;
}

// The three images of different sizes, saved every way the options allow.
TEST(MngJngFormat, MngSavesThreeImagesUnderOneHeader) {
  struct TCase {
    const char* What;
    int32_t Lossy, LossyAlpha, Progressive;
  };
  const TCase cases[] = {{"lossless", 0, 0, 0}, {"lossy", 1, 0, 0}, {"lossy alpha", 1, 1, 0}, {"progressive", 1, 1, 1}};
  TImageArrayOwner source;
  // One image with colour and alpha, one with colour alone and one gray with alpha, so that a
  // single file contains frames with and without an alpha plane.
  source.Images = {GradientImage(10, 10, A8R8G8B8), GradientImage(20, 5, R8G8B8), GradientImage(5, 30, A8Gray8)};
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.What);
    // The three options are named locals of the loop body, so they stay in effect through the
    // write and the reading back.
    const TOptionValue lossy(OptionMNGLossyCompression, test.Lossy);
    const TOptionValue lossyAlpha(OptionMNGLossyAlpha, test.LossyAlpha);
    const TOptionValue progressive(OptionMNGProgressive, test.Progressive);
    TBytes file;
    ASSERT_TRUE(WriteAll(MngFormat(), source.Images, file));
    ASSERT_EQ(TBytes(file.begin(), file.begin() + 8), TBytes(MNGSignature, MNGSignature + 8));
    const std::vector<TParsedChunk> chunks = ParseChunks(file);
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(chunks[0].Type, "MHDR");
    const TBytes& mhdr = chunks[0].Data;
    ASSERT_EQ(mhdr.size(), 28u);
    // The header frame must hold all the images, so width and height are separate maxima: 20 from
    // the second image and 30 from the third, a size none of them has. The 3 is the number of
    // images.
    const uint32_t expected[7] = {20, 30, 0, 0, 3, 0, 473};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(BigEndian32(&mhdr[size_t(4 * i)]), expected[i]) << "MHDR field " << i;

    // The lossy alpha option decides how the alpha plane is coded: JDAA holds JPEG data and IDAT
    // holds PNG data. The middle image has no alpha and so no such chunk, which makes its group
    // one chunk shorter.
    const std::string alpha = test.LossyAlpha ? "JDAA" : "IDAT";
    const std::vector<std::string> want =
        test.Lossy ? std::vector<std::string>{"MHDR", "JHDR", "JDAT", alpha,  "IEND", "JHDR", "JDAT",
                                              "IEND", "JHDR", "JDAT", alpha,  "IEND", "MEND"}
                   : std::vector<std::string>{"MHDR", "IHDR", "IDAT", "IEND", "IHDR", "IDAT", "IEND",
                                              "IHDR", "IDAT", "IEND", "MEND"};
    EXPECT_EQ(TypesOf(chunks), want);
    if (test.Lossy) {
      // The Progressive option applies to the colour data only. The JPEG-coded alpha in chunk 3
      // stays non-progressive even when the option is on.
      EXPECT_EQ(IsProgressiveJpeg(chunks[2].Data), test.Progressive != 0);
      if (test.LossyAlpha) {
        EXPECT_FALSE(IsProgressiveJpeg(chunks[3].Data));
      }
      EXPECT_EQ(chunks[1].Data[8], 14);   // A8R8G8B8: colour with alpha
      EXPECT_EQ(chunks[5].Data[8], 10);   // R8G8B8
      EXPECT_EQ(chunks[8].Data[8], 12);   // A8Gray8
      // Byte 11 of the JHDR data is the interlace method of the colour data: 8 for progressive, 0
      // for sequential.
      EXPECT_EQ(chunks[8].Data[11], test.Progressive ? 8 : 0);
    }

    TImageArrayOwner back;
    ASSERT_TRUE(ReadAll(MngFormat(), file, back.Images));
    ASSERT_EQ(back.Images.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(back.Images[i].Width, source.Images[i].Width);
      EXPECT_EQ(back.Images[i].Height, source.Images[i].Height);
      // With JPEG-coded alpha only the sizes are compared, since ExpectRgbaNear wants exact alpha
      // here and the jumping alpha pattern does not survive JPEG coding unchanged.
      if (!test.LossyAlpha) {
        const TBytes got = RgbaOf(back.Images[i]);
        const TBytes original = RgbaOf(source.Images[i]);
        // Lossless saving has to return every byte. The lossy limit of 40 covers colour only, so
        // alpha stored as PNG data must still match exactly.
        ExpectRgbaNear(got, original, test.Lossy ? 40 : 0, std::string(test.What) + " image " + std::to_string(i));
      }
    }
  }
}

TEST(MngJngFormat, MngSaveWithAnUnstorableImageWritesNothing) {
  TImageArrayOwner source;
  // The good image comes first on purpose of the check: the file must stay empty, signature
  // included, so all images have to be accepted before the first byte is written.
  source.Images = {GradientImage(4, 4, R8G8B8), TImageData{}};
  TBytes file;
  EXPECT_FALSE(WriteAll(MngFormat(), source.Images, file));
  EXPECT_TRUE(file.empty());
  // The saver is shared too, and the frame made for the first image must not remain to be written
  // with the next file.
  EXPECT_TRUE(NGFileSaver().Frames.empty());
}

TEST(MngJngFormat, JngSavesColourAndAlphaPlanes) {
  TImageOwner source;
  source.Image = GradientImage(9, 6, A8R8G8B8);
  const auto* bgra = static_cast<const uint8_t*>(source.Image.Pixels);
  for (const int32_t lossyAlpha : {0, 1}) {
    SCOPED_TRACE(lossyAlpha);
    const TOptionValue option(OptionJNGLossyAlpha, lossyAlpha);
    TBytes file;
    ASSERT_TRUE(WriteAll(JngFormat(), {source.Image}, file));
    const std::vector<TParsedChunk> chunks = ParseChunks(file);
    EXPECT_EQ(TypesOf(chunks), (std::vector<std::string>{"JHDR", "JDAT", lossyAlpha ? "JDAA" : "IDAT", "IEND"}));
    const TBytes& jhdr = chunks.at(0).Data;
    EXPECT_EQ(BigEndian32(&jhdr[0]), 9u);
    EXPECT_EQ(BigEndian32(&jhdr[4]), 6u);
    // After the size come colour type 14, colour depth 8, JPEG compression 8 and no interlacing,
    // then alpha depth 8 and the alpha compression: 8 for JPEG, 0 for PNG deflate. The last two
    // are the alpha filter and interlace methods.
    EXPECT_EQ(TBytes(jhdr.begin() + 8, jhdr.end()), (TBytes{14, 8, 8, 0, 8, uint8_t(lossyAlpha ? 8 : 0), 0, 0}));
    if (!lossyAlpha) {
      // Gray 8-bit rows, filter type 0 on each at the default PreFilter, holding the alpha.
      const TBytes rows = ZlibInflate(chunks[2].Data, 6 * 10);
      ASSERT_EQ(rows.size(), 60u);
      for (size_t y = 0; y < 6; ++y) {
        EXPECT_EQ(rows[y * 10], 0);
        // Filter type 0 stores samples unchanged, so they can be compared directly with every
        // fourth byte of the source, starting at byte 3.
        for (size_t x = 0; x < 9; ++x) EXPECT_EQ(rows[y * 10 + 1 + x], bgra[4 * (y * 9 + x) + 3]);
      }
    }
    TImageArrayOwner back;
    ASSERT_TRUE(ReadAll(JngFormat(), file, back.Images));
    ASSERT_EQ(back.Images.at(0).Format, A8R8G8B8);
    const auto* loaded = static_cast<const uint8_t*>(back.Images[0].Pixels);
    int worst = 0;
    for (size_t i = 0; i < 9 * 6 * 4; ++i) {
      const int difference = std::abs(int(loaded[i]) - int(bgra[i]));
      // PNG-coded alpha must come back exactly. JPEG-coded alpha is counted with the colours and
      // shares their limit of 40.
      if (i % 4 == 3 && !lossyAlpha)
        EXPECT_EQ(difference, 0);
      else
        worst = std::max(worst, difference);
    }
    EXPECT_LE(worst, 40);
  }
}

}  // namespace
