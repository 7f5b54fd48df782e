// The started flag of the library and the check of the entry points that need it.
#include <imaging/ImagingErrors.h>
#include "LibraryState.h"
#include "Messages.h"

namespace imaging {

namespace {
bool Started = false;
}  // namespace

bool ImagingStarted() { return Started; }

void SetImagingStarted(bool started) { Started = started; }

void RequireImagingStarted() {
  if (!Started) throw EImagingError(messages::ImagingNotStarted);
}

}  // namespace imaging
