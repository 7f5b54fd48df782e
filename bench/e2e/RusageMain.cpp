// velorn_rusage: runs a command and writes its CPU seconds and peak resident set to a file,
// in the lines run.sh reads from GNU time's verbose report. The benchmark uses it where
// GNU time is not installed (a build machine without network, say).
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int ExecFailed = 127;
constexpr int SignalBase = 128;

int Usage() {
  std::fprintf(stderr,
               "Usage: velorn_rusage -o FILE COMMAND [ARGUMENT...]\n"
               "Runs COMMAND and writes its user and system CPU seconds and its largest resident\n"
               "set (of it and the children it waited for) to FILE. The exit code is COMMAND's.\n");
  return 2;
}

double Seconds(const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) * 1e-6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::string_view(argv[1]) != "-o") return Usage();
  const char* report = argv[2];
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "velorn_rusage: cannot start %s: %s\n", argv[3], std::strerror(errno));
    return ExecFailed;
  }
  if (child == 0) {
    execvp(argv[3], argv + 3);
    std::fprintf(stderr, "velorn_rusage: cannot run %s: %s\n", argv[3], std::strerror(errno));
    _exit(ExecFailed);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "velorn_rusage: lost %s: %s\n", argv[3], std::strerror(errno));
      return ExecFailed;
    }
  }
  std::FILE* out = std::fopen(report, "w");
  if (out == nullptr) {
    std::fprintf(stderr, "velorn_rusage: cannot create %s: %s\n", report, std::strerror(errno));
  } else {
    // ru_maxrss is in kilobytes on Linux, as GNU time reports it.
    std::fprintf(out,
                 "\tCommand being timed: \"%s\"\n\tUser time (seconds): %.2f\n\tSystem time (seconds): %.2f\n"
                 "\tMaximum resident set size (kbytes): %ld\n",
                 argv[3], Seconds(usage.ru_utime), Seconds(usage.ru_stime), usage.ru_maxrss);
    std::fclose(out);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? SignalBase + WTERMSIG(status) : ExecFailed;
}
