// The tool's command line: -vln with the recovery list's file name, -d, -dvln and -j.
#pragma once

#include <cstdint>

namespace velorn {

/// The number of processors the tool may run on (its affinity mask), at least 1 and at
/// most 1024: the worker count of -j alone or -j 0.
[[nodiscard]] uint32_t ProcessorCount();

/// Reads the program arguments into Driver.ListFileName, Driver.DeleteSources and
/// Driver.DeleteList. Options are case-insensitive, file names are taken as they stand.
/// True when a -vln named an existing file. A -vln whose file does not exist prints
/// "-f argument needs existing file !" and ends the scan; a list accepted before it
/// stays accepted. -j N, wherever it stands, sets Driver.Jobs to N workers (at most
/// 1024); -j alone or -j 0 to one per processor.
bool ParseSettings(int argc, char** argv);

}  // namespace velorn
