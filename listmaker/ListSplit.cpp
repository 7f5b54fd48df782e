// Splitting a recovery list into parts, with the sticky DDS settings carried over the cuts.
#include "ListSplit.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "ListFile.h"
#include "SettingsCarry.h"

namespace velorn::listmaker {

size_t PartStart(size_t count, uint32_t parts, uint32_t k) {
  if (parts == 0) throw std::invalid_argument("a list is cut into at least one part");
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

void SplitEntries(const TVelornDataArr& entries, uint32_t parts, const TPartSink& sink) {
  TDDSSaveSettings settings;
  TVelornDataArr part;
  for (uint32_t k = 0; k < parts; ++k) {
    const auto first = static_cast<std::ptrdiff_t>(PartStart(entries.size(), parts, k));
    const auto last = static_cast<std::ptrdiff_t>(PartStart(entries.size(), parts, k + 1));
    part.assign(entries.begin() + first, entries.begin() + last);
    // Entries before the first DDS entry do not touch the settings, so that one entry
    // can bring in all that the earlier parts left.
    const auto firstDDS = std::find_if(part.begin(), part.end(), IsDDSEntry);
    if (firstDDS != part.end()) CarrySettings(settings, *firstDDS);
    for (auto i = first; i < last; ++i) settings = SettingsAfterEntry(settings, entries[static_cast<size_t>(i)]);
    sink(k + 1, part);
  }
}

void SplitListFile(const std::string& path, uint32_t parts) {
  const TVelornDataArr entries = ReadListFile(path);
  SplitEntries(entries, parts,
               [&path](uint32_t k, const TVelornDataArr& part) { WriteListFile(PartFileName(path, k), part); });
}

}  // namespace velorn::listmaker
