#pragma once
// The clean-up at launch of what earlier processes left behind when they ended without tidying
// up: first the stash folders of extractions, then the temporary files named in the ZIP temp
// ledger of the staging folder. Runs on a worker, one sweep after the other; reports nothing.

#include <filesystem>
#include <functional>
#include <optional>

namespace zorvik::filekitcore {
class WorkerPool;
}

namespace zorvik::fileops::ZipLaunchSweeps {

// `stashRoot`: the folder holding the extraction stashes; `stagingRoot`: the ZIP staging folder,
// whose "Ledger" folder is swept. A missing root skips its sweep. `done` (may be empty) runs on the
// worker after both sweeps.
void run(filekitcore::WorkerPool& workers, std::optional<std::filesystem::path> stashRoot,
         std::optional<std::filesystem::path> stagingRoot, std::function<void()> done = {});

}  // namespace zorvik::fileops::ZipLaunchSweeps
