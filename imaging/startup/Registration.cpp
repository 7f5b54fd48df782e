// The built-in file formats, registered in their fixed order: Targa, DDS, GIF, JPEG, PNG,
// MNG, JNG, Bitmap. The order is the search order of every lookup.
#include <imaging/ImagingFileFormats.h>
#include "ImagingTarga.h"
#include "ImagingDds.h"
#include "ImagingGif.h"
#include "ImagingJpeg.h"
#include "ImagingNetworkGraphics.h"
#include "ImagingBitmap.h"

namespace imaging {

void RegisterBuiltInFileFormats() {
  RegisterFileFormat<TTargaFileFormat>();
  RegisterFileFormat<TDDSFileFormat>();
  RegisterFileFormat<TGIFFileFormat>();
  RegisterFileFormat<TJpegFileFormat>();
  InitNetworkGraphics();
  RegisterFileFormat<TPNGFileFormat>();
  RegisterFileFormat<TMNGFileFormat>();
  RegisterFileFormat<TJNGFileFormat>();
  RegisterFileFormat<TBitmapFileFormat>();
}

void FreeBuiltInFileFormatModules() { FreeNetworkGraphics(); }

}  // namespace imaging
