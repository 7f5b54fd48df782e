// The preparation and timed work of every floor kind. Preparation reads the file whole
// (which also brings it into the page cache the timed decoders read it from) and, for the
// zlib floors, gives them their input in memory.
#include "FloorSteps.h"

#include <fstream>
#include <iterator>

#include <imaging/ImagingErrors.h>
#include <imaging/ImagingFileFormats.h>
#include "LibraryDecoders.h"
#include "ZlibFloors.h"

namespace floors {

namespace {

// The corpus files are tens of megabytes at most; a file above this is not one of them.
constexpr std::streamoff MaxFileBytes = std::streamoff(1) << 31;

void ReadWholeFile(const std::string& fileName, std::vector<uint8_t>& bytes) {
  std::ifstream file(fileName, std::ios::binary | std::ios::ate);
  if (!file) throw imaging::EError("cannot open the file");
  const std::streamoff size = file.tellg();
  if (size < 0 || size > MaxFileBytes) throw imaging::EError("the file has no size this program reads");
  bytes.resize(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) throw imaging::EError("cannot read the file");
}

void LoadWithLibrary(const std::string& fileName, TFloorOutput& output) {
  imaging::TImageData image;
  if (!imaging::LoadImageFile(fileName, image)) throw imaging::EError("the library did not load it");
  output.Adopt(image);
}

}  // namespace

void TFloorStep::Prepare(const TFloorPlan& plan, const std::string& fileName) {
  ReadWholeFile(fileName, file_);
  inputBytes_ = file_.size();
  if (plan.Kind != TFloorKind::Inflate && plan.Kind != TFloorKind::Deflate) return;
  ParsePngStream(file_.data(), file_.size(), stream_);
  filteredSize_ = FilteredSize(stream_);
  inputBytes_ = stream_.Idat.size();
  if (plan.Kind == TFloorKind::Deflate) {
    filtered_.resize(filteredSize_);
    InflateExactly(stream_.Idat.data(), stream_.Idat.size(), filtered_.data(), filtered_.size());
    inputBytes_ = filtered_.size();
  }
}

void TFloorStep::Run(const TFloorPlan& plan, const std::string& fileName, TFloorOutput& output) {
  switch (plan.Kind) {
    case TFloorKind::Inflate:
      InflateExactly(stream_.Idat.data(), stream_.Idat.size(), output.Allocate(filteredSize_), filteredSize_);
      return;
    case TFloorKind::Deflate: {
      const size_t capacity = DeflateCapacity(filtered_.size());
      uint8_t* target = output.Allocate(capacity);
      output.SetSize(DeflateOnce(filtered_.data(), filtered_.size(), DeflateLevel, target, capacity));
      return;
    }
    case TFloorKind::Libpng:
      DecodeWithLibpng(fileName, output);
      return;
    case TFloorKind::Libjpeg:
      DecodeWithLibjpeg(fileName, output);
      return;
    case TFloorKind::PngReader:
    case TFloorKind::JpegReader:
      LoadWithLibrary(fileName, output);
      return;
  }
}

}  // namespace floors
