// The entry loop spread over worker processes, with a report and files identical to
// converting the entries one by one.
#pragma once

#include <cstdint>

namespace velorn {

/// Converts every entry of Driver.Entries with up to jobs worker processes and adds the
/// entries to Driver.Totals as each is taken over. Report lines, targets, deletions under -d and the
/// DDS settings each entry sees are those of the one-by-one loop: workers write targets
/// under temporary names, and entries are taken over in list order, each entry's lines
/// printed, its target renamed into place and its files deleted at that point. An entry
/// runs only once every earlier entry that writes, or under -d deletes, a file it reads
/// has been taken over, files being the same by identity, not spelling (TFileIdentities);
/// entries whose base name hides a NUL byte, or whose target has other hard links, are
/// converted here in order. An entry
/// that did not convert in its worker, or ran with settings an earlier entry's outcome
/// proved wrong, is converted again here in order, so an error that ends the run leaves
/// the same lines and files as it does in the one-by-one loop and passes through from
/// here; the later entries' work is discarded.
void RunEntriesInParallel(uint32_t jobs);

}  // namespace velorn
