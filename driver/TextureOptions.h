// The run-wide texture options: the block encoder (--dxt), and the mip chain's kernel
// (--mip-filter), light (--srgb), alpha coverage (--alpha-coverage) and normals
// (--normal-map). Each sets one of the library's numbered options for the whole run; the
// workers of -j get the same arguments.
#pragma once

#include <string>
#include <vector>

namespace velorn {

/// How many values follow a texture option given in lower case (0 or 1); -1 for any other
/// argument.
[[nodiscard]] int TextureOptionValues(const std::string& option);

/// Sets the numbered options of the texture options given as option (lower case) and value
/// pairs, the value empty for a flag or a missing value. Raises EError with the values
/// the option takes for a value it does not take.
void ApplyTextureOptions(const std::vector<std::string>& arguments);

}  // namespace velorn
