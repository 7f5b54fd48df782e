// The tool's command line: -vln with the recovery list's file name, -d, -dvln, -j and the
// flags of a run.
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
/// 1024); -j alone or -j 0 to one per processor. Also reads the run's flags
/// (ParseRunOptions).
bool ParseSettings(int argc, char** argv);

/// Reads -j and the flags that may stand anywhere: -k/--keep-going, --exit-status,
/// -q/--quiet, -h/--help, --version, --report DIR and --view FILE [OUT] (options
/// case-insensitive; the argument behind -vln is a file name, never an option).
void ParseRunOptions(int argc, char** argv);

/// The note of a run whose command line named no list, or a list that does not exist.
void DiagnoseNoList(int argc, char** argv);

/// Notes on standard error for arguments the run does not act on: unknown options, a -j
/// value that is not a number, a -d or -dvln that did not take effect where it stands.
void DiagnoseArguments(int argc, char** argv);

}  // namespace velorn
