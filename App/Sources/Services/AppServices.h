#pragma once
// Builds, once per process, the file systems and services every command of the window uses and
// hands them over as one CommandServices value, together with the item opener and the sheet
// presenter, which the start-up connects to the window later.
//
// Shared inside: one volume topology cache (local backend, operation queue, volume resolver),
// one local backend (routing file system and archive backend) and one archive registry
// (archive backend, the resolver's archive-file lookup and the archive book).

#include "Commands/CommandServices.h"

#include <functional>
#include <memory>

namespace zorvik::filekitcore {
class MainQueue;
class RemoteBackendRegistry;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::appshell {
class SheetPresenter;
}  // namespace zorvik::appshell

namespace zorvik::app {

class SystemPathPasteboard;
class WorkspaceOpener;

struct AppServices {
    commands::CommandServices services;
    std::shared_ptr<WorkspaceOpener> opener;
    std::shared_ptr<appshell::SheetPresenter> presenter;

    // Puts a file system in front of the routing one (the test mode's write fence).
    using FileSystemWrapper =
        std::function<std::shared_ptr<filekitcore::FileSystem>(std::shared_ptr<filekitcore::FileSystem>)>;

    // Main thread. `mainQueue` and `workers` must outlive the services. With `wrap`, every
    // command reaches the file systems through what it returns.
    static AppServices make(const commands::OperationDefaults& defaults,
                            std::shared_ptr<filekitcore::RemoteBackendRegistry> remotes,
                            std::shared_ptr<fileops::LeftoverLedger> leftovers, filekitcore::MainQueue& mainQueue,
                            filekitcore::WorkerPool& workers, const FileSystemWrapper& wrap = {});
};

}  // namespace zorvik::app
