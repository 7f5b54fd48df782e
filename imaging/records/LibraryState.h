// Whether the library is started: InitImaging sets it once every table is filled, and
// FreeImaging clears it before it releases them. The entry points that need that state (the
// format registry and its lookups, the I/O tables of loads and saves, the option table) ask
// for it first, so that a call before InitImaging or after FreeImaging raises a clear error
// instead of reaching tables that are empty or gone.
#pragma once

namespace imaging {

[[nodiscard]] bool ImagingStarted();
void SetImagingStarted(bool started);
/// Raises EImagingError saying that InitImaging has not been called when the library is
/// not started.
void RequireImagingStarted();

}  // namespace imaging
