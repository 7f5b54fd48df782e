// Fuzz target of LoadImageFile: each input is written to a file that the whole load path
// reads, from detection among all registered formats through the file back-end to the
// chosen reader and FinishLoad, followed by the conversion an entry may ask for.
#include <deque>

#include "FuzzSupport.h"
#include <imaging/ImagingErrors.h>

namespace {

// The name gives precedence to the formats whose masks it matches, so the name varies with
// the input's length: every format gets to see contents that another one also accepts.
std::deque<velorn::fuzz::TInputFile> MakeInputFiles() {
  std::deque<velorn::fuzz::TInputFile> files;
  for (const char* name : {"input", "input.tga", "input.dds", "input.gif", "input.jpg", "input.png", "input.mng",
                           "input.jng", "input.bmp"})
    files.emplace_back(name);
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::deque<velorn::fuzz::TInputFile> files = (velorn::fuzz::StartImaging(), MakeInputFiles());
  const velorn::fuzz::TInputFile& file = files[size % files.size()];
  file.Write(data, size);
  imaging::TDynImageDataArray images(1);
  try {
    if (imaging::LoadImageFile(file.Path(), images[0])) velorn::fuzz::ExerciseImages(images, size / files.size());
  } catch (const imaging::EError&) {
  }
  imaging::ReleaseImageArray(images);
  return 0;
}
