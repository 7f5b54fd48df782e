// The split check: every file an entry names is keyed by its identities, the writers of
// each key kept in list order, and each entry's reads and its write looked up among the
// writers outside its own part. Nothing is loaded, so a list of any size checks quickly.
#include "SplitCheck.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>

#include "Diagnostics.h"
#include "EntryFiles.h"
#include "ListFile.h"
#include "ListSplit.h"
#include "Messages.h"
#include <imaging/ImagingUtility.h>

namespace velorn::listmaker {

namespace {

constexpr size_t NoEntry = ~size_t(0);

/// The part (counted from 0) holding entry index of count entries cut into parts as
/// PartStart cuts them: the first count mod parts parts hold one entry more.
uint32_t PartOf(size_t count, uint32_t parts, size_t index) {
  const size_t base = count / parts;
  const size_t longer = count % parts;
  const size_t inLonger = longer * (base + 1);
  // With more parts than entries base is 0, and every entry lies in a longer part.
  if (index < inLonger) return static_cast<uint32_t>(index / (base + 1));
  return static_cast<uint32_t>(longer + (index - inLonger) / base);
}

/// The writers of a key, entry indices in list order.
using TWriters = std::map<std::string, std::vector<size_t>>;

/// The writer of any of the keys nearest before first, or (when after is set) the first
/// from after on; NoEntry when there is none.
size_t OutsideWriter(const TWriters& writers, const std::vector<std::string>& keys, size_t first, size_t after,
                     bool later) {
  size_t before = NoEntry;
  size_t next = NoEntry;
  for (const std::string& key : keys) {
    const auto found = writers.find(key);
    if (found == writers.end()) continue;
    const std::vector<size_t>& list = found->second;
    const auto cut = std::lower_bound(list.begin(), list.end(), first);
    if (cut != list.begin() && (before == NoEntry || *std::prev(cut) > before)) before = *std::prev(cut);
    const auto from = std::lower_bound(list.begin(), list.end(), after);
    if (later && from != list.end()) next = std::min(next, *from);
  }
  return before != NoEntry ? before : next;
}

std::string Quoted(const std::string& name) { return imaging::FormatText(messages::Quoted, {Printable(name)}); }

std::string Counted(size_t count, const char* one, const char* many) {
  return imaging::FormatText(count == 1 ? one : many, {count});
}

std::string EntryText(size_t entry, uint32_t part) {
  return imaging::FormatText(messages::PartEntry, {entry, part});
}

}  // namespace

std::vector<TPartConflict> FindPartConflicts(const TVelornDataArr& entries, uint32_t parts) {
  if (parts == 0) throw std::invalid_argument(messages::NoParts);
  const size_t count = entries.size();
  TFileIdentities identities;
  struct TNamed {
    std::vector<std::string> Keys;
    std::string Exact;
  };
  // Source, mask and target of each entry, in the order of TPartAccess.
  std::vector<std::array<TNamed, 3>> named(count);
  TWriters writers;
  for (size_t i = 0; i < count; ++i) {
    const TVelornEntry& entry = entries[i];
    // Such an entry touches no file at all.
    if (HasHiddenName(entry)) continue;
    const auto name = [&identities](const TEntryName& entryName) {
      return TNamed{identities.Keys(entryName), entryName.Exact};
    };
    named[i][0] = name(EntrySourceName(entry));
    if (entry.ApplyAlpha != 0) named[i][1] = name(EntryMaskFileName(entry));
    // A target kind that names no file is refused without a write.
    if (KindExtension(entry.TargetKind).empty()) continue;
    named[i][2] = name(EntryTargetName(entry));
    for (const std::string& key : named[i][2].Keys) {
      std::vector<size_t>& list = writers[key];
      if (list.empty() || list.back() != i) list.push_back(i);
    }
  }

  std::vector<TPartConflict> conflicts;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t part = PartOf(count, parts, i);
    const size_t first = PartStart(count, parts, part);
    const size_t after = PartStart(count, parts, part + 1);
    for (const TPartAccess access : {TPartAccess::Source, TPartAccess::Mask, TPartAccess::Target}) {
      const TNamed& file = named[i][static_cast<size_t>(access)];
      // A read races with a write of another part on either side; two writes of one file
      // are named once, at the later entry.
      const size_t writer = OutsideWriter(writers, file.Keys, first, after, access != TPartAccess::Target);
      if (writer == NoEntry) continue;
      conflicts.push_back({i + 1, part + 1, access, file.Exact, writer + 1, PartOf(count, parts, writer) + 1});
    }
  }
  return conflicts;
}

int CheckSplitFile(const std::string& path, uint32_t parts) {
  TVelornDataArr entries;
  try {
    entries = ReadListFile(path);
  } catch (const EListFileError& error) {
    std::cerr << messages::ListNotePrefix << error.Message() << '\n';
    return 1;
  }
  const std::vector<TPartConflict> conflicts = FindPartConflicts(entries, parts);
  std::set<size_t> touching;
  for (const TPartConflict& conflict : conflicts) {
    const std::string writer = EntryText(conflict.Writer, conflict.WriterPart);
    const std::string file = Quoted(conflict.File);
    std::cout << EntryText(conflict.Entry, conflict.Part)
              << imaging::FormatText(conflict.Access == TPartAccess::Source ? messages::PartReads
                                     : conflict.Access == TPartAccess::Mask ? messages::PartReadsMask
                                                                            : messages::PartWritesToo,
                                     {file, writer})
              << '\n';
    touching.insert(conflict.Entry);
  }
  std::cout << imaging::FormatText(messages::PartsOfEntries,
                                   {Counted(parts, messages::PartCount, messages::PartCountPlural),
                                    Counted(entries.size(), messages::EntryCount, messages::EntryCountPlural)});
  if (conflicts.empty()) {
    std::cout << messages::PartsIndependent << '\n';
  } else {
    std::cout << imaging::FormatText(touching.size() == 1 ? messages::PartsTouch : messages::PartsTouchPlural,
                                     {touching.size()})
              << '\n';
  }
  return conflicts.empty() ? 0 : 1;
}

}  // namespace velorn::listmaker
