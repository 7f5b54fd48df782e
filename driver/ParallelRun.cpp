// The parent side of a run with workers: which entries may run ahead of which, the worker
// processes and their pipes, the temporary targets, and the taking over of results in
// list order.
#include "ParallelRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "BatchReport.h"
#include "CommandLine.h"
#include "Diagnostics.h"
#include "DriverState.h"
#include "EntryConversion.h"
#include "EntryFiles.h"
#include "FileSystem.h"
#include "FolderListing.h"
#include "HeapRelease.h"
#include "RunSignals.h"
#include "StickySettings.h"
#include "TargetFile.h"
#include "WorkerProcess.h"
#include "WorkerProtocol.h"

extern char** environ;

namespace velorn {

namespace {

constexpr size_t NoEntry = std::numeric_limits<size_t>::max();

/// How many entries past the first one not yet taken over may be handed out per worker;
/// keeps the number of temporary targets on disk, and the work an error discards, small.
constexpr size_t LookAheadPerWorker = 8;

/// The last entry that wrote (or deleted) each file, by a 64-bit hash of the file's key in
/// one flat table with linear probing, grown to stay at most half full: a long list costs
/// one probe per look-up and no allocation per name, where a map of the names costs several
/// cache misses and a node each. Two keys of the same hash (rare) share a slot; that can
/// only make an entry wait for one it need not wait for, never let it run before one it
/// must wait for.
class TLastEntryIndex {
 public:
  /// Room for about count keys before the table first grows.
  explicit TLastEntryIndex(size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) slots <<= 1;
    slots_.resize(slots);
  }

  /// The entry last set for key, or NoEntry.
  [[nodiscard]] size_t Find(const std::string& key) const {
    const TSlot& slot = slots_[Probe(slots_, HashOf(key))];
    return slot.Hash == 0 ? NoEntry : slot.Entry;
  }

  /// Records entry for key.
  void Set(const std::string& key, size_t entry) {
    const uint64_t hash = HashOf(key);
    TSlot& slot = slots_[Probe(slots_, hash)];
    if (slot.Hash == 0) {
      if (2 * (used_ + 1) > slots_.size()) {
        Grow();
        Set(key, entry);
        return;
      }
      ++used_;
    }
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
  static size_t Probe(const std::vector<TSlot>& slots, uint64_t hash) {
    const size_t mask = slots.size() - 1;
    size_t at = static_cast<size_t>(hash) & mask;
    while (slots[at].Hash != 0 && slots[at].Hash != hash) at = (at + 1) & mask;
    return at;
  }

  void Grow() {
    std::vector<TSlot> larger(2 * slots_.size());
    for (const TSlot& slot : slots_)
      if (slot.Hash != 0) larger[Probe(larger, slot.Hash)] = slot;
    slots_.swap(larger);
  }

  std::vector<TSlot> slots_;
  size_t used_ = 0;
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

/// Temporary targets the workers wrote and that are not yet renamed into place; whatever is
/// left when the run ends, normally, by an error or by a signal, is deleted.
class TTemporaryFiles {
 public:
  TTemporaryFiles() = default;
  ~TTemporaryFiles() {
    for (const auto& [name, slot] : names_) {
      ::unlink(name.c_str());
      UnregisterTemporaryFile(slot);
    }
  }
  TTemporaryFiles(const TTemporaryFiles&) = delete;
  TTemporaryFiles& operator=(const TTemporaryFiles&) = delete;

  void Add(const std::string& name) {
    if (!name.empty() && names_.count(name) == 0) names_.emplace(name, RegisterTemporaryFile(name));
  }
  /// The file was renamed into place.
  void Forget(const std::string& name) {
    const auto found = names_.find(name);
    if (found == names_.end()) return;
    UnregisterTemporaryFile(found->second);
    names_.erase(found);
  }
  /// The file's work is discarded.
  void Discard(const std::string& name) {
    if (name.empty()) return;
    ::unlink(name.c_str());
    Forget(name);
  }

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
  void StartWorkers(size_t count) {
    std::string executable = std::filesystem::read_symlink("/proc/self/exe", error_).string();
    if (error_) return;
    count = std::min(count, WorkersWithinDescriptorLimit());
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

  /// Descriptors kept free for the run's own files while workers hold two pipe ends each.
  static constexpr size_t DescriptorReserve = 16;

  /// How many workers fit the limit on open files with DescriptorReserve to spare.
  static size_t WorkersWithinDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    std::error_code error;
    size_t open = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end; it.increment(error))
      ++open;
    if (error) return SIZE_MAX;
    const size_t free = limit.rlim_cur > open ? size_t(limit.rlim_cur) - open : 0;
    // Starting one takes four descriptors for a moment, and it keeps two.
    return free >= DescriptorReserve + 4 ? (free - DescriptorReserve - 2) / 2 : 0;
  }

  [[nodiscard]] bool AnyAlive() const {
    return std::any_of(workers_.begin(), workers_.end(), [](const TWorker& w) { return w.Alive(); });
  }

  /// Closes the worker's pipes and waits for it; kill ends it at once first, with a signal
  /// that lets it remove the temporary file it is writing.
  static void Stop(TWorker& worker, bool kill) {
    if (!worker.Alive()) return;
    if (kill) ::kill(worker.Pid, SIGTERM);
    ::close(worker.TaskDescriptor);
    ::close(worker.ResultDescriptor);
    int status = 0;
    while (::waitpid(worker.Pid, &status, 0) < 0 && errno == EINTR) {
    }
    UnregisterWorkerProcess(worker.Pid);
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
    std::string keepGoing = WorkerKeepGoingArgument;
    std::string quiet = WorkerQuietArgument;
    std::string report = WorkerReportArgument;
    std::vector<char*> argv{program.data(), argument.data()};
    if (Driver.KeepGoing) argv.push_back(keepGoing.data());
    if (Driver.Quiet) argv.push_back(quiet.data());
    if (!Driver.ReportFolder.empty()) argv.insert(argv.end(), {report.data(), Driver.ReportFolder.data()});
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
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
      Diagnose(Joined("-j ", std::to_string(jobs), ": ", std::to_string(started), " worker processes started on ",
                      std::to_string(ProcessorCount()), " processors"));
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
  /// Files are compared by identity, not spelling (TFileIdentities), and a name stands for
  /// every case variant of its extension, since an earlier entry's target or deletion can
  /// change which variant an entry finds. Entries that write the same target need nothing
  /// here: targets go into place in list order anyway.
  void PlanEntries() {
    TLastEntryIndex lastWriter(work_.size());
    TLastEntryIndex lastDeleter(Driver.DeleteSources ? 2 * work_.size() : 0);
    TFileIdentities identities;
    auto latest = [](const TLastEntryIndex& index, const std::string& key, size_t& after) {
      const size_t found = index.Find(key);
      if (found != NoEntry && (after == NoEntry || found > after)) after = found;
    };
    for (size_t i = 0; i < work_.size(); ++i) {
      const TVelornEntry& entry = Driver.Entries[i];
      TEntryWork& work = work_[i];
      // A name hiding a NUL byte touches no file, so it gets no worker and no temporary
      // name: it is refused here when its turn comes.
      if (HasHiddenName(entry)) {
        ConvertHere(work);
        continue;
      }
      work.Source = EntryFileName(entry, entry.SourceKind);
      work.Target = EntryFileName(entry, entry.TargetKind);
      work.Mask = EntryMaskName(entry);
      const std::vector<std::string> source = identities.Keys(EntrySourceName(entry));
      const std::vector<std::string> target = identities.Keys(EntryTargetName(entry));
      const std::vector<std::string> mask = identities.Keys(EntryMaskFileName(entry));
      for (const std::vector<std::string>* keys : {&source, &mask}) {
        for (const std::string& key : *keys) {
          latest(lastWriter, key, work.After);
          if (Driver.DeleteSources) latest(lastDeleter, key, work.After);
        }
      }
      for (const std::string& key : target) lastWriter.Set(key, i);
      if (Driver.DeleteSources) {
        for (const std::vector<std::string>* keys : {&source, &mask}) {
          for (const std::string& key : *keys) lastDeleter.Set(key, i);
        }
      }
    }
  }

  /// Leaves the entry to be converted here when its turn comes, as the one-by-one loop
  /// converts it: no worker gets it.
  static void ConvertHere(TEntryWork& work) {
    work.Stage = TStage::Finished;
    work.Result.Status = TWorkerStatus::NotConverted;
  }

  /// The entries whose source is missing and that no earlier entry writes are converted
  /// here (ConvertEntry finds them missing in list order, as the serial loop does), as are
  /// those with a hidden name; returns the number of the others, the entries a worker may
  /// be given.
  size_t MarkLocalEntries() {
    // Each folder is read once instead of a system call per entry. The listing is only a
    // hint: an entry marked wrongly is converted here or found missing by its worker, and
    // either way taken over in order like any other.
    TFolderListings& folders = RunFolderListings();
    for (size_t i = 0; i < work_.size(); ++i) {
      TEntryWork& work = work_[i];
      work.Local = HasHiddenName(Driver.Entries[i]) || (work.After == NoEntry && !folders.MayExist(work.Source));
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
      const TWorkerTask task{static_cast<uint32_t>(candidate), Driver.Entries[candidate], work.Settings,
                             ThumbnailBar()};
      if (!SendTask(worker.TaskDescriptor, task)) {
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
      if (work.Result.Status == TWorkerStatus::Converted) {
        temporaries_.Add(work.Result.Outcome.Pending.Temporary);
      } else {
        work.Result.Outcome.Pending = {};
      }
    }
  }

  /// Takes over entry index, the first one not yet taken over, with the settings the
  /// entries before it left: its worker's result when that is a written target made with
  /// these settings, else the entry converted here, as the one-by-one loop does it.
  void TakeOver(size_t index, TStickySettings& settings) {
    TEntryWork& work = work_[index];
    TEntryOutcome& outcome = work.Result.Outcome;
    if (work.Stage == TStage::Finished && work.Result.Status == TWorkerStatus::Converted &&
        work.Settings == settings && CommitPendingTarget(outcome.Pending, FindFilesNow(index))) {
      temporaries_.Forget(outcome.Pending.Temporary);
      outcome.Source = work.Source;
      outcome.Target = work.Target;
      outcome.Mask = work.Mask;
      FinishEntry(outcome, Driver.DeleteSources, Driver.Totals);
    } else {
      temporaries_.Discard(outcome.Pending.Temporary);
      outcome.Pending = {};
      // The entry is converted here as the serial loop converts it; should it write a file,
      // the space the later entries' finished targets take is given back first.
      const THookScope clearAhead([this] { ClearAhead(); });
      TConversionOptions options;
      options.Index = index;
      options.KeepGoing = Driver.KeepGoing;
      options.Settings = settings;
      outcome = ConvertEntry(Driver.Entries[index], options);
      FinishEntry(outcome, Driver.DeleteSources, Driver.Totals);
      ReleaseFreeHeap();
    }
    settings = outcome.SettingsLeft;
    if (index + 1 < work_.size()) Predict(index + 1, settings);
  }

  /// The later entries' work undone before the parent writes a target itself: every busy
  /// worker is waited for, and the finished targets not yet in place are deleted; those
  /// entries are handed out again. On a nearly full disk their files would otherwise take
  /// the space the serial run has for this entry.
  void ClearAhead() {
    while (std::any_of(pool_.Workers().begin(), pool_.Workers().end(), [](const TWorker& w) { return w.Busy(); }))
      WaitForResults();
    // Only entries before predicted_ can have been handed out: the loop stays within the
    // look-ahead, not the rest of the list, however often the parent writes a target.
    for (size_t i = next_ + 1; i < std::min(work_.size(), predicted_); ++i) {
      TEntryWork& work = work_[i];
      if (work.Stage != TStage::Finished || work.Local) continue;
      temporaries_.Discard(work.Result.Outcome.Pending.Temporary);
      work.Result = {};
      work.Stage = TStage::Waiting;
    }
    // Those entries wait again: the hand-out scan starts over, and their settings are
    // worked out afresh (they may hold ones a misprediction left) once this entry is done.
    scanFrom_ = 0;
    predicted_ = std::min(predicted_, next_ + 1);
  }

  /// The hook run before the parent's own saves, set for the scope of one entry.
  class THookScope {
   public:
    explicit THookScope(std::function<void()> hook) { SetBeforeTargetWrite(std::move(hook)); }
    ~THookScope() { SetBeforeTargetWrite({}); }
    THookScope(const THookScope&) = delete;
    THookScope& operator=(const THookScope&) = delete;
  };

  /// The files of entry index as the one-by-one loop finds them when its turn comes, and
  /// the target's name: which case variant of a name exists may have changed since the
  /// plan, and a target replaces an existing variant. The entries that could change the
  /// source or the mask have been taken over before the worker ran, so these are the files
  /// it read. Returns the target.
  const std::string& FindFilesNow(size_t index) {
    TEntryWork& work = work_[index];
    const TVelornEntry& entry = Driver.Entries[index];
    work.Source = FindSourceFile(entry);
    work.Target = FindTargetFile(entry);
    if (work.Result.Outcome.MaskLoaded) work.Mask = FindMaskFile(entry);
    return work.Target;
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
  /// Position in handable_ before which no entry waits to be handed out (until ClearAhead
  /// puts entries back to waiting).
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
