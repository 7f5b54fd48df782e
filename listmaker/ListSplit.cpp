// Splitting a recovery list into parts, or taking its entries from one on, with the sticky
// DDS settings carried over the cuts.
#include "ListSplit.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "ListFile.h"
#include "Messages.h"

namespace velorn::listmaker {

namespace {

/// The settings after entries first to last - 1, given those before them.
TDDSSaveSettings SettingsAcross(TDDSSaveSettings settings, const TVelornDataArr& entries, size_t first, size_t last) {
  for (size_t i = first; i < last; ++i) settings = SettingsAfterEntry(settings, entries[i]);
  return settings;
}

}  // namespace

size_t PartStart(size_t count, uint32_t parts, uint32_t k) {
  if (parts == 0) throw std::invalid_argument(messages::NoParts);
  const size_t base = count / parts;
  const size_t longer = count % parts;
  return size_t(k) * base + std::min<size_t>(k, longer);
}

std::string PartFileName(const std::string& path, uint32_t k) {
  const std::filesystem::path list(path);
  std::string name = list.stem().string();
  name += '.';
  name += std::to_string(k);
  name += list.extension().string();
  return (list.parent_path() / name).string();
}

TVelornDataArr CutEntries(const TVelornDataArr& entries, size_t first, size_t last, const TDDSSaveSettings& before) {
  if (first > last || last > entries.size()) throw std::out_of_range(messages::CutOutsideList);
  const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(first);
  TVelornDataArr cut(begin, begin + static_cast<std::ptrdiff_t>(last - first));
  // Entries before the first DDS entry do not touch the settings, so that one entry can
  // bring in all that the entries ahead of the cut left.
  const auto firstDDS = std::find_if(cut.begin(), cut.end(), IsDDSEntry);
  if (firstDDS != cut.end()) CarrySettings(before, *firstDDS);
  return cut;
}

void SplitEntries(const TVelornDataArr& entries, uint32_t parts, const TPartSink& sink) {
  TDDSSaveSettings settings;
  for (uint32_t k = 0; k < parts; ++k) {
    const size_t first = PartStart(entries.size(), parts, k);
    const size_t last = PartStart(entries.size(), parts, k + 1);
    sink(k + 1, CutEntries(entries, first, last, settings));
    settings = SettingsAcross(settings, entries, first, last);
  }
}

void SplitListFile(const std::string& path, uint32_t parts) {
  const TVelornDataArr entries = ReadListFile(path);
  SplitEntries(entries, parts,
               [&path](uint32_t k, const TVelornDataArr& part) { WriteListFile(PartFileName(path, k), part); });
}

TVelornDataArr EntriesFrom(const TVelornDataArr& entries, uint32_t from) {
  if (from == 0) throw std::invalid_argument(messages::EntriesFromOne);
  const size_t first = std::min<size_t>(from - 1, entries.size());
  return CutEntries(entries, first, entries.size(), SettingsAcross(TDDSSaveSettings(), entries, 0, first));
}

void WriteListFrom(const std::string& listPath, uint32_t from, const std::string& outPath) {
  WriteListFile(outPath, EntriesFrom(ReadListFile(listPath), from));
}

}  // namespace velorn::listmaker
