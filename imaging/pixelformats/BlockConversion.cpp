// Conversion from and to block-compressed formats. Block compression arrives with its own
// coder; until then no block conversion is made.
#include "ImagingFormats.h"

namespace imaging {

bool ConvertBlockImage(TImageData&, TImageFormatId) { return false; }

}  // namespace imaging
