// Fuzz target of the MNG reader: each input is the whole contents of one file.
#include "FuzzSupport.h"
#include "ImagingNetworkGraphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static imaging::TImageFileFormat& format = velorn::fuzz::StartWithFormat<imaging::TMNGFileFormat>();
  velorn::fuzz::ReadWithFormat(format, data, size);
  return 0;
}
