// The scheduler of a run with workers: hands entries out to the worker processes as the
// plan lets them run, files their results, and takes the entries over in list order, each
// finished by the step that finishes an entry of the one-by-one loop.
#include "ParallelRun.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BatchReport.h"
#include "CommandLine.h"
#include "Diagnostics.h"
#include "DriverState.h"
#include "EntryConversion.h"
#include "EntryFiles.h"
#include "HeapRelease.h"
#include "ParallelPlan.h"
#include "StickySettings.h"
#include "TargetFile.h"
#include "WorkerPool.h"
#include "WorkerProtocol.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn {

namespace {

class TParallelRun {
 public:
  explicit TParallelRun(uint32_t jobs) : plan_(Driver.Entries, Driver.DeleteSources), work_(plan_.Work()) {
    // Never more workers than entries they could convert.
    pool_.StartWorkers(std::min<size_t>(jobs, plan_.Handable().size()),
                       TWorkerFlags{Driver.KeepGoing, Driver.Quiet, Driver.ReportFolder, Driver.TextureArguments});
    const size_t started = pool_.Workers().size();
    if (started > ProcessorCount()) {
      Diagnose(imaging::FormatText(messages::MoreWorkersThanProcessors, {jobs, started, ProcessorCount()}));
    }
    plan_.SetWindow(LookAheadPerWorker * std::max<size_t>(started, 1));
  }

  void Run() {
    TStickySettings settings = TStickySettings::Read();
    plan_.Predict(0, settings);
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
  /// Gives each idle worker the first entry that may run.
  void HandOut() {
    const size_t end = plan_.LookAheadEnd(next_);
    const std::vector<size_t>& handable = plan_.Handable();
    // Entries handed out never wait again: the scan starts behind the first run of them.
    scanFrom_ = std::max(scanFrom_, plan_.HandCursor());
    while (scanFrom_ < handable.size() && handable[scanFrom_] < end &&
           work_[handable[scanFrom_]].Stage != TStage::Waiting)
      ++scanFrom_;
    size_t position = scanFrom_;
    for (TWorker& worker : pool_.Workers()) {
      if (!worker.Alive() || worker.Busy()) continue;
      while (position < handable.size() && handable[position] < end &&
             (work_[handable[position]].Stage != TStage::Waiting ||
              (work_[handable[position]].After != NoEntry && work_[handable[position]].After >= next_))) {
        ++position;
      }
      if (position >= handable.size() || handable[position] >= end) return;
      const size_t candidate = handable[position];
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
        work_[worker->Entry].Result.reset();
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
      auto result = std::make_unique<TWorkerResult>();
      if (!ReceiveResult(worker.ResultDescriptor, *result) ||
          result->Index != static_cast<uint32_t>(&work - work_.data())) {
        result->Status = TWorkerStatus::Failed;
        TWorkerPool::Stop(worker, true);
      } else if (result->Status == TWorkerStatus::Failed) {
        TWorkerPool::Stop(worker, false);
      }
      // Only a written target is taken over; any other entry is converted here.
      if (result->Status == TWorkerStatus::Converted) {
        temporaries_.Add(result->Outcome.Pending.Temporary);
        work.Result = std::move(result);
      } else {
        work.Result.reset();
      }
    }
  }

  /// Takes over entry index, the first one not yet taken over, with the settings the
  /// entries before it left: its worker's result when that is a written target made with
  /// these settings, else the entry converted here, as the one-by-one loop does it.
  void TakeOver(size_t index, TStickySettings& settings) {
    TEntryWork& work = work_[index];
    // The worker's outcome goes once the entry is taken over: a long list holds the
    // outcomes of its look-ahead only.
    const std::unique_ptr<TWorkerResult> result = std::move(work.Result);
    TStickySettings after;
    if (work.Stage == TStage::Finished && result != nullptr && work.Settings == settings &&
        CommitPendingTarget(result->Outcome.Pending, FindFilesNow(index, result->Outcome))) {
      TEntryOutcome& outcome = result->Outcome;
      temporaries_.Forget(outcome.Pending.Temporary);
      outcome.Source = work.Source;
      outcome.Target = work.Target;
      outcome.Mask = work.Mask;
      FinishEntry(outcome, Driver.DeleteSources, Driver.Totals);
      after = outcome.SettingsLeft;
    } else {
      if (result != nullptr) temporaries_.Discard(result->Outcome.Pending.Temporary);
      // The entry is converted here as the serial loop converts it; should it write a file,
      // the space the later entries' finished targets take is given back first.
      const THookScope clearAhead([this] { ClearAhead(); });
      TConversionOptions options;
      options.Index = index;
      options.KeepGoing = Driver.KeepGoing;
      options.Settings = settings;
      const TEntryOutcome outcome = ConvertEntry(Driver.Entries[index], options);
      FinishEntry(outcome, Driver.DeleteSources, Driver.Totals);
      after = outcome.SettingsLeft;
      ReleaseFreeHeap();
    }
    settings = after;
    if (index + 1 < work_.size()) plan_.Predict(index + 1, settings);
  }

  /// The later entries' work undone before the parent writes a target itself: every busy
  /// worker is waited for, and the finished targets not yet in place are deleted; those
  /// entries are handed out again. On a nearly full disk their files would otherwise take
  /// the space the serial run has for this entry.
  void ClearAhead() {
    while (std::any_of(pool_.Workers().begin(), pool_.Workers().end(), [](const TWorker& w) { return w.Busy(); }))
      WaitForResults();
    // Only entries before those predicted can have been handed out: the loop stays within the
    // look-ahead, not the rest of the list, however often the parent writes a target.
    for (size_t i = next_ + 1; i < std::min(work_.size(), plan_.Predicted()); ++i) {
      TEntryWork& work = work_[i];
      if (work.Stage != TStage::Finished || work.Local) continue;
      if (work.Result != nullptr) temporaries_.Discard(work.Result->Outcome.Pending.Temporary);
      work.Result.reset();
      work.Stage = TStage::Waiting;
    }
    // Those entries wait again: the hand-out scan starts over, and their settings are
    // worked out afresh (they may hold ones a misprediction left) once this entry is done.
    scanFrom_ = 0;
    plan_.ForgetPredictions(next_ + 1);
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
  const std::string& FindFilesNow(size_t index, const TEntryOutcome& outcome) {
    TEntryWork& work = work_[index];
    const TVelornEntry& entry = Driver.Entries[index];
    work.Source = FindSourceFile(entry);
    work.Target = FindTargetFile(entry);
    if (outcome.MaskLoaded) work.Mask = FindMaskFile(entry);
    return work.Target;
  }

  TRunPlan plan_;
  std::vector<TEntryWork>& work_;
  TIgnoredBrokenPipe brokenPipe_;
  // Declared before the pool, so its files go only once every worker has ended.
  TTemporaryFiles temporaries_;
  TWorkerPool pool_;
  /// The first entry not yet taken over.
  size_t next_ = 0;
  /// Position in the plan's handable entries before which no entry waits to be handed out
  /// (until ClearAhead puts entries back to waiting).
  size_t scanFrom_ = 0;
};

}  // namespace

void RunEntriesInParallel(uint32_t jobs) {
  TParallelRun run(jobs);
  run.Run();
}

}  // namespace velorn
