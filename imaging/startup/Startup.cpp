// Start-up and shutdown of the library, in their fixed order.
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingIO.h>
#include "LibraryState.h"

namespace imaging {

void InitImaging() {
  if (ImagingStarted()) return;
  // 0. The vector instruction level the kernels use (no state of its own to release).
  SelectSimdLevel();
  // 1. The I/O layer's routine tables, file routines active.
  InitIOBackends();
  // 2. The file formats, in their fixed order; their constructors bind their options.
  RegisterBuiltInFileFormats();
  // 3. The core: the pixel format table, then the global options.
  InitFormatTable(FormatInfoTable);
  RegisterGlobalOptions();
  SetImagingStarted(true);
}

void FreeImaging() {
  if (!ImagingStarted()) return;
  // From here every entry point that needs the tables refuses.
  SetImagingStarted(false);
  ReleaseOptions();
  ReleaseFileFormats();
  FreeBuiltInFileFormatModules();
}

}  // namespace imaging
