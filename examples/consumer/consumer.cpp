// A program that uses the installed imaging library: it loads a PNG, builds its whole mip
// chain, compresses every level to DXT5 and saves the chain as a DDS file; then it does the
// same from memory (the PNG's bytes in, the DDS file's bytes out) and checks that both ways
// give the same file.
//
//   imaging_consumer SOURCE.png TARGET.dds
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingVersion.h>

namespace {

// The library is started once and ended on every way out of main.
struct TImagingSession {
  TImagingSession() { imaging::InitImaging(); }
  ~TImagingSession() { imaging::FreeImaging(); }
  TImagingSession(const TImagingSession&) = delete;
  TImagingSession& operator=(const TImagingSession&) = delete;
};

// Image records own their buffers until released.
struct TImage {
  imaging::TImageData Data;
  TImage() = default;
  ~TImage() { imaging::ReleaseImage(Data); }
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;
};
struct TImages {
  imaging::TDynImageDataArray Data;
  TImages() = default;
  ~TImages() { imaging::ReleaseImageArray(Data); }
  TImages(const TImages&) = delete;
  TImages& operator=(const TImages&) = delete;
};

// The whole mip chain of the image, every level compressed to DXT5.
bool Dxt5MipChain(const imaging::TImageData& image, TImages& chain) {
  if (!imaging::BuildMipChain(image, 0, chain.Data)) return false;
  for (imaging::TImageData& level : chain.Data)
    if (!imaging::ConvertImageFormat(level, imaging::DXT5)) return false;
  return true;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE.png TARGET.dds (imaging %s)\n", argv[0], IMAGING_VERSION_STRING);
    return 2;
  }
  const std::string source = argv[1];
  const std::string target = argv[2];
  try {
    const TImagingSession session;

    // From file to file. Unknown contents and refused saves give false; a damaged file or
    // a target that cannot be written raises an EError.
    TImage image;
    TImages chain;
    if (!imaging::LoadImageFile(source, image.Data)) {
      std::fprintf(stderr, "%s: not an image file the library reads\n", source.c_str());
      return 1;
    }
    if (!Dxt5MipChain(image.Data, chain) || !imaging::SaveImageFileMulti(target, chain.Data)) {
      std::fprintf(stderr, "%s: the DDS file could not be made\n", target.c_str());
      return 1;
    }

    // The same from memory to memory.
    const std::vector<uint8_t> png = ReadFile(source);
    TImage fromMemory;
    TImages memoryChain;
    std::vector<uint8_t> dds;
    if (!imaging::LoadImageFromMemory(png.data(), static_cast<int32_t>(png.size()), fromMemory.Data) ||
        !Dxt5MipChain(fromMemory.Data, memoryChain) || !imaging::SaveImagesToMemory("dds", memoryChain.Data, dds)) {
      std::fprintf(stderr, "%s: the DDS file could not be made in memory\n", source.c_str());
      return 1;
    }
    if (dds != ReadFile(target)) {
      std::fprintf(stderr, "%s: the DDS made in memory differs from the file\n", target.c_str());
      return 1;
    }
    std::printf("%s: %d x %d, %zu mip levels in DXT5, %zu bytes, the same from memory\n", target.c_str(),
                image.Data.Width, image.Data.Height, chain.Data.size(), dds.size());
    return 0;
  } catch (const imaging::EError& error) {
    std::fprintf(stderr, "%s: %s\n", error.ClassName(), error.what());
    return 1;
  }
}
