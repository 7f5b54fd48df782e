// Test helper: fork and execv with standard output on a pipe.
#include "driver/ProcessRunner.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>

namespace velorn::test {

namespace {

[[noreturn]] void RaiseSystemError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

/// Starts program with its standard output on a pipe; returns the pid and the read end.
std::pair<pid_t, int> Start(const std::string& program, const std::vector<std::string>& args,
                            const TProcessOptions& options) {
  // The argument vector is built before the fork: the child only calls async-signal-safe
  // functions.
  std::vector<std::string> strings;
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into strings, so that vector must not grow or change between here and
  // execv.
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) RaiseSystemError("pipe");
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    RaiseSystemError("fork");
  }
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // Zero leaves the limit alone. Exit code 126 tells the parent that the setup failed, 127 that
    // execv did.
    if (options.FileSizeLimit != 0) {
      const rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // The group changes first, because a process that has given up root through setuid may no
    // longer change its group. Negative ids change nothing.
    if (options.GroupId >= 0 && ::setgid(static_cast<gid_t>(options.GroupId)) != 0) ::_exit(126);
    if (options.UserId >= 0 && ::setuid(static_cast<uid_t>(options.UserId)) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  // The caller now owns both: it has to close the descriptor and wait for the pid.
  return {child, pipeEnds[0]};
}

/// Reads from descriptor until the end; false there.
bool ReadSome(int descriptor, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    // A read error counts as the end of the output. Otherwise one call appends a single chunk of
    // at most 4096 bytes, so callers loop.
    if (got <= 0) return false;
    text.append(buffer, static_cast<size_t>(got));
    return true;
  }
}

void Finish(int status, TProcessResult& result) {
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
}

int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) RaiseSystemError("waitpid");
  }
  return status;
}

}  // namespace

TProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const TProcessOptions& options) {
  const auto [child, output] = Start(program, args, options);
  TProcessResult result;
  // The pipe is drained before the wait: a child that fills it blocks in write and would never
  // exit.
  while (ReadSome(output, result.Output)) {
  }
  ::close(output);
  Finish(WaitFor(child), result);
  return result;
}

TRunningProcess::TRunningProcess(const std::string& program, const std::vector<std::string>& args) {
  std::tie(pid_, output_) = Start(program, args, {});
}

TRunningProcess::~TRunningProcess() {
  if (output_ >= 0) ::close(output_);
  // Once the child has been waited for, its pid may belong to another process, so it must not be
  // killed.
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Blocks until a whole line is there. After reading "ab\ncd" it gives "ab" and keeps "cd" in
// pending_; an unfinished last line returns false and is left for Wait.
bool TRunningProcess::ReadLine(std::string& line) {
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    if (!ReadSome(output_, pending_)) return false;
  }
}

bool TRunningProcess::Running() {
  if (ended_) return false;
  // WNOHANG gives 0 while the child runs. A child can be reaped only once, so its status is kept
  // in status_ for Wait.
  const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
  if (done == pid_) ended_ = true;
  return !ended_;
}

void TRunningProcess::Signal(int signalNumber) { ::kill(pid_, signalNumber); }

TProcessResult TRunningProcess::Wait() {
  TProcessResult result;
  // Output holds just what ReadLine has not handed out yet.
  result.Output = std::move(pending_);
  while (ReadSome(output_, result.Output)) {
  }
  ::close(output_);
  output_ = -1;
  if (!ended_) status_ = WaitFor(pid_);
  ended_ = true;
  Finish(status_, result);
  return result;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // Line ends are dropped and empty lines kept: "a\n\nb\n" gives "a", "" and "b", and empty text
  // gives no lines.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace velorn::test
