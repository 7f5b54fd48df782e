// Starting, stopping and waiting for the worker processes, and the temporary targets they
// leave behind.
#include "WorkerPool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "RunSignals.h"
#include "WorkerProcess.h"

// Handed to posix_spawn so that workers run with the environment of this process.
extern char** environ;

namespace velorn {

// The disposition belongs to the whole process, so nested objects must end in reverse order for
// the first one to be restored.
TIgnoredBrokenPipe::TIgnoredBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous_);
}

TIgnoredBrokenPipe::~TIgnoredBrokenPipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }

TTemporaryFiles::~TTemporaryFiles() {
  // Each file is deleted before its slot is given up, so it stays registered for as long as it
  // exists. Forget is not used because erasing would invalidate the loop's iterator.
  for (const auto& [name, slot] : names_) {
    ::unlink(name.c_str());
    UnregisterTemporaryFile(slot);
  }
}

void TTemporaryFiles::Add(const std::string& name) {
  // Tested beforehand because emplace evaluates its arguments first: a repeated name would
  // register a second slot that the map never stores.
  if (!name.empty() && names_.count(name) == 0) names_.emplace(name, RegisterTemporaryFile(name));
}

void TTemporaryFiles::Forget(const std::string& name) {
  const auto found = names_.find(name);
  if (found == names_.end()) return;
  // The slot number lives in the map node, so this comes before the erase.
  UnregisterTemporaryFile(found->second);
  names_.erase(found);
}

void TTemporaryFiles::Discard(const std::string& name) {
  if (name.empty()) return;
  ::unlink(name.c_str());
  Forget(name);
}

void TWorkerPool::StartWorkers(size_t count, const TWorkerFlags& flags) {
  std::string executable = std::filesystem::read_symlink("/proc/self/exe", error_).string();
  // Without its own path the pool stays empty, which callers see through AnyAlive.
  if (error_) return;
  count = std::min(count, WorkersWithinDescriptorLimit());
  for (size_t i = 0; i < count; ++i) {
    TWorker worker = Start(executable, flags);
    if (!worker.Alive()) break;
    workers_.push_back(worker);
  }
}

TWorkerPool::~TWorkerPool() {
  // After Finish the workers are already reset and Stop returns at once; otherwise they are
  // killed.
  for (TWorker& worker : workers_) Stop(worker, !finished_);
}

size_t TWorkerPool::WorkersWithinDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  std::error_code error;
  size_t open = 0;
  for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
    ++open;
  if (error) return SIZE_MAX;
  // With a limit of 1024 and 10 open, 1014 are free and (1014 - 16 - 2) / 2 gives 498 workers. The
  // last one starts with 20 free, uses 4 and leaves the reserve of 16. Below 20 free the result is
  // 0.
  const size_t free = limit.rlim_cur > open ? size_t(limit.rlim_cur) - open : 0;
  // Starting one takes four descriptors for a moment, and it keeps two.
  return free >= DescriptorReserve + 4 ? (free - DescriptorReserve - 2) / 2 : 0;
}

bool TWorkerPool::AnyAlive() const {
  return std::any_of(workers_.begin(), workers_.end(), [](const TWorker& w) { return w.Alive(); });
}

void TWorkerPool::Stop(TWorker& worker, bool kill) {
  if (!worker.Alive()) return;
  if (kill) ::kill(worker.Pid, SIGTERM);
  ::close(worker.TaskDescriptor);
  ::close(worker.ResultDescriptor);
  int status = 0;
  // The pipes must be closed before this wait: an idle worker ends only when its task stream does.
  // A signal merely restarts the wait.
  while (::waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
  }
  UnregisterWorkerProcess(worker.Pid);
  // Makes Alive() false, so stopping the same worker again does nothing.
  worker = TWorker{};
}

void TWorkerPool::Finish() {
  finished_ = true;
  for (TWorker& worker : workers_) Stop(worker, false);
}

TWorker TWorkerPool::Start(const std::string& executable, const TWorkerFlags& flags) {
  int tasks[2];
  int results[2];
  // Close-on-exec keeps later workers from inheriting this pipe's write end, which would hold the
  // task stream open after Stop closes it.
  if (::pipe2(tasks, O_CLOEXEC) != 0) return {};
  if (::pipe2(results, O_CLOEXEC) != 0) {
    ::close(tasks[0]);
    ::close(tasks[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates made in the child do not carry close-on-exec, so just these ends survive under
  // the numbers the worker expects.
  posix_spawn_file_actions_adddup2(&actions, tasks[0], 0);
  posix_spawn_file_actions_adddup2(&actions, results[1], WorkerResultDescriptor);
  // A worker's report lines travel in its results; nothing else of it may reach the report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // argv takes writable pointers into these local strings, which must stay unchanged until
  // posix_spawn returns.
  std::string program = executable;
  std::string argument = WorkerArgument;
  std::string keepGoing = WorkerKeepGoingArgument;
  std::string quiet = WorkerQuietArgument;
  std::string report = WorkerReportArgument;
  std::string textureOptions = WorkerTextureArgument;
  std::vector<char*> argv{program.data(), argument.data()};
  if (flags.KeepGoing) argv.push_back(keepGoing.data());
  if (flags.Quiet) argv.push_back(quiet.data());
  std::string folder = flags.ReportFolder;
  if (!folder.empty()) argv.insert(argv.end(), {report.data(), folder.data()});
  // The texture options as option and value pairs, a flag's value as an empty argument.
  std::vector<std::string> texture = flags.TextureArguments;
  // Has to come last, since RunWorker takes everything behind this marker as texture arguments.
  if (!texture.empty()) argv.push_back(textureOptions.data());
  for (std::string& argument : texture) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  // The child's ends are closed here whether or not it started; keeping results[1] open would hide
  // a dead worker's end of stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(tasks[0]);
  ::close(results[1]);
  if (failed != 0) {
    ::close(tasks[1]);
    ::close(results[0]);
    return {};
  }
  RegisterWorkerProcess(pid);
  return {pid, tasks[1], results[0], NoEntry};
}

}  // namespace velorn
