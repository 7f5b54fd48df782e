// velorn_block_quality: the block encoders side by side on natural images, one thread: RGB
// (and for DXT5 alpha) PSNR and megapixels per second of the defined encoder and of the
// high and best modes, beside stb_dxt's high-quality mode and libsquish's iterative cluster
// fit where the build found them. Every file is decoded by the library's own decoders, so
// all encoders are judged against the palette this library builds.
//
// The images: the end-to-end corpus (painted in memory) and the photographs of a folder
// (by default the sample images that Debian's python3-skimage installs).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BlockEncodeQuality.h"
#include "CorpusPlan.h"
#include "TexturePainter.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>

#if VELORN_HAVE_STB_DXT
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#endif
#if VELORN_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

using namespace imaging;

/// An A8R8G8B8 image whose sides are multiples of 4.
struct TTestImage {
  std::string Name;
  // Both sides must be multiples of 4, since the encoders below take Width / 4 by Height / 4 as
  // the exact block grid. Rows are packed at Width * 4 bytes without padding.
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;  // B, G, R, A
};

/// The photographs of the default folder: the natural scenes among skimage's samples.
constexpr std::string_view DefaultPhotoFolder = "/usr/lib/python3/dist-packages/skimage/data";
constexpr std::string_view DefaultPhotos[] = {"astronaut.png",       "chelsea.png", "coffee.png",
                                              "motorcycle_left.png", "rocket.jpg",  "retina.jpg",
                                              "hubble_deep_field.jpg", "ihc.png"};

// Fills the sizes and pixels of out but leaves Name to the caller. A false result means that the
// photograph is to be skipped, not that the run has failed.
bool LoadPhoto(const std::string& fileName, TTestImage& out) {
  TImageData image;
  // A library exception becomes a false result here, so one unreadable photograph does not end the
  // comparison.
  try {
    if (!LoadImageFile(fileName, image)) return false;
    if (!ConvertImageFormat(image, A8R8G8B8)) return false;
  } catch (const EError&) {
    ReleaseImage(image);
    return false;
  }
  // Rounds down to whole blocks, dropping up to three columns on the right and three rows at the
  // bottom: a width of 451 becomes 448.
  out.Width = image.Width / 4 * 4;
  out.Height = image.Height / 4 * 4;
  out.Pixels.resize(size_t(out.Width) * size_t(out.Height) * 4);
  // Copied row by row because the source rows keep the uncropped width. One large copy would shift
  // each following row by the dropped columns.
  for (int32_t y = 0; y < out.Height; ++y)
    std::memcpy(&out.Pixels[size_t(y) * size_t(out.Width) * 4],
                static_cast<const uint8_t*>(image.Pixels) + size_t(y) * size_t(image.Width) * 4, size_t(out.Width) * 4);
  ReleaseImage(image);
  // A side under 4 rounds to 0 and leaves no block to encode.
  return out.Width > 0 && out.Height > 0;
}

using TBlockEncoder = std::function<void(const TTestImage&, uint8_t*)>;

/// A peer's per-block encoder run over an image: 16 texels as R, G, B, A bytes.
template <class TEncodeBlock>
void EncodeByBlocks(const TTestImage& image, uint8_t* target, int32_t blockBytes, TEncodeBlock encodeBlock) {
  // One block's texels, 16 * 4 bytes, refilled for each block before the callback sees it.
  uint8_t rgba[64];
  for (int32_t by = 0; by < image.Height / 4; ++by)
    for (int32_t bx = 0; bx < image.Width / 4; ++bx, target += blockBytes) {
      for (int32_t i = 0; i < 16; ++i) {
        // Texel i sits in column i % 4 and row i / 4 of its block. With bx = 2, by = 1 and i = 6
        // that is x = 8 + 2 = 10 and y = 4 + 1 = 5.
        const uint8_t* p = &image.Pixels[(size_t(by * 4 + i / 4) * size_t(image.Width) + size_t(bx * 4 + i % 4)) * 4];
        // The image holds blue first and the peers expect red first, so bytes 0 and 2 trade
        // places. Without this the error would be measured on swapped channels.
        rgba[i * 4 + 0] = p[2], rgba[i * 4 + 1] = p[1], rgba[i * 4 + 2] = p[0], rgba[i * 4 + 3] = p[3];
      }
      encodeBlock(rgba, target);
    }
}

// Runs a library row encoder, which handles a whole row of blocks per call. Each step moves the
// source down four pixel rows and the target by one row of blocks: 256 * 8 = 2048 bytes for a DXT1
// image 1024 wide.
void EncodeWithRows(TEncodeBlockRow encodeRow, int32_t blockBytes, const TTestImage& image, uint8_t* target) {
  const size_t rowBlocks = size_t(image.Width / 4) * size_t(blockBytes);
  for (int32_t by = 0; by < image.Height / 4; ++by)
    encodeRow(&image.Pixels[size_t(by) * 4 * size_t(image.Width) * 4], image.Width, target + size_t(by) * rowBlocks);
}

struct TEncoder {
  std::string Name;
  TBlockEncoder Encode;
};

// Sums over all images of a set. Samples counts pixels, not channel values, so the RGB figure must
// be computed with three times Samples and the alpha figure with Samples itself.
struct TTotals {
  double SquaredRgb = 0, SquaredAlpha = 0, Samples = 0, Seconds = 0, Pixels = 0;
};

// Takes the sum of squared differences and the number of values summed. A mean squared error of 1
// gives 10 * log10(65025), about 48.13 dB. A perfect match returns infinity instead of dividing by
// zero.
double Psnr(double squared, double samples) {
  if (squared == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

/// Encodes and decodes every image; the time counts the encoding only (best of the rounds).
void Measure(const TEncoder& encoder, int32_t format, const std::vector<TTestImage>& images, int32_t rounds,
             TTotals& totals) {
  const int32_t blockBytes = format == DXT1 ? 8 : 16;
  for (const TTestImage& image : images) {
    std::vector<uint8_t> blocks(size_t(image.Width / 4) * size_t(image.Height / 4) * size_t(blockBytes));
    // Larger than a real round takes, so the first round replaces it. This relies on rounds being
    // at least 1, which main enforces.
    double seconds = 1e30;
    // Each round writes the same block buffer again, and the quality is then taken from what the
    // last round left there.
    for (int32_t r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      encoder.Encode(image, blocks.data());
      seconds = std::min(seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::vector<uint8_t> decoded(image.Pixels.size());
    if (format == DXT1) DecodeDXT1(blocks.data(), decoded.data(), image.Width, image.Height);
    if (format == DXT5) DecodeDXT5(blocks.data(), decoded.data(), image.Width, image.Height);
    for (size_t i = 0; i < decoded.size(); i += 4) {
      for (size_t c = 0; c < 3; ++c) {
        const double d = double(decoded[i + c]) - double(image.Pixels[i + c]);
        totals.SquaredRgb += d * d;
      }
      const double a = double(decoded[i + 3]) - double(image.Pixels[i + 3]);
      totals.SquaredAlpha += a * a;
    }
    // Errors are pooled over the set before the conversion to decibels, so a large image weighs
    // more than a small one and the result is not the average of per-image figures.
    totals.Samples += double(image.Width) * image.Height;
    totals.Pixels += double(image.Width) * image.Height;
    totals.Seconds += seconds;
  }
}

// Builds the list in the order in which Report prints it. The lambdas capture by value because
// they are called after this function's locals are gone.
std::vector<TEncoder> Encoders(int32_t format) {
  const int32_t blockBytes = format == DXT1 ? 8 : 16;
  std::vector<TEncoder> encoders;
  encoders.push_back({"standard", [format](const TTestImage& image, uint8_t* target) {
                        if (format == DXT1) EncodeDXT1(image.Pixels.data(), target, image.Width, image.Height);
                        else EncodeDXT5(image.Pixels.data(), target, image.Width, image.Height);
                      }});
  for (const auto& [name, quality] : {std::pair{"high", TBlockQuality::High}, std::pair{"best", TBlockQuality::Best}}) {
    // The row encoder is looked up once here, outside the time that Measure takes.
    const TEncodeBlockRow row = QualityRowEncoder(format, quality);
    encoders.push_back({name, [row, blockBytes](const TTestImage& image, uint8_t* target) {
                          EncodeWithRows(row, blockBytes, image, target);
                        }});
  }
#if VELORN_HAVE_STB_DXT
  encoders.push_back({"stb_dxt HQ", [format, blockBytes](const TTestImage& image, uint8_t* target) {
                        EncodeByBlocks(image, target, blockBytes, [format](const uint8_t* rgba, uint8_t* block) {
                          // The third argument asks for an alpha block as well. It has to agree
                          // with blockBytes: 16 bytes are written with alpha and 8 without.
                          stb_compress_dxt_block(block, rgba, format == DXT5 ? 1 : 0, STB_DXT_HIGHQUAL);
                        });
                      }});
#endif
#if VELORN_HAVE_SQUISH
  encoders.push_back({"libsquish ICF", [format, blockBytes](const TTestImage& image, uint8_t* target) {
                        const int flags = (format == DXT5 ? squish::kDxt5 : squish::kDxt1) |
                                          squish::kColourIterativeClusterFit;  // uniform channel weights by default
                        EncodeByBlocks(image, target, blockBytes, [flags](const uint8_t* rgba, uint8_t* block) {
                          squish::Compress(rgba, block, flags);
                        });
                      }});
#endif
  return encoders;
}

/// The encoders to run; empty for all of them.
std::string OnlyEncoders;

// Prints one table for an image set in one format, with a row for each encoder that passes the
// --only filter.
void Report(const char* setName, int32_t format, const std::vector<TTestImage>& images, int32_t rounds) {
  double megapixels = 0;
  for (const TTestImage& image : images) megapixels += double(image.Width) * image.Height / 1e6;
  std::printf("\n%s, %s (%zu images, %.1f megapixels)\n", setName, format == DXT1 ? "DXT1" : "DXT5", images.size(),
              megapixels);
  std::printf("  %-14s %9s %9s %10s\n", "encoder", "RGB dB", format == DXT5 ? "alpha dB" : "", "MPix/s");
  for (const TEncoder& encoder : Encoders(format)) {
    // Commas are put around both the list and the name so that only whole names match: "high,best"
    // becomes ",high,best,", which contains ",high,", while a list of "hi" selects nothing. Spaces
    // next to a comma are not trimmed.
    if (!OnlyEncoders.empty() && ("," + OnlyEncoders + ",").find("," + encoder.Name + ",") == std::string::npos)
      continue;
    TTotals totals;
    Measure(encoder, format, images, rounds, totals);
    // Stays empty for DXT1, where the %9s below pads it to a blank column and keeps the speeds
    // aligned.
    char alpha[32] = "";
    if (format == DXT5) std::snprintf(alpha, sizeof alpha, "%9.3f", Psnr(totals.SquaredAlpha, totals.Samples));
    std::printf("  %-14s %9.3f %9s %10.2f\n", encoder.Name.c_str(), Psnr(totals.SquaredRgb, 3 * totals.Samples), alpha,
                totals.Pixels / totals.Seconds / 1e6);
    // Shows each row as soon as it is measured, even when the output goes to a pipe or a file, as
    // a slow encoder may follow.
    std::fflush(stdout);
  }
#if !VELORN_HAVE_STB_DXT
  std::printf("  (stb_dxt rows skipped: install libstb-dev and configure again)\n");
#endif
#if !VELORN_HAVE_SQUISH
  std::printf("  (libsquish rows skipped: install libsquish-dev and configure again)\n");
#endif
}

// Returns the exit code, so that main can end with the result of this call.
int Usage() {
  std::fprintf(stderr,
               "Usage: velorn_block_quality [--textures N] [--rounds N] [--photos FOLDER] [--no-corpus]\n"
               "                            [--only NAME,NAME...]\n"
               "Compares the block encoders on the first N corpus textures (default all 40) and on the\n"
               "photographs of FOLDER (default %s); the time of each image is the best of\n"
               "the rounds (default 1). --only runs the named encoders alone (standard, high, best,\n"
               "\"stb_dxt HQ\", \"libsquish ICF\").\n",
               DefaultPhotoFolder.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The large default stands for no limit on the corpus textures.
  int32_t textures = 1 << 30, rounds = 1;
  bool corpus = true;
  std::string photoFolder(DefaultPhotoFolder);
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // An option that needs a value but comes last fails its i + 1 < argc test and falls through to
    // Usage. Text that is not a number reads as 0, which means no corpus textures here, while
    // --rounds raises it to 1.
    if (argument == "--textures" && i + 1 < argc) textures = std::atoi(argv[++i]);
    else if (argument == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (argument == "--photos" && i + 1 < argc) photoFolder = argv[++i];
    else if (argument == "--no-corpus") corpus = false;
    else if (argument == "--only" && i + 1 < argc) OnlyEncoders = argv[++i];
    else return Usage();
  }
  InitImaging();
  std::vector<TTestImage> corpusImages, opaqueCorpus, photos;
  if (corpus) {
    for (const corpus::TCorpusTexture& texture : corpus::CorpusPlan(false)) {
      // Checked before painting, so textures beyond the limit cost no time. A limit of 0 leaves
      // the corpus empty.
      if (int32_t(corpusImages.size()) >= textures) break;
      TImageData image;
      CreateImage(texture.Width, texture.Height, A8R8G8B8, image);
      corpus::PaintTexture(image, texture.Seed);
      TTestImage test;
      test.Name = texture.Name;
      // The same crop to whole blocks as in LoadPhoto, with the rows copied one at a time for the
      // same reason.
      test.Width = image.Width / 4 * 4;
      test.Height = image.Height / 4 * 4;
      test.Pixels.resize(size_t(test.Width) * size_t(test.Height) * 4);
      for (int32_t y = 0; y < test.Height; ++y)
        std::memcpy(&test.Pixels[size_t(y) * size_t(test.Width) * 4],
                    static_cast<const uint8_t*>(image.Pixels) + size_t(y) * size_t(image.Width) * 4,
                    size_t(test.Width) * 4);
      ReleaseImage(image);
      corpusImages.push_back(test);
    }
    // DXT1 is judged on the colours alone: the corpus made opaque.
    opaqueCorpus = corpusImages;
    // The vector was copied in full, so corpusImages keeps its alpha for the DXT5 report. Alpha is
    // every fourth byte, starting at offset 3.
    for (TTestImage& image : opaqueCorpus)
      for (size_t i = 3; i < image.Pixels.size(); i += 4) image.Pixels[i] = 255;
  }
  // The photographs are loaded even with --no-corpus. Those that fail to load are left out
  // silently, and a message appears only when none is found.
  for (std::string_view name : DefaultPhotos) {
    TTestImage photo;
    photo.Name = std::string(name);
    if (LoadPhoto(photoFolder + "/" + std::string(name), photo)) {
      // The photographs are reported as DXT1 only, so they are made opaque like the corpus copy.
      for (size_t i = 3; i < photo.Pixels.size(); i += 4) photo.Pixels[i] = 255;
      photos.push_back(std::move(photo));
    }
  }
  std::printf("Block encoders, one thread, vector level %d\n", int(ActiveSimdLevel()));
  // Skips both tables when the corpus is empty, as with --no-corpus or --textures 0. Without
  // images the totals stay zero, and the rows would show an infinite PSNR and a speed of 0 / 0.
  if (!corpusImages.empty()) {
    Report("corpus, alpha made opaque", DXT1, opaqueCorpus, rounds);
    Report("corpus", DXT5, corpusImages, rounds);
  }
  if (photos.empty())
    std::printf("\nphotographs skipped: none found in %s (install python3-skimage)\n", photoFolder.c_str());
  else
    Report("photographs", DXT1, photos, rounds);
  FreeImaging();
  return 0;
}
