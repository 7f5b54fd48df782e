// The parent side of a run with workers: which entries may run ahead of which, the worker
// processes and their pipes, the temporary targets, and the taking over of results in
// list order.
#include "ParallelRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "CommandLine.h"
#include "DriverState.h"
#include "EntryConversion.h"
#include "FileSystem.h"
#include "FolderListing.h"
#include "HeapRelease.h"
#include "StickySettings.h"
#include "WorkerProcess.h"
#include "WorkerProtocol.h"

extern char** environ;

namespace velorn {

namespace {

constexpr size_t NoEntry = std::numeric_limits<size_t>::max();

/// How many entries past the first one not yet taken over may be handed out per worker;
/// keeps the number of temporary targets on disk, and the work an error discards, small.
constexpr size_t LookAheadPerWorker = 8;

/// The current folder, asked once: the tool never changes it, and asking costs a system
/// call that a long list would make three times per entry. Empty when it cannot be had.
const std::string& CurrentFolder() {
  static const std::string folder = [] {
    std::error_code ignored;
    return std::filesystem::current_path(ignored).string();
  }();
  return folder;
}

/// Whether an absolute path is in normal form already: no empty, "." or ".." component
/// and no separator at the end. Most names are, and normalizing them costs more than the
/// rest of the entry's planning.
bool IsPlainAbsolutePath(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.back() == '/') return false;
  for (size_t start = 1; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const size_t length = end - start;
    if (length == 0 || (length == 1 && path[start] == '.') ||
        (length == 2 && path[start] == '.' && path[start + 1] == '.'))
      return false;
    start = end + 1;
  }
  return true;
}

/// A file name compared as a path: the same file spelled "a/./b" and "a/b" is one file.
std::string PathKey(const std::string& name) {
  if (name.empty()) return name;
  std::string absolute = name.front() == '/' || CurrentFolder().empty() ? name : CurrentFolder() + '/' + name;
  if (IsPlainAbsolutePath(absolute)) return absolute;
  return std::filesystem::path(absolute).lexically_normal().string();
}

/// The temporary name of an entry's target: hidden, in the target's folder, and with the
/// target's extension last, since the library picks the file format by the extension.
std::string TemporaryName(const std::string& target, size_t index) {
  const size_t slash = target.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = target.rfind('.');
  const size_t stemEnd = dot == std::string::npos || dot < nameStart ? target.size() : dot;
  return target.substr(0, nameStart) + '.' + target.substr(nameStart, stemEnd - nameStart) + ".velorn-" +
         std::to_string(::getpid()) + '-' + std::to_string(index) + target.substr(stemEnd);
}

/// The last entry that wrote (or deleted) each file, by a 64-bit hash of the file's path key
/// in one flat table with linear probing: a long list costs one probe per look-up and no
/// allocation per name, where a map of the names costs several cache misses and a node each.
/// Two keys of the same hash (rare) share a slot; that can only make an entry wait for one
/// it need not wait for, never let it run before one it must wait for.
class TLastEntryIndex {
 public:
  /// Room for count distinct keys, the table at most half full.
  explicit TLastEntryIndex(size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) slots <<= 1;
    slots_.resize(count == 0 ? 0 : slots);
  }

  /// The entry last set for key, or NoEntry.
  [[nodiscard]] size_t Find(const std::string& key) const {
    if (slots_.empty()) return NoEntry;
    const TSlot& slot = slots_[Probe(HashOf(key))];
    return slot.Hash == 0 ? NoEntry : slot.Entry;
  }

  /// Records entry for key; at most count distinct keys.
  void Set(const std::string& key, size_t entry) {
    const uint64_t hash = HashOf(key);
    TSlot& slot = slots_[Probe(hash)];
    slot.Hash = hash;
    slot.Entry = entry;
  }

 private:
  struct TSlot {
    uint64_t Hash = 0;  ///< 0: empty
    size_t Entry = NoEntry;
  };

  static uint64_t HashOf(const std::string& key) {
    const uint64_t hash = std::hash<std::string>{}(key);
    return hash == 0 ? 1 : hash;
  }

  /// The slot that holds hash, or the empty slot where it goes.
  [[nodiscard]] size_t Probe(uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>(hash) & mask;
    while (slots_[at].Hash != 0 && slots_[at].Hash != hash) at = (at + 1) & mask;
    return at;
  }

  std::vector<TSlot> slots_;
};

/// SIGPIPE ignored while the run writes to workers, so a worker that died shows as a failed
/// write instead of ending the tool.
class TIgnoredBrokenPipe {
 public:
  TIgnoredBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~TIgnoredBrokenPipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  TIgnoredBrokenPipe(const TIgnoredBrokenPipe&) = delete;
  TIgnoredBrokenPipe& operator=(const TIgnoredBrokenPipe&) = delete;

 private:
  struct sigaction previous_ {};
};

/// Temporary targets not yet renamed into place; whatever is left when the run ends,
/// normally or by an error, is deleted.
class TTemporaryFiles {
 public:
  TTemporaryFiles() = default;
  ~TTemporaryFiles() {
    for (const std::string& name : names_) ::unlink(name.c_str());
  }
  TTemporaryFiles(const TTemporaryFiles&) = delete;
  TTemporaryFiles& operator=(const TTemporaryFiles&) = delete;

  void Add(const std::string& name) { names_.insert(name); }
  /// The file was renamed into place.
  void Forget(const std::string& name) { names_.erase(name); }
  /// The file's work is discarded.
  void Discard(const std::string& name) {
    ::unlink(name.c_str());
    names_.erase(name);
  }

 private:
  std::set<std::string> names_;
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

/// The worker processes, started as this same executable. They end when their task pipe
/// closes; when the run is left by an error they are killed instead, their work being of
/// no use. Either way each is waited for.
class TWorkerPool {
 public:
  TWorkerPool() = default;
  /// Starts up to count workers; stops at the first that cannot be started (a limit on
  /// processes or open files), and the run goes on with those it has, or none.
  void StartWorkers(size_t count) {
    std::string executable = std::filesystem::read_symlink("/proc/self/exe", error_).string();
    if (error_) return;
    for (size_t i = 0; i < count; ++i) {
      TWorker worker = Start(executable);
      if (!worker.Alive()) break;
      workers_.push_back(worker);
    }
  }
  ~TWorkerPool() {
    for (TWorker& worker : workers_) Stop(worker, !finished_);
  }
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  std::vector<TWorker>& Workers() { return workers_; }

  [[nodiscard]] bool AnyAlive() const {
    return std::any_of(workers_.begin(), workers_.end(), [](const TWorker& w) { return w.Alive(); });
  }

  /// Closes the worker's pipes and waits for it; kill ends it at once first.
  static void Stop(TWorker& worker, bool kill) {
    if (!worker.Alive()) return;
    if (kill) ::kill(worker.Pid, SIGKILL);
    ::close(worker.TaskDescriptor);
    ::close(worker.ResultDescriptor);
    int status = 0;
    while (::waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    worker = TWorker{};
  }

  /// The normal end: every worker is told to stop and waited for.
  void Finish() {
    finished_ = true;
    for (TWorker& worker : workers_) Stop(worker, false);
  }

 private:
  static TWorker Start(const std::string& executable) {
    int tasks[2];
    int results[2];
    if (::pipe2(tasks, O_CLOEXEC) != 0) return {};
    if (::pipe2(results, O_CLOEXEC) != 0) {
      ::close(tasks[0]);
      ::close(tasks[1]);
      return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, tasks[0], 0);
    posix_spawn_file_actions_adddup2(&actions, results[1], WorkerResultDescriptor);
    // A worker's report lines travel in its results; nothing else of it may reach the report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = executable;
    std::string argument = WorkerArgument;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(tasks[0]);
    ::close(results[1]);
    if (failed != 0) {
      ::close(tasks[1]);
      ::close(results[0]);
      return {};
    }
    return {pid, tasks[1], results[0], NoEntry};
  }

  std::error_code error_;
  std::vector<TWorker> workers_;
  bool finished_ = false;
};

enum class TStage : uint8_t { Waiting, Running, Finished };

/// What the run knows of one entry.
struct TEntryWork {
  std::string Source;
  std::string Target;
  std::string Mask;
  std::string SaveName;
  /// The last earlier entry that must be taken over before this one may run, or NoEntry.
  size_t After = NoEntry;
  /// The DDS settings the entry runs (or ran) with.
  TStickySettings Settings;
  TStage Stage = TStage::Waiting;
  /// Converted here, never handed out: its source was missing when the run started and no
  /// earlier entry writes it, so a worker would only find it missing too.
  bool Local = false;
  TWorkerResult Result;
};

class TParallelRun {
 public:
  explicit TParallelRun(uint32_t jobs) : work_(Driver.Entries.size()) {
    PlanEntries();
    // Never more workers than entries they could convert.
    pool_.StartWorkers(std::min<size_t>(jobs, MarkLocalEntries()));
    const size_t started = pool_.Workers().size();
    if (started > ProcessorCount()) {
      std::cerr << "-j " << jobs << ": " << started << " worker processes started on " << ProcessorCount()
                << " processors\n";
    }
    window_ = LookAheadPerWorker * std::max<size_t>(started, 1);
  }

  void Run() {
    TStickySettings settings = TStickySettings::Read();
    Predict(0, settings);
    while (next_ < work_.size()) {
      TEntryWork& work = work_[next_];
      if (work.Stage == TStage::Finished ||
          (work.Stage == TStage::Waiting && (work.Local || !pool_.AnyAlive()))) {
        TakeOver(next_, settings);
        ++next_;
        continue;
      }
      HandOut();
      WaitForResults();
    }
    pool_.Finish();
  }

 private:
  /// Names of every entry, and for each the last earlier entry whose outcome changes the
  /// files it reads: one that writes its source or mask, or under -d deletes one of them.
  /// Entries that write the same target need nothing here: targets go into place in list
  /// order anyway.
  void PlanEntries() {
    TLastEntryIndex lastWriter(work_.size());
    TLastEntryIndex lastDeleter(Driver.DeleteSources ? 2 * work_.size() : 0);
    auto latest = [](const TLastEntryIndex& index, const std::string& key, size_t& after) {
      const size_t found = index.Find(key);
      if (found != NoEntry && (after == NoEntry || found > after)) after = found;
    };
    for (size_t i = 0; i < work_.size(); ++i) {
      const TVelornEntry& entry = Driver.Entries[i];
      TEntryWork& work = work_[i];
      work.Source = EntryFileName(entry, entry.SourceKind);
      work.Target = EntryFileName(entry, entry.TargetKind);
      work.Mask = EntryMaskName(entry);
      const std::string source = PathKey(work.Source);
      const std::string target = PathKey(work.Target);
      const std::string mask = PathKey(work.Mask);
      for (const std::string* key : {&source, &mask}) {
        latest(lastWriter, *key, work.After);
        if (Driver.DeleteSources) latest(lastDeleter, *key, work.After);
      }
      lastWriter.Set(target, i);
      if (Driver.DeleteSources) {
        lastDeleter.Set(source, i);
        lastDeleter.Set(mask, i);
      }
    }
  }

  /// The entries whose source is missing and that no earlier entry writes are converted
  /// here (ConvertEntry finds them missing in list order, as the serial loop does); returns
  /// the number of the others, the entries a worker may be given.
  size_t MarkLocalEntries() {
    // Each folder is read once instead of a system call per entry. The listing is only a
    // hint: an entry marked wrongly is converted here or found missing by its worker, and
    // either way taken over in order like any other.
    TFolderListings folders;
    for (size_t i = 0; i < work_.size(); ++i) {
      TEntryWork& work = work_[i];
      work.Local = work.After == NoEntry && !folders.MayExist(work.Source);
      if (!work.Local) handable_.push_back(i);
    }
    return handable_.size();
  }

  /// The end of the entries a worker may be given while from is the first entry not yet
  /// taken over: window_ entries of those a worker may be given, counted from from, so that
  /// entries converted here (a long run of missing sources) do not starve the workers.
  size_t LookAheadEnd(size_t from) {
    while (handCursor_ < handable_.size() && handable_[handCursor_] < from) ++handCursor_;
    const size_t last = handCursor_ + window_;
    return last < handable_.size() ? handable_[last] : work_.size();
  }

  /// The settings of the entries from first on that have not run yet, assuming each
  /// entry before them loads its source, as far as a worker may be given one (first is the
  /// first entry not yet taken over, or the one after it).
  /// Entries worked out before are done again only until one already holds the settings
  /// that reach it, since those after it were worked out from the same values; so each
  /// call costs the look-ahead window at most, and a long list costs time in proportion
  /// to its length.
  void Predict(size_t first, TStickySettings settings) {
    size_t i = first;
    for (; i < predicted_; ++i) {
      TEntryWork& work = work_[i];
      if (work.Stage == TStage::Waiting) {
        if (i != first && work.Settings == settings) {
          i = predicted_;
          settings = predictedAfter_;
          break;
        }
        work.Settings = settings;
      }
      settings = settings.After(Driver.Entries[i]);
    }
    // Entries beyond those worked out have not been handed out yet.
    for (const size_t end = LookAheadEnd(first); i < end; ++i) {
      work_[i].Settings = settings;
      settings = settings.After(Driver.Entries[i]);
    }
    predicted_ = i;
    predictedAfter_ = settings;
  }

  /// Gives each idle worker the first entry that may run.
  void HandOut() {
    const size_t end = LookAheadEnd(next_);
    // Entries handed out never wait again: the scan starts behind the first run of them.
    scanFrom_ = std::max(scanFrom_, handCursor_);
    while (scanFrom_ < handable_.size() && handable_[scanFrom_] < end &&
           work_[handable_[scanFrom_]].Stage != TStage::Waiting)
      ++scanFrom_;
    size_t position = scanFrom_;
    for (TWorker& worker : pool_.Workers()) {
      if (!worker.Alive() || worker.Busy()) continue;
      while (position < handable_.size() && handable_[position] < end &&
             (work_[handable_[position]].Stage != TStage::Waiting ||
              (work_[handable_[position]].After != NoEntry && work_[handable_[position]].After >= next_))) {
        ++position;
      }
      if (position >= handable_.size() || handable_[position] >= end) return;
      const size_t candidate = handable_[position];
      TEntryWork& work = work_[candidate];
      // Named only now: most entries of a long list may never be handed out.
      work.SaveName = TemporaryName(work.Target, candidate);
      const TWorkerTask task{static_cast<uint32_t>(candidate), Driver.Entries[candidate], work.Settings,
                             work.SaveName};
      temporaries_.Add(work.SaveName);
      if (!SendTask(worker.TaskDescriptor, task)) {
        temporaries_.Discard(work.SaveName);
        TWorkerPool::Stop(worker, true);
        continue;
      }
      worker.Entry = candidate;
      work.Stage = TStage::Running;
    }
  }

  /// Waits until at least one busy worker reports, and files every report that came.
  void WaitForResults() {
    std::vector<pollfd> waits;
    std::vector<TWorker*> waiting;
    for (TWorker& worker : pool_.Workers()) {
      if (!worker.Busy()) continue;
      waits.push_back({worker.ResultDescriptor, POLLIN, 0});
      waiting.push_back(&worker);
    }
    if (waits.empty()) return;
    while (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      // Without a way to wait for them the workers are of no use: their entries are
      // converted here instead.
      for (TWorker* worker : waiting) {
        work_[worker->Entry].Stage = TStage::Finished;
        work_[worker->Entry].Result.Status = TWorkerStatus::Failed;
        TWorkerPool::Stop(*worker, true);
      }
      return;
    }
    for (size_t i = 0; i < waits.size(); ++i) {
      if (waits[i].revents == 0) continue;
      TWorker& worker = *waiting[i];
      TEntryWork& work = work_[worker.Entry];
      worker.Entry = NoEntry;
      work.Stage = TStage::Finished;
      if (!ReceiveResult(worker.ResultDescriptor, work.Result) ||
          work.Result.Index != static_cast<uint32_t>(&work - work_.data())) {
        work.Result.Status = TWorkerStatus::Failed;
        TWorkerPool::Stop(worker, true);
      } else if (work.Result.Status == TWorkerStatus::Failed) {
        TWorkerPool::Stop(worker, false);
      }
    }
  }

  /// Takes over entry index, the first one not yet taken over, with the settings the
  /// entries before it left: its worker's result when that is a written target made with
  /// these settings, else the entry converted here, as the one-by-one loop does it.
  void TakeOver(size_t index, TStickySettings& settings) {
    TEntryWork& work = work_[index];
    TStickySettings after;
    if (work.Stage == TStage::Finished && work.Result.Status == TWorkerStatus::Converted &&
        work.Settings == settings && std::rename(work.SaveName.c_str(), work.Target.c_str()) == 0) {
      temporaries_.Forget(work.SaveName);
      if (Driver.DeleteSources) {
        if (work.Source != work.Target) DeleteFile(work.Source);
        if (work.Result.MaskLoaded) DeleteFile(work.Mask);
      }
      std::cout << work.Result.Output;
      ++Driver.Converted;
      after = work.Result.Settings;
    } else {
      if (work.Stage != TStage::Waiting) temporaries_.Discard(work.SaveName);
      settings.Apply();
      Driver.SaveNameOverride.clear();
      if (ConvertEntry(index)) ++Driver.Converted;
      ReleaseFreeHeap();
      after = TStickySettings::Read();
    }
    settings = after;
    if (index + 1 < work_.size()) Predict(index + 1, settings);
  }

  std::vector<TEntryWork> work_;
  TIgnoredBrokenPipe brokenPipe_;
  // Declared before the pool, so its files go only once every worker has ended.
  TTemporaryFiles temporaries_;
  TWorkerPool pool_;
  /// The first entry not yet taken over.
  size_t next_ = 0;
  /// How many of the entries a worker may be given, from next_ on, may be handed out.
  size_t window_ = LookAheadPerWorker;
  /// The entries a worker may be given (those not Local), in list order, and the position
  /// in it of the first one at or after next_.
  std::vector<size_t> handable_;
  size_t handCursor_ = 0;
  /// Position in handable_ before which no entry waits to be handed out.
  size_t scanFrom_ = 0;
  /// Entries before this one have their settings worked out; predictedAfter_ holds the
  /// settings the last of them leaves.
  size_t predicted_ = 0;
  TStickySettings predictedAfter_;
};

}  // namespace

void RunEntriesInParallel(uint32_t jobs) {
  TParallelRun run(jobs);
  run.Run();
}

}  // namespace velorn
