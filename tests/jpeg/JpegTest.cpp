// The JPEG format: its fields and options, detection, decoding against djpeg's output,
// the handle position after a load, libjpeg's errors and I/O errors inside its
// callbacks, round trips with quality and progressive settings, the coder over a
// routine table of its own, and the CMYK to RGB helper.
//
// The fixtures and their references come from tests/data/jpeg/make-fixtures.py, which
// also reads the round-trip files back with Pillow: with VELORN_JPEG_EXPORT_DIR set, the
// round-trip test writes its files there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingColors.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingIO.h>
#include "TestFiles.h"
#include "TestImages.h"
#include "TestFileFormat.h"
#include "ImagingJpeg.h"

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

using namespace imaging;
using imaging::testing::ErrorMessageOf;
using imaging::testing::ImagingErrorOf;
using imaging::testing::ReadWholeFile;
using imaging::testing::TestDataPath;
using imaging::TImageArrayOwner;
using imaging::testing::TRoutinesInForce;
using imaging::testing::TScratchDirectory;
using imaging::testing::WriteWholeFile;

namespace {

constexpr int32_t Buffer = 16384;

std::string Fixture(const std::string& name) { return TestDataPath("jpeg", name); }

std::vector<uint8_t> FixtureBytes(const std::string& name) { return ReadWholeFile(Fixture(name)); }

// A binary PGM or PPM with maxval 255 as written by djpeg and the fixture script.
struct TPnm {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Channels = 0;
  std::vector<uint8_t> Samples;
};

TPnm ReadPnm(const std::string& name) {
  const std::vector<uint8_t> bytes = FixtureBytes(name);
  TPnm pnm;
  std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 32));
  int maxValue = 0;
  int headerLength = 0;
  char kind = 0;
  if (std::sscanf(text.c_str(), "P%c %d %d %d%n", &kind, &pnm.Width, &pnm.Height, &maxValue, &headerLength) != 4)
    return pnm;
  pnm.Channels = kind == '5' ? 1 : 3;
  pnm.Samples.assign(bytes.begin() + headerLength + 1, bytes.end());
  return pnm;
}

// The image's pixels as the reference's samples: gray bytes, or red, green, blue from
// the blue-first R8G8B8 and A8R8G8B8 pixels, whose alpha must be 255.
std::vector<uint8_t> SamplesOf(const TImageData& image) {
  std::vector<uint8_t> samples;
  const auto* bytes = static_cast<const uint8_t*>(image.Pixels);
  const size_t pixels = size_t(image.Width) * size_t(image.Height);
  if (image.Format == Gray8) return {bytes, bytes + pixels};
  const size_t step = image.Format == A8R8G8B8 ? 4 : 3;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* pixel = bytes + i * step;
    samples.insert(samples.end(), {pixel[2], pixel[1], pixel[0]});
    if (step == 4 && pixel[3] != 255) return {};
  }
  return samples;
}

void ExpectMatchesReference(const TImageData& image, TImageFormatId format, const std::string& reference) {
  const TPnm expected = ReadPnm(reference);
  ASSERT_FALSE(expected.Samples.empty()) << reference;
  EXPECT_EQ(image.Format, format);
  ASSERT_EQ(image.Width, expected.Width);
  ASSERT_EQ(image.Height, expected.Height);
  EXPECT_TRUE(SamplesOf(image) == expected.Samples) << reference;
}

// Restores the JPEG options that a test sets.
struct TJpegOptionsGuard {
  ~TJpegOptionsGuard() {
    SetImagingOption(OptionJpegQuality, JpegDefaultQuality);
    SetImagingOption(OptionJpegProgressive, 0);
  }
};

// Loads JPEG bytes held in memory through the coder's own routine table, as JNG does;
// the position the handle ends at is returned too.
struct TMemoryLoad {
  bool Ok = false;
  int32_t Position = 0;
};

TMemoryLoad LoadFromMemory(std::vector<uint8_t>& bytes, TImageArrayOwner& images,
                           const TIORoutines& routines = MemoryBackend) {
  TCustomIOJpegFileFormat format;
  format.SetCustomIORoutines(routines);
  TMemoryIOBlock block{bytes.data(), 0, static_cast<int32_t>(bytes.size())};
  TMemoryLoad load;
  load.Ok = format.ReadImages(&block, images.Images, true);
  load.Position = block.Position;
  return load;
}

// The stream routines take the caller's stream in place of a name.
TIOHandle StreamHandle(TSeekableStream& stream) {
  return StreamBackend.OpenForReading(reinterpret_cast<const char*>(&stream));
}

// Offset of a marker segment (0xFF, marker) before the first scan, or npos.
size_t FindSegment(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    if (jpeg[pos + 1] == marker) return pos;
    if (jpeg[pos + 1] == 0xDA) break;
    pos += 2 + size_t(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
  }
  return std::string::npos;
}

// Puts a comment segment of `length` bytes (length field included) behind the
// start-of-image marker.
std::vector<uint8_t> WithComment(const std::vector<uint8_t>& jpeg, size_t length) {
  std::vector<uint8_t> result(jpeg.begin(), jpeg.begin() + 2);
  for (const uint8_t byte : {uint8_t(0xFF), uint8_t(0xFE), uint8_t(length >> 8), uint8_t(length)})
    result.push_back(byte);
  result.resize(result.size() + length - 2, 'c');
  result.insert(result.end(), jpeg.begin() + 2, jpeg.end());
  return result;
}

// A photo-like picture: gradients, a disc with a soft rim and a hard edge.
TImageData PhotoImage(int32_t width, int32_t height) {
  TImageData image;
  if (!CreateImage(width, height, R8G8B8, image)) return image;
  auto* pixel = static_cast<uint8_t*>(image.Pixels);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x, pixel += 3) {
      const int32_t dx = x - width / 2;
      const int32_t dy = y - height / 3;
      const int32_t disc = std::max(0, 90 - (dx * dx + dy * dy) / 12);
      pixel[0] = static_cast<uint8_t>(std::clamp(30 + x * 2 + disc, 0, 255));
      pixel[1] = static_cast<uint8_t>(std::clamp(220 - y * 2, 0, 255));
      pixel[2] = static_cast<uint8_t>(x > width * 3 / 4 ? 40 : 200 - disc);
    }
  }
  return image;
}

// Bytes that do not compress: at quality 100 the file outgrows one buffer.
TImageData NoiseImage(int32_t width, int32_t height) {
  TImageData image;
  if (!CreateImage(width, height, R8G8B8, image)) return image;
  uint32_t seed = 1;
  auto* bytes = static_cast<uint8_t*>(image.Pixels);
  for (int32_t i = 0; i < image.Size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 23);
  }
  return image;
}

double MeanAbsoluteError(const TImageData& a, const TImageData& b) {
  const auto* pa = static_cast<const uint8_t*>(a.Pixels);
  const auto* pb = static_cast<const uint8_t*>(b.Pixels);
  double sum = 0;
  for (int32_t i = 0; i < a.Size; ++i) sum += std::abs(int(pa[i]) - int(pb[i]));
  return a.Size > 0 ? sum / a.Size : 0;
}

bool SamePixels(const TImageData& a, const TImageData& b) {
  return a.Format == b.Format && a.Size == b.Size && std::memcmp(a.Pixels, b.Pixels, size_t(a.Size)) == 0;
}

// ---- Fields and options ---------------------------------------------------------------------

TJpegFileFormat* RegisteredJpeg() { return dynamic_cast<TJpegFileFormat*>(FindFormatByExtension("jpg")); }

TEST(JpegFormat, FieldsAndOptionCells) {
  TJpegFileFormat* jpeg = RegisteredJpeg();
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->DisplayName, "Joint Photographic Experts Group Image");
  EXPECT_EQ(jpeg->MaskList, (std::vector<std::string>{"*.jpg", "*.jpeg", "*.jfif", "*.jpe", "*.jif"}));
  EXPECT_EQ(jpeg->ExtensionList, (std::vector<std::string>{"jpg", "jpeg", "jfif", "jpe", "jif"}));
  EXPECT_TRUE(jpeg->LoadEnabled && jpeg->SaveEnabled);
  EXPECT_FALSE(jpeg->MultiImage);
  EXPECT_EQ(jpeg->SupportedPixelFormats(), TImageFormatSet().set(Gray8).set(R8G8B8));
  EXPECT_EQ(jpeg->Quality, 90);
  EXPECT_EQ(jpeg->Progressive, 0);

  // The registered object keeps options 10 and 11; a later instance binds nothing.
  const TJpegOptionsGuard restore;
  TCustomIOJpegFileFormat later;
  EXPECT_TRUE(SetImagingOption(OptionJpegQuality, 500));
  EXPECT_TRUE(SetImagingOption(OptionJpegProgressive, 1));
  EXPECT_EQ(jpeg->Quality, 500);
  EXPECT_EQ(jpeg->Progressive, 1);
  EXPECT_EQ(later.Quality, 90);
  EXPECT_EQ(later.Progressive, 0);

  // Only out-of-range qualities are corrected.
  for (const auto& [value, corrected] : {std::pair{0, 90}, {1, 1}, {100, 100}, {101, 90}, {-5, 90}}) {
    jpeg->Quality = value;
    jpeg->ValidateOptions();
    EXPECT_EQ(jpeg->Quality, corrected) << value;
  }
}

// ---- Detection ------------------------------------------------------------------------------

TEST(JpegFormat, DetectFormatWantsTenBytesStartingWithStartOfImage) {
  ASSERT_NE(RegisteredJpeg(), nullptr);
  TJpegFileFormat& jpeg = *RegisteredJpeg();
  const TRoutinesInForce memory(MemoryBackend);
  struct Case {
    std::vector<uint8_t> Bytes;
    bool Detected;
  };
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, true},
      {{0xFF, 0xD8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I'}, false},  // nine bytes
      {{0xFF, 0xD9, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, false},
      {{0xD8, 0xFF, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.Bytes;
    // The signature is read where the handle stands, and the handle is left there.
    bytes.insert(bytes.begin(), 3, 0x55);
    TMemoryIOBlock block{bytes.data(), 3, static_cast<int32_t>(bytes.size())};
    EXPECT_EQ(jpeg.DetectFormat(&block), c.Detected) << c.Bytes.size();
    EXPECT_EQ(block.Position, 3);
  }
  EXPECT_FALSE(jpeg.DetectFormat(nullptr));
}

// ---- Decoding -------------------------------------------------------------------------------

TEST(JpegRead, MatchesDjpeg) {
  struct Case {
    const char* Name;
    const char* Reference;
    TImageFormatId Format;
  };
  // CMYK and YCCK load as A8R8G8B8 with alpha 255; the script checks their references
  // against djpeg, which rounds the ink product where the library truncates it. A file
  // cut off inside its scan ends with the supplied end-of-image marker, and libjpeg fills
  // what is missing as djpeg's does.
  const Case cases[] = {
      {"baseline.jpg", "baseline.ppm", R8G8B8}, {"progressive.jpg", "progressive.ppm", R8G8B8},
      {"gray.jpg", "gray.pgm", Gray8},          {"restart.jpg", "restart.ppm", R8G8B8},
      {"cut-off.jpg", "cut-off.ppm", R8G8B8},   {"cmyk.jpg", "cmyk.ppm", A8R8G8B8},
      {"ycck.jpg", "ycck.ppm", A8R8G8B8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageData image;
    ASSERT_TRUE(LoadImageFile(Fixture(c.Name), image));
    ExpectMatchesReference(image, c.Format, c.Reference);
    ReleaseImage(image);
  }
}

// libjpeg driven plainly, one row per call, with the reader's settings: the rows it
// delivers in the pixel formats' order.
std::vector<uint8_t> DecodeRowByRow(const std::vector<uint8_t>& file) {
  jpeg_error_mgr error;
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  info.do_block_smoothing = TRUE;
  if (info.out_color_space == JCS_GRAYSCALE) {
    info.quantize_colors = TRUE;
    info.desired_number_of_colors = 256;
  } else {
    info.out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(&info);
  const size_t rowBytes = size_t(info.output_width) * size_t(info.output_components);
  std::vector<uint8_t> pixels(rowBytes * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + rowBytes * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

TEST(JpegRead, RowsReadInGroupsEqualRowsReadOneByOne) {
  // Heights around the 8- and 16-row groups of the upsampler and quantizer, colour and gray.
  const TJpegOptionsGuard restore;
  const TScratchDirectory scratch;
  for (const auto& [width, height] : {std::pair{1, 1}, {1, 40}, {41, 1}, {37, 15}, {37, 17}, {23, 33}, {200, 49}})
    for (const TImageFormatId format : {R8G8B8, Gray8}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " " + PixelFormatName(format));
      TImageData source = PhotoImage(width, height);
      ConvertImageFormat(source, format);
      const std::string file = scratch.File("rows.jpg");
      ASSERT_TRUE(SaveImageFile(file, source));
      ReleaseImage(source);
      TImageData loaded;
      ASSERT_TRUE(LoadImageFile(file, loaded));
      const std::vector<uint8_t> expected = DecodeRowByRow(ReadWholeFile(file));
      ASSERT_EQ(size_t(loaded.Size), expected.size());
      EXPECT_EQ(std::memcmp(loaded.Pixels, expected.data(), expected.size()), 0);
      ReleaseImage(loaded);
    }
}

TEST(JpegRead, JpegDataUnderAnotherFormatsNameLoadsByContent) {
  const TScratchDirectory scratch;
  const std::string file = scratch.File("photo.TGA");
  WriteWholeFile(file, FixtureBytes("baseline.jpg"));
  TImageData image;
  ASSERT_TRUE(LoadImageFile(file, image));
  ExpectMatchesReference(image, R8G8B8, "baseline.ppm");
  ReleaseImage(image);
}

TEST(JpegRead, HandleEndsJustBehindTheEndOfImageMarker) {
  const std::vector<uint8_t> jpeg = FixtureBytes("baseline.jpg");
  // Behind the data: nothing, a few bytes, and more than the rest of the first buffer.
  for (const size_t trailing : {size_t(0), size_t(37), size_t(2 * Buffer)}) {
    SCOPED_TRACE(trailing);
    std::vector<uint8_t> bytes = jpeg;
    bytes.resize(jpeg.size() + trailing, 0xA5);

    TImageArrayOwner fromMemory;
    const TMemoryLoad load = LoadFromMemory(bytes, fromMemory);
    ASSERT_TRUE(load.Ok);
    EXPECT_EQ(load.Position, int32_t(jpeg.size()));
    ASSERT_EQ(fromMemory.Images.size(), 1u);
    ExpectMatchesReference(fromMemory.Images[0], R8G8B8, "baseline.ppm");

    // JNG's way: a caller stream through the stream routines.
    TMemoryStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    TCustomIOJpegFileFormat format;
    format.SetCustomIORoutines(StreamBackend);
    TImageArrayOwner fromStream;
    ASSERT_TRUE(format.ReadImages(StreamHandle(stream), fromStream.Images, true));
    EXPECT_EQ(stream.GetPosition(), int64_t(jpeg.size()));
  }
}

TEST(JpegRead, SegmentsAndScansAcrossBufferBoundaries) {
  // A comment long enough to be skipped across one buffer boundary, placing the scan
  // across the next one.
  const std::vector<uint8_t> jpeg = FixtureBytes("baseline.jpg");
  const size_t sos = FindSegment(jpeg, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  const size_t commentLength = 2 * Buffer - 300 - sos - 4;
  std::vector<uint8_t> bytes = WithComment(jpeg, commentLength);
  bytes.resize(bytes.size() + 5, 0);
  TImageArrayOwner images;
  const TMemoryLoad load = LoadFromMemory(bytes, images);
  ASSERT_TRUE(load.Ok);
  EXPECT_EQ(load.Position, int32_t(bytes.size() - 5));
  ExpectMatchesReference(images.Images[0], R8G8B8, "baseline.ppm");
}

// ---- Failures -------------------------------------------------------------------------------

TEST(JpegRead, LibraryErrorsRaiseWithLibjpegsMessage) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Message;
  };
  std::vector<uint8_t> noImage = {0xFF, 0xD8};
  noImage.resize(100, 0);
  const Case cases[] = {
      // The library is built for 8-bit samples.
      {"12-bit samples", FixtureBytes("precision-12.jpg"), "Unsupported JPEG data precision 12"},
      {"no frame before the end", noImage, "JPEG datastream contains no image"},
      {"no start-of-image marker", {0x47, 0x49, 0x46, 0x38}, "Not a JPEG file: starts with 0x47 0x49"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = c.Bytes;
    TImageArrayOwner images;
    EXPECT_EQ(ImagingErrorOf([&] { LoadFromMemory(bytes, images); }), c.Message);
    for (const TImageData& image : images.Images) EXPECT_EQ(image.Pixels, nullptr);
  }

  // The core reports its load error with libjpeg's message as the cause.
  const std::string file = Fixture("precision-12.jpg");
  TImageData image;
  EXPECT_EQ(ImagingErrorOf([&] { LoadImageFile(file, image); }),
            "Error while loading images from file \"" + file +
                "\" (file format: jpg). Exception Message: Unsupported JPEG data precision 12");
}

TEST(JpegRead, DataWithoutAPixelFormatOrTooLargeFailsWithoutDecoding) {
  // Two components have no colour space the library names.
  std::vector<uint8_t> twoComponents = FixtureBytes("two-components.jpg");
  TImageArrayOwner images;
  EXPECT_FALSE(LoadFromMemory(twoComponents, images).Ok);
  ASSERT_EQ(images.Images.size(), 1u);
  EXPECT_EQ(images.Images[0].Pixels, nullptr);
  TImageData image;
  EXPECT_FALSE(LoadImageFile(Fixture("two-components.jpg"), image));

  // 65500 x 65500 RGB pixels break the 32-bit size rule: CreateImage refuses.
  std::vector<uint8_t> huge = FixtureBytes("baseline.jpg");
  const size_t frame = FindSegment(huge, 0xC0);
  ASSERT_NE(frame, std::string::npos);
  for (const size_t field : {frame + 5, frame + 7}) {
    huge[field] = 0xFF;
    huge[field + 1] = 0xDC;
  }
  TImageArrayOwner hugeImages;
  EXPECT_FALSE(LoadFromMemory(huge, hugeImages).Ok);
  EXPECT_EQ(hugeImages.Images[0].Pixels, nullptr);
}

// Memory routines that raise the I/O layer's error at a chosen call.
struct TFaultPlan {
  int FailingRead = -1;
  int FailingWrite = -1;
  bool FailingSeek = false;
  int Reads = 0;
  int Writes = 0;
};
TFaultPlan& Plan() {
  static TFaultPlan plan;
  return plan;
}
TIORoutines FaultyMemoryRoutines(const TFaultPlan& plan) {
  Plan() = plan;
  TIORoutines io = MemoryBackend;
  io.Read = [](TIOHandle handle, void* buffer, int32_t count) {
    if (Plan().Reads++ == Plan().FailingRead) throw EInOutError("Read beyond end of file");
    return MemoryBackend.Read(handle, buffer, count);
  };
  io.Write = [](TIOHandle handle, const void* buffer, int32_t count) {
    if (Plan().Writes++ == Plan().FailingWrite) throw EInOutError("The disk is full");
    return MemoryBackend.Write(handle, buffer, count);
  };
  io.Seek = [](TIOHandle handle, int32_t offset, int32_t origin) {
    if (Plan().FailingSeek) throw EInOutError("Seek failed");
    return MemoryBackend.Seek(handle, offset, origin);
  };
  return io;
}

std::string InOutErrorOf(const std::function<void()>& operation) { return ErrorMessageOf<EInOutError>(operation); }

TEST(JpegRead, ErrorsOfTheRoutinesInsideLibjpegPropagate) {
  // Two buffers' worth: the second read happens while a comment is skipped.
  const std::vector<uint8_t> jpeg = WithComment(FixtureBytes("baseline.jpg"), size_t(Buffer) + 100);
  struct Case {
    const char* Where;
    TFaultPlan Plan;
    const char* Message;
  };
  const Case cases[] = {
      {"first read, inside jpeg_read_header", {.FailingRead = 0}, "Read beyond end of file"},
      {"second read, inside skip_input_data", {.FailingRead = 1}, "Read beyond end of file"},
      {"seek of term_source", {.FailingSeek = true}, "Seek failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Where);
    std::vector<uint8_t> bytes = jpeg;
    TImageArrayOwner images;
    EXPECT_EQ(InOutErrorOf([&] { LoadFromMemory(bytes, images, FaultyMemoryRoutines(c.Plan)); }), c.Message);
  }
  // Nothing is left behind for the next load.
  std::vector<uint8_t> bytes = jpeg;
  TImageArrayOwner images;
  EXPECT_TRUE(LoadFromMemory(bytes, images).Ok);
}

TEST(JpegWrite, ErrorsOfTheRoutinesInsideLibjpegPropagate) {
  // A small image is written by term_destination, a large one first by
  // empty_output_buffer while its rows are compressed.
  for (const int32_t side : {16, 256}) {
    SCOPED_TRACE(side);
    TImageArrayOwner images;
    images.Images.push_back(NoiseImage(side, side));
    TCustomIOJpegFileFormat format;
    format.Quality = 100;
    format.SetCustomIORoutines(FaultyMemoryRoutines({.FailingWrite = 0}));
    std::vector<uint8_t> target(1 << 20);
    TMemoryIOBlock block{target.data(), 0, static_cast<int32_t>(target.size())};
    EXPECT_EQ(InOutErrorOf([&] { format.WriteImages(&block, images.Images, 0); }), "The disk is full");
    Plan() = {};
    block.Position = 0;
    EXPECT_TRUE(format.WriteImages(&block, images.Images, 0));
    EXPECT_EQ(side > 16, block.Position > Buffer);
  }
}

// ---- Writing --------------------------------------------------------------------------------

TEST(JpegRoundTrip, QualityAndProgressiveReadBack) {
  const TJpegOptionsGuard restore;
  const TScratchDirectory scratch;
  const char* exportDir = std::getenv("VELORN_JPEG_EXPORT_DIR");
  TImageArrayOwner sources;
  sources.Images.push_back(PhotoImage(93, 67));
  const TImageData& photo = sources.Images[0];

  struct Case {
    const char* Name;
    TImageFormatId Source;
    int32_t Quality;
    bool Progressive;
    TImageFormatId Loaded;
  };
  // Alpha is dropped; a gray image with alpha is saved as gray.
  const Case cases[] = {
      {"written-q1", R8G8B8, 1, false, R8G8B8},          {"written-q50", A8R8G8B8, 50, false, R8G8B8},
      {"written-q90", R8G8B8, 90, false, R8G8B8},        {"written-q100", R8G8B8, 100, false, R8G8B8},
      {"written-q0", R8G8B8, 0, false, R8G8B8},          {"written-q101", R8G8B8, 101, false, R8G8B8},
      {"written-progressive", R8G8B8, 90, true, R8G8B8}, {"written-gray", A8Gray8, 90, false, Gray8},
  };
  TJpegFileFormat* jpeg = RegisteredJpeg();
  ASSERT_NE(jpeg, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageData source;
    ASSERT_TRUE(DuplicateImage(photo, source));
    ConvertImageFormat(source, c.Source);
    SetImagingOption(OptionJpegQuality, c.Quality);
    SetImagingOption(OptionJpegProgressive, c.Progressive);
    const std::string file = scratch.File(std::string(c.Name) + ".jpg");
    ASSERT_TRUE(SaveImageFile(file, source));
    EXPECT_EQ(jpeg->SavingGray, c.Loaded == Gray8);

    TImageData loaded;
    ASSERT_TRUE(LoadImageFile(file, loaded));
    EXPECT_EQ(loaded.Format, c.Loaded);
    EXPECT_EQ(loaded.Width, photo.Width);
    EXPECT_EQ(loaded.Height, photo.Height);
    // Progressive data carries the frame header of progressive coding.
    EXPECT_EQ(FindSegment(ReadWholeFile(file), 0xC2) != std::string::npos, c.Progressive);
    if (c.Quality >= 50) {
      ConvertImageFormat(source, c.Loaded);
      EXPECT_LT(MeanAbsoluteError(loaded, source), c.Quality >= 90 ? 2.5 : 4.0);
    }
    ReleaseImage(loaded);
    ReleaseImage(source);
    if (exportDir != nullptr)
      std::filesystem::copy_file(file, std::string(exportDir) + "/" + c.Name + ".jpg",
                                 std::filesystem::copy_options::overwrite_existing);
  }

  // Qualities outside 1..100 save at 90; 1 and 100 are kept.
  const auto bytesOf = [&](const char* name) { return ReadWholeFile(scratch.File(std::string(name) + ".jpg")); };
  EXPECT_EQ(bytesOf("written-q0"), bytesOf("written-q90"));
  EXPECT_EQ(bytesOf("written-q101"), bytesOf("written-q90"));
  EXPECT_NE(bytesOf("written-q1"), bytesOf("written-q90"));
  EXPECT_NE(bytesOf("written-q100"), bytesOf("written-q90"));

  // Progressive coding refines the same coefficients to the last bit.
  TImageData baseline;
  TImageData progressive;
  ASSERT_TRUE(LoadImageFile(scratch.File("written-q90.jpg"), baseline));
  ASSERT_TRUE(LoadImageFile(scratch.File("written-progressive.jpg"), progressive));
  EXPECT_TRUE(SamePixels(baseline, progressive));
  ReleaseImage(baseline);
  ReleaseImage(progressive);

  if (exportDir != nullptr) {
    std::vector<uint8_t> ppm;
    const std::string header = "P6\n" + std::to_string(photo.Width) + " " + std::to_string(photo.Height) + "\n255\n";
    ppm.assign(header.begin(), header.end());
    const auto* pixel = static_cast<const uint8_t*>(photo.Pixels);
    for (int32_t i = 0; i < photo.Width * photo.Height; ++i, pixel += 3)
      ppm.insert(ppm.end(), {pixel[2], pixel[1], pixel[0]});
    WriteWholeFile(std::string(exportDir) + "/written-source.ppm", ppm);
  }
}

TEST(JpegCustomIO, CodesThroughItsOwnTableAndLeavesTheCoresAlone) {
  const TIORoutines current = CurrentIORoutines;
  TImageArrayOwner images;
  images.Images.push_back(PhotoImage(40, 24));
  ConvertImageFormat(images.Images[0], Gray8);

  TCustomIOJpegFileFormat format;
  format.SetCustomIORoutines(StreamBackend);
  TMemoryStream stream;
  const TIOHandle handle = StreamHandle(stream);
  ASSERT_TRUE(format.WriteImages(handle, images.Images, 0));
  EXPECT_TRUE(format.SavingGray);
  const int64_t written = stream.GetSize();
  EXPECT_GT(written, 0);
  EXPECT_EQ(stream.Data()[0], 0xFF);
  EXPECT_EQ(stream.Data()[1], 0xD8);
  EXPECT_EQ(stream.Data()[written - 2], 0xFF);
  EXPECT_EQ(stream.Data()[written - 1], 0xD9);

  stream.SetPosition(0);
  TImageArrayOwner loaded;
  ASSERT_TRUE(format.ReadImages(handle, loaded.Images, true));
  EXPECT_EQ(loaded.Images[0].Format, Gray8);
  EXPECT_LT(MeanAbsoluteError(loaded.Images[0], images.Images[0]), 2.5);
  EXPECT_EQ(stream.GetPosition(), written);
  EXPECT_EQ(CurrentIORoutines.Read, current.Read);
  EXPECT_EQ(CurrentIORoutines.Write, current.Write);
  EXPECT_EQ(JpegIORoutines.Read, StreamBackend.Read);
}

// ---- CMYK to RGB ----------------------------------------------------------------------------

TEST(Colors, CMYKToRGB) {
  struct Case {
    uint8_t C, M, Y, K;
    uint8_t R, G, B;
  };
  // channel = 255 - (ink - ink * K div 255 + K)
  const Case cases[] = {
      {0, 0, 0, 0, 255, 255, 255},     // no ink: white
      {0, 0, 0, 255, 0, 0, 0},         // black ink alone: black
      {255, 255, 255, 0, 0, 0, 0},     // all colour inks: black
      {255, 255, 255, 255, 0, 0, 0},   // every ink
      {255, 0, 0, 0, 0, 255, 255},     // cyan
      {0, 255, 128, 0, 255, 0, 127},   // magenta and half yellow
      {128, 0, 0, 128, 63, 127, 127},  // 255 - (128 - 64 + 128), 255 - 128
      {1, 254, 100, 1, 253, 0, 154},   // the product rounds down to 0
  };
  for (const Case& c : cases) {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    CMYKToRGB(c.C, c.M, c.Y, c.K, r, g, b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.R, c.G, c.B}))
        << int(c.C) << " " << int(c.M) << " " << int(c.Y) << " " << int(c.K);
  }
}

}  // namespace
