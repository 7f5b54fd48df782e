// Test helper: runs a program with arguments, without a shell, captures what it writes to
// standard output, and splits that into lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velorn::test {

struct TProcessResult {
  /// Everything the program wrote to standard output.
  std::string Output;
  /// What it wrote to standard error, when TProcessOptions::CaptureErrors was set.
  std::string Errors;
  /// The exit code, or -1 when the program did not exit normally.
  int ExitCode = -1;
  /// The signal that ended the program, or 0.
  int Signal = 0;
};

/// What a test changes about the process it starts.
struct TProcessOptions {
  /// The file-size limit (RLIMIT_FSIZE) in bytes, or 0 for the caller's.
  uint64_t FileSizeLimit = 0;
  /// Run as this user and group (only a process running as root may); -1 keeps the caller's.
  int UserId = -1;
  int GroupId = -1;
  /// Standard error on a pipe of its own, into TProcessResult::Errors, instead of the
  /// caller's.
  bool CaptureErrors = false;
};

/// Runs program with args as its arguments 1..N (argument 0 is program itself) and waits
/// for it to end. Standard error stays the caller's, so sanitizer reports show.
TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const TProcessOptions& options = {});

/// A program started with its standard output on a pipe, read while it runs.
class TRunningProcess {
 public:
  TRunningProcess(const std::string& program, const std::vector<std::string>& args);
  /// Ends the program with SIGKILL if it still runs, and waits for it.
  ~TRunningProcess();
  TRunningProcess(const TRunningProcess&) = delete;
  TRunningProcess& operator=(const TRunningProcess&) = delete;

  /// The next line of its output without the line end; false at the end of the output.
  bool ReadLine(std::string& line);
  /// True while the program has not ended.
  [[nodiscard]] bool Running();
  void Signal(int signalNumber);
  /// Reads the rest of the output and waits for the end; the output holds what ReadLine
  /// has not returned.
  TProcessResult Wait();

 private:
  int pid_ = -1;
  int output_ = -1;
  std::string pending_;
  bool ended_ = false;
  int status_ = 0;
};

/// The lines of a program's output, without their line ends.
[[nodiscard]] std::vector<std::string> SplitLines(const std::string& text);

}  // namespace velorn::test
