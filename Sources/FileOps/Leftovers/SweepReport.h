#pragma once
// What one launch sweep did: the hidden entries it made visible or gave their names back, those an
// interrupted rename left under a name of their own, the ones it could not find because their
// folder is gone, and two counts that are never shown.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <vector>

namespace zorvik::fileops {

struct SweepReport {
    std::vector<filekitcore::FSPath> madeVisible;    // new visible paths of backups, set-aside and renamed entries
    std::vector<filekitcore::FSPath> restoredNames;  // renamed entries that have their name back
    std::int64_t removed = 0;                        // recorded entries, job temporaries and probes removed
    std::int64_t waiting = 0;                        // ledger files left for a later sweep
    std::vector<filekitcore::FSPath> inMissingFolder;  // recorded paths whose folder no longer exists
    // Entries of an interrupted rename whose old name another entry had taken meanwhile: the
    // visible name they carry now (their old name, tagged as set aside).
    std::vector<filekitcore::FSPath> interruptedRenames;

    // Backups that ended jobs had kept for undo, now in the Trash under the names of the files
    // they were the earlier versions of.
    std::int64_t trashedBackups = 0;

    // The path lists and the backups put in the Trash make a notice, never the other counts.
    bool hasNotice() const {
        return !madeVisible.empty() || !restoredNames.empty() || !interruptedRenames.empty() ||
               !inMissingFolder.empty() || trashedBackups > 0;
    }

    bool operator==(const SweepReport&) const = default;
};

}  // namespace zorvik::fileops
