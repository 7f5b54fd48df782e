// Start-up and shutdown of the library, in their fixed order.
#include "Imaging.h"
#include "ImagingFormats.h"
#include "ImagingIO.h"

namespace imaging {

namespace {
bool Started = false;
}  // namespace

void InitImaging() {
  if (Started) return;
  // 1. The I/O layer's routine tables, file routines active.
  InitIOBackends();
  // 2. The file formats register here, in their fixed order, once they exist.
  // 3. The core: the pixel format table, then the global options.
  InitFormatTable(FormatInfoTable);
  RegisterGlobalOptions();
  Started = true;
}

void FreeImaging() {
  if (!Started) return;
  ReleaseOptions();
  Started = false;
}

}  // namespace imaging
