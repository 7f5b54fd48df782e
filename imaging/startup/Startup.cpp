// Start-up and shutdown of the library, in their fixed order.
#include <imaging/Imaging.h>
#include <imaging/ImagingFileFormats.h>
#include <imaging/ImagingFormats.h>
#include <imaging/ImagingIO.h>

namespace imaging {

namespace {
bool Started = false;
}  // namespace

void InitImaging() {
  if (Started) return;
  // 0. The vector instruction level the kernels use (no state of its own to release).
  SelectSimdLevel();
  // 1. The I/O layer's routine tables, file routines active.
  InitIOBackends();
  // 2. The file formats, in their fixed order; their constructors bind their options.
  RegisterBuiltInFileFormats();
  // 3. The core: the pixel format table, then the global options.
  InitFormatTable(FormatInfoTable);
  RegisterGlobalOptions();
  Started = true;
}

void FreeImaging() {
  if (!Started) return;
  ReleaseOptions();
  ReleaseFileFormats();
  FreeBuiltInFileFormatModules();
  Started = false;
}

}  // namespace imaging
