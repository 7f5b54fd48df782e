// The plan of a run with workers: which entries wait for which (the files they read and
// write compared by identity), which are converted by the tool itself, how far ahead of the
// first entry not yet taken over entries may be handed out, and the DDS settings each entry
// will see.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecoveryList.h"
#include "StickySettings.h"
#include "WorkerPool.h"
#include "WorkerProtocol.h"

namespace velorn {

/// How many entries past the first one not yet taken over may be handed out per worker;
/// keeps the number of temporary targets on disk, and the work an error discards, small.
constexpr size_t LookAheadPerWorker = 8;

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
  /// The worker's result when it wrote the entry's target, until the entry is taken over;
  /// empty otherwise (the entry is then converted here).
  std::unique_ptr<TWorkerResult> Result;
};

/// The plan of the run, and the part of the run's state it works from: per entry its
/// files, what it waits for, its settings, its stage and its worker's result.
class TRunPlan {
 public:
  /// Plans entries (which must outlive the plan): names every entry, works out which
  /// earlier entry each one waits for and which are converted here. deleteSources: -d.
  TRunPlan(const TVelornDataArr& entries, bool deleteSources);

  [[nodiscard]] std::vector<TEntryWork>& Work() { return work_; }
  /// The entries a worker may be given (those not Local), in list order.
  [[nodiscard]] const std::vector<size_t>& Handable() const { return handable_; }
  /// The position in Handable of the first entry at or after the one last asked about in
  /// LookAheadEnd.
  [[nodiscard]] size_t HandCursor() const { return handCursor_; }
  /// How many of the entries a worker may be given may be handed out ahead.
  void SetWindow(size_t window) { window_ = window; }

  /// The end of the entries a worker may be given while from is the first entry not yet
  /// taken over: the window of those a worker may be given, counted from from, so that
  /// entries converted here (a long run of missing sources) do not starve the workers.
  size_t LookAheadEnd(size_t from);

  /// The settings of the entries from first on that have not run yet, assuming each
  /// entry before them loads its source, as far as a worker may be given one (first is the
  /// first entry not yet taken over, or the one after it), settings being those the entries
  /// before first left. Entries worked out before are done again only until one already
  /// holds the settings that reach it, since those after it were worked out from the same
  /// values; so each call costs the look-ahead window at most, and a long list costs time
  /// in proportion to its length.
  void Predict(size_t first, TStickySettings settings);
  /// Entries before this one have their settings worked out.
  [[nodiscard]] size_t Predicted() const { return predicted_; }
  /// The entries from first on are to be worked out afresh.
  void ForgetPredictions(size_t first) { predicted_ = std::min(predicted_, first); }

 private:
  void PlanEntries(bool deleteSources);
  static void ConvertHere(TEntryWork& work);
  void MarkLocalEntries();

  const TVelornDataArr& entries_;
  std::vector<TEntryWork> work_;
  std::vector<size_t> handable_;
  size_t handCursor_ = 0;
  size_t window_ = LookAheadPerWorker;
  /// predictedAfter_ holds the settings the last entry worked out leaves.
  size_t predicted_ = 0;
  TStickySettings predictedAfter_;
};

}  // namespace velorn
