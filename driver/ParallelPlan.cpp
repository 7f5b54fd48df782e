// Which entries of a run with workers wait for which, which the tool converts itself, and
// the DDS settings each entry will see.
#include "ParallelPlan.h"

#include <functional>

#include "EntryConversion.h"
#include "EntryFiles.h"
#include "FolderListing.h"

namespace velorn {

namespace {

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

}  // namespace

TRunPlan::TRunPlan(const TVelornDataArr& entries, bool deleteSources) : entries_(entries), work_(entries.size()) {
  PlanEntries(deleteSources);
  MarkLocalEntries();
}

/// Names of every entry, and for each the last earlier entry whose outcome changes the
/// files it reads: one that writes its source or mask, or under -d deletes one of them.
/// Files are compared by identity, not spelling (TFileIdentities), and a name stands for
/// every case variant of its extension, since an earlier entry's target or deletion can
/// change which variant an entry finds. Entries that write the same target need nothing
/// here: targets go into place in list order anyway.
void TRunPlan::PlanEntries(bool deleteSources) {
  TLastEntryIndex lastWriter(work_.size());
  TLastEntryIndex lastDeleter(deleteSources ? 2 * work_.size() : 0);
  TFileIdentities identities;
  auto latest = [](const TLastEntryIndex& index, const std::string& key, size_t& after) {
    const size_t found = index.Find(key);
    if (found != NoEntry && (after == NoEntry || found > after)) after = found;
  };
  for (size_t i = 0; i < work_.size(); ++i) {
    const TVelornEntry& entry = entries_[i];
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
        if (deleteSources) latest(lastDeleter, key, work.After);
      }
    }
    for (const std::string& key : target) lastWriter.Set(key, i);
    if (deleteSources) {
      for (const std::vector<std::string>* keys : {&source, &mask}) {
        for (const std::string& key : *keys) lastDeleter.Set(key, i);
      }
    }
  }
}

/// Leaves the entry to be converted here when its turn comes, as the one-by-one loop
/// converts it: no worker gets it.
void TRunPlan::ConvertHere(TEntryWork& work) {
  work.Stage = TStage::Finished;
  work.Result.reset();
}

/// The entries whose source is missing and that no earlier entry writes are converted
/// here (ConvertEntry finds them missing in list order, as the serial loop does), as are
/// those with a hidden name; the others are the entries a worker may be given.
void TRunPlan::MarkLocalEntries() {
  // Each folder is read once instead of a system call per entry. The listing is only a
  // hint: an entry marked wrongly is converted here or found missing by its worker, and
  // either way taken over in order like any other.
  TFolderListings& folders = RunFolderListings();
  for (size_t i = 0; i < work_.size(); ++i) {
    TEntryWork& work = work_[i];
    work.Local = HasHiddenName(entries_[i]) || (work.After == NoEntry && !folders.MayExist(work.Source));
    if (!work.Local) handable_.push_back(i);
  }
}

size_t TRunPlan::LookAheadEnd(size_t from) {
  while (handCursor_ < handable_.size() && handable_[handCursor_] < from) ++handCursor_;
  const size_t last = handCursor_ + window_;
  return last < handable_.size() ? handable_[last] : work_.size();
}

void TRunPlan::Predict(size_t first, TStickySettings settings) {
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
    settings = settings.After(entries_[i]);
  }
  // Entries beyond those worked out have not been handed out yet.
  for (const size_t end = LookAheadEnd(first); i < end; ++i) {
    work_[i].Settings = settings;
    settings = settings.After(entries_[i]);
  }
  predicted_ = i;
  predictedAfter_ = settings;
}

}  // namespace velorn
