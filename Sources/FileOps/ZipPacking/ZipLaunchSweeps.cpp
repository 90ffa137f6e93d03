#include "FileOps/ZipPacking/ZipLaunchSweeps.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/ZipPacking/ZipTempLedger.h"

#include <utility>

namespace zorvik::fileops {

void ZipLaunchSweeps::run(filekitcore::WorkerPool& workers, std::optional<std::filesystem::path> stashRoot,
                          std::optional<std::filesystem::path> stagingRoot, std::function<void()> done) {
    workers.submit(filekitcore::TaskContext::current().withLane(filekitcore::RemoteRequestLane::background),
                   [stashRoot = std::move(stashRoot), stagingRoot = std::move(stagingRoot), done = std::move(done)] {
                       if (stashRoot) ArchiveExtraction::sweepOrphanedStashes(*stashRoot);
                       if (stagingRoot) ZipTempLedger::sweep(ZipStaging::ledgerRoot(*stagingRoot));
                       if (done) done();
                   });
}

}  // namespace zorvik::fileops
