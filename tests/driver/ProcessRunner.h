// Test helper: runs a program with arguments, without a shell, captures what it writes to
// standard output, and splits that into lines.
#pragma once

#include <string>
#include <vector>

namespace velorn::test {

struct TProcessResult {
  /// Everything the program wrote to standard output.
  std::string Output;
  /// The exit code, or -1 when the program did not exit normally.
  int ExitCode = -1;
  /// The signal that ended the program, or 0.
  int Signal = 0;
};

/// Runs program with args as its arguments 1..N (argument 0 is program itself) and waits
/// for it to end. Standard error stays the caller's, so sanitizer reports show.
TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args);

/// The lines of a program's output, without their line ends.
[[nodiscard]] std::vector<std::string> SplitLines(const std::string& text);

}  // namespace velorn::test
