// The higher-quality block encoders of DXT1, DXT3 and DXT5, beside the defined encoder of
// BlockCodecs.h: "high" fits endpoints along the principal axis and refits them to the
// chosen indices, "best" adds a cluster-fit search over the orderings of the texels along
// the axis. Both give the same bytes at every vector level.
#pragma once

#include <cstdint>

#include "BlockEncodeForms.h"

namespace imaging {

/// The encoders a block format can be written with; Standard is the defined encoder.
enum class TBlockQuality : int32_t { Standard = 0, High = 1, Best = 2 };

/// The row encoder of a DXT format (DXT1, DXT3 or DXT5) at High or Best for the vector level
/// in force; nullptr for another format or for Standard. DXT1 texels whose alpha is below
/// 128 come out transparent, as with the defined encoder.
[[nodiscard]] TEncodeBlockRow QualityRowEncoder(int32_t format, TBlockQuality quality);
/// The same row encoder in its plain form, whatever the vector level.
[[nodiscard]] TEncodeBlockRow QualityRowEncoderPlain(int32_t format, TBlockQuality quality);

}  // namespace imaging
