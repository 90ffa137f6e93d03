#include "FileOps/Leftovers/LeftoverStartup.h"

#include "FileKitCore/AppSupportFolder.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverServerSweep.h"
#include "FileOps/Leftovers/LeftoverSweep.h"
#include "FileOps/Undo/UndoTaggedNames.h"

namespace zorvik::fileops {

using filekitcore::AppSupportFolder;
using filekitcore::Uuid;

namespace {

// The owners a sweep must not touch: every live lock and this launch; none when the lock folder
// cannot be listed.
std::optional<std::unordered_set<Uuid>> protectedOwners(const LeftoverLedger& ledger, const std::filesystem::path& lockRoot) {
    auto live = InstanceLock::liveOwners(lockRoot);
    if (live) live->insert(ledger.owner());
    return live;
}

}  // namespace

std::filesystem::path LeftoverStartup::ledgerRoot(const std::filesystem::path& applicationSupport) {
    return AppSupportFolder::url(applicationSupport) / "Leftovers";
}

std::filesystem::path LeftoverStartup::lockRoot(const std::filesystem::path& applicationSupport) {
    return AppSupportFolder::url(applicationSupport) / "Instances";
}

LeftoverStartup::Launch LeftoverStartup::run(const std::shared_ptr<LeftoverLedger>& ledger, const std::filesystem::path& lockRoot,
                                             const std::shared_ptr<filekitcore::FileSystem>& fileSystem,
                                             const std::shared_ptr<const LeftoverVolumes>& volumes) {
    auto lock = InstanceLock::acquire(lockRoot, ledger->owner());
    if (!lock) return {};
    // Every record of this launch is written while its lock is held, so another process's sweep
    // always finds its owner alive.
    ledger->arm();
    return {std::move(*lock), sweep(ledger, lockRoot, fileSystem, volumes)};
}

SweepReport LeftoverStartup::sweep(const std::shared_ptr<LeftoverLedger>& ledger, const std::filesystem::path& lockRoot,
                                   const std::shared_ptr<filekitcore::FileSystem>& fileSystem,
                                   const std::shared_ptr<const LeftoverVolumes>& volumes) {
    const auto owners = protectedOwners(*ledger, lockRoot);
    if (!owners) return {};
    const LeftoverSweep launchSweep(ledger, fileSystem, volumes, UndoTaggedNames::previousName, UndoTaggedNames::asideName);
    return launchSweep.run(*owners);
}

std::int64_t LeftoverStartup::sweepServer(const std::shared_ptr<LeftoverLedger>& ledger, const std::filesystem::path& lockRoot,
                                          const std::shared_ptr<filekitcore::FileSystem>& fileSystem,
                                          const filekitcore::SFTPConnectionID& connection, const LeftoverServer& server) {
    if (!ledger->isArmed()) return 0;
    const auto owners = protectedOwners(*ledger, lockRoot);
    if (!owners) return 0;
    return LeftoverServerSweep(ledger, fileSystem, connection, server).run(*owners);
}

}  // namespace zorvik::fileops
