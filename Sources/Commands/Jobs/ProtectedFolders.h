#pragma once
// Whether folders that an undo would write into are write-protected folders, even when they are
// reached by another spelling, a symbolic link, another letter case or decomposed Unicode.
//
// Local paths are resolved against the disk: the deepest existing folder (its canonical path and
// its device and inode) and the names below it that do not exist yet. Only paths on local mounts
// that are not network file systems are resolved (judged from the mount table, which touches no
// volume), and the whole resolution of one check runs on a thread of its own under a deadline, so a
// hung mount never holds up the caller; whatever is not resolved in time compares by its exact path.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zorvik::filekitcore {
struct UndoStep;
}
namespace zorvik::volumetopology {
struct MountInfo;
}

namespace zorvik::commands {

struct UndoRecord;

class ProtectedFolders {
public:
    // Symbolic links followed while resolving one path.
    static constexpr int maxLinks = 32;
    // Longest link text followed; a longer one is not followed.
    static constexpr std::size_t maxLinkBytes = 1024;
    // Time for resolving all paths of one check.
    static constexpr std::chrono::milliseconds resolutionDeadline{500};

    struct DirectoryID {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const DirectoryID&) const = default;
    };

    // A folder independent of its spelling: the deepest existing folder and the normalised names
    // below it that do not exist (yet).
    struct FolderIdentity {
        DirectoryID directory;
        std::vector<std::string> rest;
        bool operator==(const FolderIdentity&) const = default;
    };

    // The deepest existing folder of a local path (canonical, absolute), the names below it, and
    // whether names compare without letter case there.
    struct Resolution {
        std::string head;
        std::vector<std::string> remainder;
        bool fold = true;
        bool operator==(const Resolution&) const = default;
    };

    // The calls that touch the disk; the live ones by default, replaced in tests.
    struct System {
        std::function<std::optional<std::string>(const std::string& path)> realPath;
        // The link's text; none when it is no link, unreadable or longer than maxLinkBytes.
        std::function<std::optional<std::string>(const std::string& path)> readLink;
        // Device and inode of a folder; none when it cannot be examined or is no folder.
        std::function<std::optional<DirectoryID>(const std::string& path)> directoryID;
        // The mount table; none when it cannot be read.
        std::function<std::optional<std::vector<volumetopology::MountInfo>>()> mounts;
        // Whether names in the folder `head`, on `mount` (none when unknown), compare without case.
        std::function<bool(const std::string& head, const volumetopology::MountInfo* mount)> folds;

        static System live();
    };

    ProtectedFolders();
    explicit ProtectedFolders(System system, filekitcore::Clock& clock = filekitcore::ContinuousClock::shared());

    // The process's instance over the live system calls.
    static const ProtectedFolders& shared();

    // Whether any of the folders is one of the protected folders. Only a folder itself counts,
    // not what lies below it.
    bool hitAnyOf(const std::vector<filekitcore::FSPath>& folders,
                  const std::unordered_set<filekitcore::FSPath>& protectedFolders) const;

    // Whether undoing the record would write into a protected folder; never for a record without rows.
    bool undoIsRefused(const UndoRecord& record, const std::unordered_set<filekitcore::FSPath>& protectedFolders) const;

    // The folders that undoing the step writes into: the parents of the paths it writes.
    static std::vector<filekitcore::FSPath> touchedFolders(const filekitcore::UndoStep& step);

    // The resolution of a local absolute path, without deadline; none when nothing of it exists or
    // it lies on a network mount of `mounts` (all mounts count as local when `mounts` is none).
    std::optional<Resolution> resolveLocal(const filekitcore::FSPath& path,
                                           const std::optional<std::vector<volumetopology::MountInfo>>& mounts) const;

    // The live case rule: names fold on the FAT family and SMB mounts, and on ext4 and f2fs in
    // folders with the casefold attribute; not on other file systems (NTFS included); they fold
    // whenever the answer cannot be read.
    static bool liveFolds(const std::string& head, const volumetopology::MountInfo* mount);

private:
    System system_;
    filekitcore::Clock* clock_;
};

}  // namespace zorvik::commands
