#pragma once
// The lock file that marks one running launch: `<OWNER>.lock` in the instances folder, held with
// an exclusive flock for as long as the process lives. The system drops the lock when the
// process ends in any way, so a lock that can be taken belongs to a launch that is gone, and the
// leftover sweeps touch only the ledger files of such owners.

#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Uuid.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

namespace zorvik::fileops {

class InstanceLock {
public:
    // The lock file's name: the owner in canonical upper case and ".lock".
    static std::string fileName(const filekitcore::Uuid& id);

    // Creates `root` when needed and takes the lock for `id`: open (create, mode 0600, no
    // following of a final link, close-on-exec), an exclusive flock without waiting, and a check
    // that the locked file is still the one at the path (another process may have removed it as
    // stale in between), up to 8 tries. A lock held elsewhere fails at once with EWOULDBLOCK;
    // eight replaced files fail with EAGAIN. `afterOpen` runs right after each open.
    static std::expected<InstanceLock, filekitcore::WriteError> acquire(const std::filesystem::path& root,
                                                                        const filekitcore::Uuid& id,
                                                                        const std::function<void()>& afterOpen = {});

    // The owners whose lock files are held by a live process; none when `root` cannot be listed.
    // The files of dead owners are removed on the way. Anything doubtful (a file that cannot be
    // opened, a link, anything but a regular file) counts as live.
    static std::optional<std::unordered_set<filekitcore::Uuid>> liveOwners(const std::filesystem::path& root);

    const filekitcore::Uuid& id() const { return id_; }
    // The locked descriptor; open while any copy of this lock exists.
    int descriptor() const;

private:
    struct Holder;
    InstanceLock(filekitcore::Uuid id, std::shared_ptr<const Holder> holder);

    filekitcore::Uuid id_;
    std::shared_ptr<const Holder> holder_;  // copies share one descriptor, closed with the last
};

}  // namespace zorvik::fileops
