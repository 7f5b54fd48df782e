// velorn_corpus: writes the end-to-end benchmark's texture corpus into a folder, each texture
// as PNG, TGA, BMP and JPG (the source kinds of the benchmark's jobs), with the library's own
// writers, and a manifest naming each texture and its size.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "CorpusPlan.h"
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include "TexturePainter.h"
#include "ImagingBitmap.h"
#include "ImagingJpeg.h"
#include "ImagingTarga.h"
#include "ImagingNetworkGraphics.h"

namespace {

using namespace imaging;

struct TSetting {
  int32_t Id;
  int32_t Value;
};

// The writers' settings for the corpus files, given explicitly so that a change of a
// default does not change the corpus. Every format keeps its own cells, so they are set once.
constexpr TSetting CorpusSettings[] = {
    {OptionPNGCompressLevel, 5}, {OptionPNGPreFilter, 5}, {OptionJpegQuality, 90},
    {OptionJpegProgressive, 0},  {OptionTargaUseRLE, 0},  {OptionBitmapUseRLE, 0},
};

// Upper case, because the tool reads an entry's base name followed by the upper-case
// extension of its source kind.
constexpr std::string_view CopyExtensions[] = {"PNG", "TGA", "BMP", "JPG"};
constexpr size_t CopyKinds = std::size(CopyExtensions);

constexpr std::string_view ManifestName = "corpus.txt";

int Usage() {
  std::fprintf(stderr,
               "Usage: velorn_corpus [--quick] FOLDER\n"
               "Writes the benchmark corpus into FOLDER (which must exist): every texture as NAME.PNG,\n"
               "NAME.TGA, NAME.BMP and NAME.JPG, and %s with one line \"NAME WIDTH HEIGHT\" per texture.\n"
               "--quick writes the four-texture smoke-test corpus.\n",
               ManifestName.data());
  return 2;
}

// Writes one copy; false with the reason when the library refused or failed.
bool WriteCopy(const std::string& fileName, const TImageData& image, std::string& reason) {
  try {
    if (SaveImageFile(fileName, image)) return true;
    reason = "the library did not write " + fileName;
  } catch (const EError& error) {
    reason = std::string(error.ClassName()) + ": " + error.Message();
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--quick")
      quick = true;
    else if (folder.empty() && !argument.starts_with("-"))
      folder = argument;
    else
      return Usage();
  }
  if (folder.empty()) return Usage();

  InitImaging();
  for (const TSetting& setting : CorpusSettings) SetImagingOption(setting.Id, setting.Value);

  std::ofstream manifest(folder + "/" + std::string(ManifestName));
  if (!manifest) {
    std::fprintf(stderr, "velorn_corpus: cannot create %s/%s\n", folder.c_str(), ManifestName.data());
    return 1;
  }

  // A kind that fails once is not tried again: the jobs that read it cannot run anyway.
  bool kindFailed[CopyKinds] = {};
  int64_t pixels = 0;
  const auto plan = corpus::CorpusPlan(quick);
  for (const corpus::TCorpusTexture& texture : plan) {
    TImageData image;
    if (!CreateImage(texture.Width, texture.Height, A8R8G8B8, image)) {
      std::fprintf(stderr, "velorn_corpus: cannot create a %d x %d image\n", texture.Width, texture.Height);
      return 1;
    }
    corpus::PaintTexture(image, texture.Seed);
    for (size_t kind = 0; kind < CopyKinds; ++kind) {
      if (kindFailed[kind]) continue;
      std::string reason;
      const std::string fileName = folder + "/" + texture.Name + "." + std::string(CopyExtensions[kind]);
      if (!WriteCopy(fileName, image, reason)) {
        kindFailed[kind] = true;
        std::fprintf(stderr, "velorn_corpus: no %s copies: %s\n", CopyExtensions[kind].data(), reason.c_str());
        std::remove(fileName.c_str());
      }
    }
    ReleaseImage(image);
    manifest << texture.Name << ' ' << texture.Width << ' ' << texture.Height << '\n';
    pixels += int64_t(texture.Width) * texture.Height;
  }
  manifest.close();
  FreeImaging();

  std::printf("velorn_corpus: %zu textures, %lld pixels (%.2f megapixels) in %s\n", plan.size(),
              static_cast<long long>(pixels), double(pixels) / 1e6, folder.c_str());
  for (const bool failed : kindFailed)
    if (failed) return 1;
  return manifest ? 0 : 1;
}
