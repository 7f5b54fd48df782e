// The decoders the library's readers are held against: libjpeg and, when the build has
// it, libpng, each decoding a file to the pixel layout the library's reader delivers.
#pragma once

#include <cstdio>
#include <string>

#include "FloorOutput.h"
#include <imaging/ImagingErrors.h>

namespace floors {

/// A file opened for reading for the length of a decode, as the C libraries take it.
class TFile {
 public:
  explicit TFile(const std::string& name) : file_(std::fopen(name.c_str(), "rb")) {
    if (file_ == nullptr) throw imaging::EError("cannot open the file");
  }
  ~TFile() { std::fclose(file_); }
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  [[nodiscard]] std::FILE* Get() const { return file_; }

 private:
  std::FILE* file_;
};

/// Decodes a JPEG file as the library's reader drives libjpeg: full size, the library's
/// default DCT method and upsampling, block smoothing on, blue-first RGB (or gray) rows,
/// one scanline per call. Raises imaging::EError when libjpeg fails.
void DecodeWithLibjpeg(const std::string& fileName, TFloorOutput& output);

/// True when this program was built with libpng.
[[nodiscard]] bool HaveLibpng();

/// Decodes a PNG file with libpng into rows of four 8-bit channels per pixel in the
/// library's blue-first order (opaque alpha added where the file has none). Raises
/// imaging::EError when libpng fails or the program has no libpng.
void DecodeWithLibpng(const std::string& fileName, TFloorOutput& output);

}  // namespace floors
