// Includes a header of the pixel arithmetic layer. The layer check builds this file once
// with the pixels layer's view, which must work, and once with the records layer's view,
// which must not: the records layer lies below and cannot see the layers above it.
#include "FamilyRoutines.h"

int LayerProbe() { return 0; }
