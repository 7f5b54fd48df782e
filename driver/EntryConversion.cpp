// Conversion of one recovery list entry. The image pipeline behind it is not in place
// yet, so no entry is converted.
#include "EntryConversion.h"

namespace velorn {

bool ConvertEntry([[maybe_unused]] size_t index) { return false; }

}  // namespace velorn
