// The tool's usage text, printed by -h and --help.
#pragma once

#include <iosfwd>

namespace velorn {

/// The options, the kinds of file a list names, the pixel formats an entry may ask for
/// with their ids, the exit codes and where the documentation is.
void PrintUsage(std::ostream& out);

}  // namespace velorn
