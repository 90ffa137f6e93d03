#pragma once

// The file operation queue as the application runs it: over the local backend, with a leftover
// ledger armed under `support` (the ledger's files and the instance lock live there).

#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace zorvik::bench {

struct LedgerQueue {
    std::shared_ptr<volumetopology::VolumeTopologyCache> topology;
    std::shared_ptr<localfs::LocalFS> local;
    std::shared_ptr<fileops::LeftoverLedger> ledger;
    fileops::LeftoverStartup::Launch launch;  // holds the instance lock while the queue runs
    std::shared_ptr<fileops::FileOperationQueue> queue;

    static LedgerQueue make(const std::filesystem::path& support) {
        using fileops::LeftoverStartup;
        LedgerQueue rig;
        rig.topology = std::make_shared<volumetopology::VolumeTopologyCache>();
        rig.local = std::make_shared<localfs::LocalFS>(rig.topology);
        auto volumes = std::make_shared<fileops::SystemLeftoverVolumes>();
        rig.ledger = std::make_shared<fileops::LeftoverLedger>(LeftoverStartup::ledgerRoot(support),
                                                               filekitcore::Uuid::random(), volumes);
        rig.launch = LeftoverStartup::run(rig.ledger, LeftoverStartup::lockRoot(support), rig.local, volumes);
        if (!rig.launch.lock) std::fprintf(stderr, "no instance lock: the ledger stays unarmed\n");
        fileops::FileOperationQueue::Settings settings;
        settings.topology = rig.topology;
        settings.leftovers = rig.ledger;
        rig.queue = fileops::FileOperationQueue::make(std::move(settings));
        return rig;
    }
};

}  // namespace zorvik::bench
