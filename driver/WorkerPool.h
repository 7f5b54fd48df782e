// The worker processes of a run with -j: the pool that starts, stops and waits for them,
// the temporary targets they leave until the run renames them into place, and the
// ignoring of SIGPIPE while the run writes to them.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace velorn {

/// No entry: a worker without a task, an entry that waits for no other.
inline constexpr size_t NoEntry = std::numeric_limits<size_t>::max();

/// SIGPIPE ignored while the run writes to workers, so a worker that died shows as a failed
/// write instead of ending the tool.
class TIgnoredBrokenPipe {
 public:
  TIgnoredBrokenPipe();
  ~TIgnoredBrokenPipe();
  TIgnoredBrokenPipe(const TIgnoredBrokenPipe&) = delete;
  TIgnoredBrokenPipe& operator=(const TIgnoredBrokenPipe&) = delete;

 private:
  struct sigaction previous_ {};
};

/// Temporary targets the workers wrote and that are not yet renamed into place; whatever is
/// left when the run ends, normally, by an error or by a signal, is deleted.
class TTemporaryFiles {
 public:
  TTemporaryFiles() = default;
  ~TTemporaryFiles();
  TTemporaryFiles(const TTemporaryFiles&) = delete;
  TTemporaryFiles& operator=(const TTemporaryFiles&) = delete;

  void Add(const std::string& name);
  /// The file was renamed into place.
  void Forget(const std::string& name);
  /// The file's work is discarded.
  void Discard(const std::string& name);

 private:
  std::map<std::string, size_t> names_;
};

/// One worker process and the two pipes to it.
struct TWorker {
  pid_t Pid = -1;
  int TaskDescriptor = -1;
  int ResultDescriptor = -1;
  /// The entry it is converting, or NoEntry.
  size_t Entry = NoEntry;

  [[nodiscard]] bool Alive() const { return Pid > 0; }
  [[nodiscard]] bool Busy() const { return Entry != NoEntry; }
};

/// How the workers run: the flags of the run they follow.
struct TWorkerFlags {
  /// -k: an error ends only its entry.
  bool KeepGoing = false;
  /// -q: no notes.
  bool Quiet = false;
  /// --report DIR: the workers make report rows and thumbnails in this folder; empty without.
  std::string ReportFolder;
  /// The texture options as option and value pairs, a flag's value empty.
  std::vector<std::string> TextureArguments;
};

/// The worker processes, started as this same executable. They end when their task pipe
/// closes; when the run is left by an error they are killed instead, their work being of
/// no use. Either way each is waited for.
class TWorkerPool {
 public:
  TWorkerPool() = default;
  /// Starts up to count workers; stops at the first that cannot be started (a limit on
  /// processes or open files), and the run goes on with those it has, or none. Under a
  /// limit on open files it starts only as many as leave DescriptorReserve descriptors
  /// free, for the files the run opens itself (sources, masks, targets, folder listings).
  void StartWorkers(size_t count, const TWorkerFlags& flags);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  std::vector<TWorker>& Workers() { return workers_; }

  /// Descriptors kept free for the run's own files while workers hold two pipe ends each.
  static constexpr size_t DescriptorReserve = 16;

  /// How many workers fit the limit on open files with DescriptorReserve to spare.
  static size_t WorkersWithinDescriptorLimit();

  [[nodiscard]] bool AnyAlive() const;

  /// Closes the worker's pipes and waits for it; kill ends it at once first, with a signal
  /// that lets it remove the temporary file it is writing.
  static void Stop(TWorker& worker, bool kill);

  /// The normal end: every worker is told to stop and waited for.
  void Finish();

 private:
  static TWorker Start(const std::string& executable, const TWorkerFlags& flags);

  std::error_code error_;
  std::vector<TWorker> workers_;
  bool finished_ = false;
};

}  // namespace velorn
