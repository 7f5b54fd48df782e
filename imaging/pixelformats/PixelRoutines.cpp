// Single-pixel routines of the descriptors, chosen by each format's routine variant.
#include "FormatTableRows.h"

namespace imaging {

void AssignPixelRoutines(TImageFormatInfo& info, TPixelRoutineKind) {
  info.LoadPixel32 = nullptr;
  info.LoadPixelFP = nullptr;
  info.StorePixel32 = nullptr;
  info.StorePixelFP = nullptr;
}

}  // namespace imaging
