// Test helper: fork and execv with standard output on a pipe.
#include "ProcessRunner.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace velorn::test {

namespace {

// Reads errno when it throws, so call it directly after the failed call, before anything else can
// change errno.
[[noreturn]] void RaiseSystemError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

/// The child's ends: its standard output, and its standard error when captured (else -1).
struct TStarted {
  pid_t Pid = -1;
  int Output = -1;
  int Errors = -1;
};

/// Starts program with its standard output (and on request its standard error) on a pipe.
TStarted Start(const std::string& program, const std::vector<std::string>& args, const TProcessOptions& options) {
  // The argument vector is built before the fork: the child only calls async-signal-safe
  // functions.
  std::vector<std::string> strings;
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  // The pointers lead into the buffers of strings, so that vector must be complete before they are
  // taken and must not change until execv.
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  int errorEnds[2] = {-1, -1};
  if (::pipe(pipeEnds) != 0) RaiseSystemError("pipe");
  if (options.CaptureErrors && ::pipe(errorEnds) != 0) RaiseSystemError("pipe");
  const pid_t child = ::fork();
  if (child < 0) RaiseSystemError("fork");
  // The child must never return into the test's code. Its checked failures end in _exit, which
  // skips the exit handlers and buffered output inherited from the parent: 126 when a limit or
  // identity could not be set, 127 when the program could not be run.
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (options.CaptureErrors) {
      ::dup2(errorEnds[1], STDERR_FILENO);
      ::close(errorEnds[0]);
      ::close(errorEnds[1]);
    }
    if (options.FileSizeLimit != 0) {
      // Sets the soft and the hard limit alike, so an unprivileged program cannot raise it again.
      const rlimit limit{options.FileSizeLimit, options.FileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // The group goes first: once the user is no longer root, the process may not change its group.
    if (options.GroupId >= 0 && ::setgid(static_cast<gid_t>(options.GroupId)) != 0) ::_exit(126);
    if (options.UserId >= 0 && ::setuid(static_cast<uid_t>(options.UserId)) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  // The parent has to drop its copies of the write ends, or reading would never reach the end of
  // the output.
  if (options.CaptureErrors) ::close(errorEnds[1]);
  // The caller now owns the read ends and must close them and wait for the child. The error end is
  // -1 when not captured.
  return {child, pipeEnds[0], errorEnds[0]};
}

/// Reads from descriptor until the end; false there.
bool ReadSome(int descriptor, std::string& text) {
  // One call appends what a single successful read delivers, at most 4096 bytes; callers repeat it
  // until it returns false.
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    text.append(buffer, static_cast<size_t>(got));
    return true;
  }
}

// Sets one field and leaves the other at its default: exit code 3 gives 3 and signal 0, a SIGKILL
// gives -1 and signal 9.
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
  const TStarted child = Start(program, args, options);
  TProcessResult result;
  // Both pipes are read as they fill, so neither stream can block the program.
  pollfd ends[2] = {{child.Output, POLLIN, 0}, {child.Errors, POLLIN, 0}};
  std::string* texts[2] = {&result.Output, &result.Errors};
  // Counts the pipes not yet at their end. poll skips a negative descriptor, so an uncaptured
  // error stream needs no special case.
  int open = child.Errors >= 0 ? 2 : 1;
  while (open > 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError("poll");
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN: a closed pipe without data may report only POLLHUP,
      // and the read then finds the end.
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      if (!ReadSome(ends[i].fd, *texts[i])) {
        ::close(ends[i].fd);
        ends[i].fd = -1;
        --open;
      }
    }
  }
  // Waits only after both pipes have ended; waiting earlier could hang on a program blocked by a
  // full pipe.
  Finish(WaitFor(child.Pid), result);
  return result;
}

TRunningProcess::TRunningProcess(const std::string& program, const std::vector<std::string>& args) {
  const TStarted child = Start(program, args, {});
  pid_ = child.Pid;
  output_ = child.Output;
}

TRunningProcess::~TRunningProcess() {
  if (output_ >= 0) ::close(output_);
  // Once the child has been waited for, its process id may belong to another process, so it must
  // not be signalled.
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Input is collected in pending_ and handed out by line: "ab\ncd" returns "ab" and keeps "cd". A
// last line without a line end is not returned but stays there for Wait.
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
  // The status of an ended child can be fetched only once, so it is kept in status_ for Wait.
  const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
  if (done == pid_) ended_ = true;
  return !ended_;
}

void TRunningProcess::Signal(int signalNumber) { ::kill(pid_, signalNumber); }

TProcessResult TRunningProcess::Wait() {
  TProcessResult result;
  result.Output = std::move(pending_);
  while (ReadSome(output_, result.Output)) {
  }
  ::close(output_);
  // Tells the destructor that nothing is left to close.
  output_ = -1;
  if (!ended_) status_ = WaitFor(pid_);
  ended_ = true;
  Finish(status_, result);
  return result;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // An empty line in the middle is kept, but a final line end adds none: "a\n\nb\n" gives "a", ""
  // and "b".
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace velorn::test
