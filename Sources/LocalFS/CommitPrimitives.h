#pragma once
// Committing, swapping and flushing a finished temporary file, relative to open folders.
// Every answer is 0 / success or an errno; the callers decide which path an error names.

#include "FileKitCore/Operations/PlaceholderTrail.h"
#include "FileKitCore/Operations/Writing.h"
#include "LocalFS/WriteSupport.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace zorvik::localfs {

// Flushes one open descriptor to the medium; answers 0 or the errno.
using FullSyncFunction = std::function<int(int fd)>;

// What the volume of the target can do with renames.
struct RenameSupport {
    bool renameSwap = false;  // atomic exchange of two names
    bool renameExcl = false;  // rename that fails when the target name is taken
    bool operator==(const RenameSupport&) const = default;
};

// Flushes `name` in `dirfd` at `durability` (nothing at `standard`). A symbolic link is flushed
// itself, through the folder that holds it, never through its destination. 0 or the errno.
int flushEntry(int dirfd, const std::string& name, filekitcore::Durability durability,
               const FullSyncFunction& fullSync);

// Flushes an open folder (so that its names survive a power loss) at `durability`. 0 or the errno.
int flushFolder(int dirfd, filekitcore::Durability durability, const FullSyncFunction& fullSync);

struct CommitRequest {
    int tempDir = -1;
    std::string tempName;
    int targetDir = -1;
    std::string targetName;
    filekitcore::CommitMode mode = filekitcore::CommitMode::create;
    filekitcore::Durability durability = filekitcore::Durability::standard;
    RenameSupport renames;
    std::string targetForLog;  // the target path, for the log line of a swap rest and a placeholder's record
    // Makes a hard link (linkat without following); 0 or the errno. Empty: linkat(2).
    std::function<int(int fromDir, const std::string& from, int toDir, const std::string& to)> hardLink;
    // Test seam: called once a create has claimed the target name, before the temporary name goes.
    std::function<void()> nameClaimed;
    // Test seam: called once a placeholder holds the target name, before its identity is recorded.
    std::function<void()> placeholderMade;
    // Records the placeholder of a create on a volume without exclusive rename or hard links; may be null.
    std::shared_ptr<filekitcore::PlaceholderTrail> placeholderTrail;
};

// An empty placeholder that holds a target name until the finished file is renamed over it,
// with its record in a placeholder trail (when there is one).
struct ClaimedPlaceholder {
    HeldEntry entry;
    std::unique_ptr<filekitcore::PlaceholderTrail::Claim> record;
    bool isFolder = false;

    // The finished file has taken the name: the record goes.
    void replaced();
    // The rename failed: the placeholder is removed while it is still ours, and its record goes
    // once the placeholder is gone; else the record stays for the next launch's sweep.
    void abandon(int dirfd, const std::string& name);
};

// Creates the placeholder for `name` in `dirfd` exclusively (as createPlaceholderFile), recorded
// in `trail` as `target` before it is made and given its identity right after. The errno on
// failure (EEXIST when the name is taken); no record is left then.
std::expected<ClaimedPlaceholder, int> claimWithPlaceholder(int dirfd, const std::string& name,
                                                            const filekitcore::FSPath& target,
                                                            filekitcore::PlaceholderTrail* trail,
                                                            const std::function<void()>& made = {});

// The same for a folder that is to be renamed over it: an empty placeholder folder.
std::expected<ClaimedPlaceholder, int> claimWithPlaceholderFolder(int dirfd, const std::string& name,
                                                                  const filekitcore::FSPath& target,
                                                                  filekitcore::PlaceholderTrail* trail,
                                                                  const std::function<void()>& made = {});

// Moves the temporary entry under the target name: `create` never replaces an entry, `overwrite`
// requires one and replaces it atomically. Answers the errno of the failed step.
std::expected<void, int> commitAt(const CommitRequest& request, const FullSyncFunction& fullSync);

// Exchanges the temporary entry with the existing target, so that the previous version lies
// under the temporary name. ENOTSUP without atomic exchange; EISDIR or ENOTDIR when one of the
// two is a folder and the other is not.
std::expected<void, int> swapAt(int tempDir, const std::string& tempName, int targetDir,
                                const std::string& targetName, RenameSupport renames);

}  // namespace zorvik::localfs
