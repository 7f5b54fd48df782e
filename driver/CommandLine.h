// The tool's command line: -vln with the recovery list's file name, -d and -dvln.
#pragma once

namespace velorn {

/// Reads the program arguments into Driver.ListFileName, Driver.DeleteSources and
/// Driver.DeleteList. Options are case-insensitive, file names are taken as they stand.
/// True when a -vln named an existing file. A -vln whose file does not exist prints
/// "-f argument needs existing file !" and ends the scan; a list accepted before it
/// stays accepted.
bool ParseSettings(int argc, char** argv);

}  // namespace velorn
