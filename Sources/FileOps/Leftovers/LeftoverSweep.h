#pragma once
// The launch sweep: brings the hidden entries recorded in the ledger files of launches that are
// gone to a safe end on the local file system. Temporaries and probes are removed while they are
// still what was recorded; a renamed entry gets its name back (or a visible one beside it), and
// loses a second name that a rename by hard link gave it when the old name still leads to it;
// backups and set-aside entries are made visible, or removed when they may be discarded and
// are unchanged; an unchanged backup that a job which had ended kept for undo goes to the Trash
// under the name of the file it was the earlier version of. A record that cannot be settled now
// stays on disk for a later sweep.
//
// Nothing is overwritten (create-only commits and relocations), nothing is removed that does not
// match its record, no folder is removed, and at most 100 visible names are tried per entry.
// Ledger files are deleted whole, never rewritten; files of live owners are never opened.

#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/SweepReport.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
struct FileItem;
}

namespace zorvik::fileops {

class LeftoverLedger;
class LeftoverVolumes;
struct LeftoverEntry;
struct VolumeKey;
struct LedgerLine;

class LeftoverSweep {
public:
    // The visible name for an entry's name and a counter from 1.
    using NameFunction = std::function<std::string(std::string_view name, int counter)>;

    // Moves the entry to the Trash, which records it under `name` in the entry's folder; true
    // when it is there.
    using TrashFunction = std::function<bool(const filekitcore::FSPath& entry, const std::string& name)>;

    static constexpr int maxVisibleNames = 100;

    // Without `trash`, the freedesktop.org Trash of the local file system.
    LeftoverSweep(std::shared_ptr<LeftoverLedger> ledger, std::shared_ptr<filekitcore::FileSystem> fileSystem,
                  std::shared_ptr<const LeftoverVolumes> volumes, NameFunction previousName, NameFunction asideName,
                  TrashFunction trash = {});

    // Sweeps the ledger files of every owner that is neither in `liveOwners` nor this ledger's
    // own. Blocks; never fails: what cannot be settled waits.
    SweepReport run(const std::unordered_set<filekitcore::Uuid>& liveOwners) const;

private:
    enum class Verdict { done, waiting };

    // `ofEndedJob`: the entry's file is named by an ended job's file.
    Verdict sweepEntry(const LeftoverEntry& entry, bool ofEndedJob, SweepReport& report) const;
    Verdict trashBackup(const LeftoverEntry& entry, const filekitcore::FSPath& path, SweepReport& report) const;
    Verdict sweepJob(const LedgerLine& header, const std::vector<LedgerLine>& lines, SweepReport& report) const;
    Verdict makeVisible(const LeftoverEntry& entry, const filekitcore::FSPath& path, SweepReport& report) const;
    Verdict restoreName(const LeftoverEntry& entry, const filekitcore::FSPath& path, SweepReport& report) const;
    Verdict removeSecondName(const LeftoverEntry& entry, const filekitcore::FSPath& path,
                             const filekitcore::FileItem& item, SweepReport& report) const;
    Verdict folderMissing(const LeftoverEntry& entry, const filekitcore::FSPath& path, SweepReport& report) const;
    bool volumeMissing(const filekitcore::FSPath& path, const VolumeKey& key) const;
    // Where a recorded place lies now; none when its volume is not mounted (or is a server).
    std::optional<filekitcore::FSPath> place(const VolumeKey& key) const;
    // Removes one file; true when it is gone afterwards.
    bool remove(const filekitcore::FSPath& path, SweepReport& report) const;
    // Removes a folder while it is empty; true when it is gone afterwards or holds something.
    bool removeEmptyFolder(const filekitcore::FSPath& path, SweepReport& report) const;

    std::shared_ptr<LeftoverLedger> ledger_;
    std::shared_ptr<filekitcore::FileSystem> fileSystem_;
    std::shared_ptr<const LeftoverVolumes> volumes_;
    NameFunction previousName_;
    NameFunction asideName_;
    TrashFunction trash_;
};

}  // namespace zorvik::fileops
