// One run of the tool, from the banner to the totals line.
#pragma once

namespace velorn {

/// Starts the image library, prints the banner, reads the command line and the recovery
/// list, converts every entry and prints the totals, then shuts the library down. Any
/// error ends the run with one line, the error's class name, ": " and its message.
/// Always returns 0, the process's exit code.
int RunTool(int argc, char** argv);

}  // namespace velorn
