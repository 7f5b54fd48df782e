// The floors the end-to-end benchmark holds the tool's jobs against, and the work of each
// on one file: an untimed preparation, then the timed step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FloorOutput.h"
#include "PngStream.h"

namespace floors {

enum class TFloorKind {
  Inflate,     ///< zlib inflate of a PNG's joined IDAT data into a buffer of the known size
  Deflate,     ///< zlib deflate at the PNG jobs' level of the filtered rows a PNG holds
  Libpng,      ///< libpng's decode of a PNG file
  PngReader,   ///< the library's own load of the same PNG file
  Libjpeg,     ///< libjpeg's decode of a JPEG file
  JpegReader,  ///< the library's own load of the same JPEG file
};

/// One floor to measure: its id in the output, its work, and the files it works on.
struct TFloorPlan {
  std::string Id;
  TFloorKind Kind;
  std::string Folder;     ///< holds NAME.Extension for every corpus name
  std::string Extension;  ///< PNG or JPG
  std::string SameAs;     ///< id of the floor whose output this one's must equal, or empty
};

/// The per-file work of the floors. Its buffers are kept from file to file.
class TFloorStep {
 public:
  /// Reads the file and makes the timed step's input; raises imaging::EError on failure.
  void Prepare(const TFloorPlan& plan, const std::string& fileName);
  /// The timed work on the prepared file.
  void Run(const TFloorPlan& plan, const std::string& fileName, TFloorOutput& output);
  /// The bytes the timed step consumed: the IDAT data, the filtered rows or the file.
  [[nodiscard]] size_t InputBytes() const { return inputBytes_; }

 private:
  std::vector<uint8_t> file_;
  TPngStream stream_;
  std::vector<uint8_t> filtered_;
  size_t filteredSize_ = 0;
  size_t inputBytes_ = 0;
};

}  // namespace floors
