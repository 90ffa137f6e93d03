#pragma once
// Joins the leftover sweeps to a launch: the two folders kept in the application's folder, the
// instance lock taken before anything is swept, arming the ledger, and the launch and server
// sweeps over the owners whose locks are not held. All calls block; run them off the main
// thread. Local sweeps must not overlap: the caller starts one only after the last has ended.

#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Leftovers/InstanceLock.h"
#include "FileOps/Leftovers/LeftoverServer.h"
#include "FileOps/Leftovers/SweepReport.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::fileops {

class LeftoverLedger;
class LeftoverVolumes;

class LeftoverStartup {
public:
    LeftoverStartup() = delete;

    struct Launch {
        std::optional<InstanceLock> lock;  // none: no lock, the ledger stays unarmed
        SweepReport report;
    };

    // <application support>/<application folder>/Leftovers and …/Instances.
    static std::filesystem::path ledgerRoot(const std::filesystem::path& applicationSupport);
    static std::filesystem::path lockRoot(const std::filesystem::path& applicationSupport);

    // Takes this launch's lock (named by the ledger's owner), arms the ledger and sweeps the
    // ledger files of every owner whose lock is not held. Without the lock nothing is armed or
    // swept; with an unlistable lock folder the lock is kept and nothing is swept.
    static Launch run(const std::shared_ptr<LeftoverLedger>& ledger, const std::filesystem::path& lockRoot,
                      const std::shared_ptr<filekitcore::FileSystem>& fileSystem,
                      const std::shared_ptr<const LeftoverVolumes>& volumes);
    // One more launch sweep (after a volume was mounted); an empty report when the lock folder
    // cannot be listed.
    static SweepReport sweep(const std::shared_ptr<LeftoverLedger>& ledger, const std::filesystem::path& lockRoot,
                             const std::shared_ptr<filekitcore::FileSystem>& fileSystem,
                             const std::shared_ptr<const LeftoverVolumes>& volumes);
    // The server sweep for one connection; 0 when the ledger is not armed or the lock folder
    // cannot be listed.
    static std::int64_t sweepServer(const std::shared_ptr<LeftoverLedger>& ledger, const std::filesystem::path& lockRoot,
                                    const std::shared_ptr<filekitcore::FileSystem>& fileSystem,
                                    const filekitcore::SFTPConnectionID& connection, const LeftoverServer& server);
};

}  // namespace zorvik::fileops
