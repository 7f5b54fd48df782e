// Cutting a recovery list into parts of consecutive entries that can run one by one, each
// in a run of its own, and convert as the whole list would in one run; and the tail of a
// list from one entry on, to resume a run that ended early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "RecoveryList.h"
#include "SettingsCarry.h"

namespace velorn::listmaker {

/// The index of the first entry of part k (counted from 0) when count entries are cut into
/// parts consecutive parts as equal as possible, the first count mod parts of them one
/// entry longer; k = parts gives count. parts must be at least 1.
[[nodiscard]] size_t PartStart(size_t count, uint32_t parts, uint32_t k);

/// The file of part k (counted from 1) of the list at path: beside it, named
/// <stem>.<k><extension> (set.vln gives set.1.vln, set gives set.1).
[[nodiscard]] std::string PartFileName(const std::string& path, uint32_t k);

/// The entries first to last - 1 (counted from 0) as a list that runs on its own: its first
/// DDS entry carries `before`, the settings that the entries ahead of first leave
/// (CarrySettings), and the other entries are copied unchanged. Raises std::out_of_range
/// unless first <= last <= entries.size().
[[nodiscard]] TVelornDataArr CutEntries(const TVelornDataArr& entries, size_t first, size_t last,
                                        const TDDSSaveSettings& before);

/// Called with each part number k (counted from 1) and its entries, in order.
using TPartSink = std::function<void(uint32_t k, const TVelornDataArr& part)>;

/// Cuts the entries into parts as PartStart counts them and hands each to sink, one at a
/// time. The first DDS entry of each part but the first carries the DDS save settings that
/// all entries before the part leave, assuming their sources load (CarrySettings), so the
/// part's entries find the settings they would find in a run of the whole list.
void SplitEntries(const TVelornDataArr& entries, uint32_t parts, const TPartSink& sink);

/// Reads the list at path and writes its parts to their PartFileName files, each through a
/// temporary file renamed into place. Raises EListFileError when the list cannot be read
/// (then nothing is written) or a part cannot be written (the parts before it stay).
void SplitListFile(const std::string& path, uint32_t parts);

/// The entries from entry number `from` on, counted from 1 as the entries stand in the
/// list, cut by CutEntries so that they convert as they would after all entries before
/// them in one run; a number past the last entry gives no entries. Raises
/// std::invalid_argument for 0.
[[nodiscard]] TVelornDataArr EntriesFrom(const TVelornDataArr& entries, uint32_t from);

/// Reads the list at listPath and writes EntriesFrom(from) to outPath through a temporary
/// file renamed into place; outPath may be listPath. Raises EListFileError when the list
/// cannot be read or the new one cannot be written, and then writes nothing.
void WriteListFrom(const std::string& listPath, uint32_t from, const std::string& outPath);

}  // namespace velorn::listmaker
