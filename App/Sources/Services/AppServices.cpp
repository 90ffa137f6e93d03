#include "App/Services/AppServices.h"

#include "App/Opener/WorkspaceOpener.h"
#include "App/Pasteboard/SystemPathPasteboard.h"
#include "App/Volumes/LocalVolumeResolver.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/RoutingVolumeResolver.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Editor/SaveLeftovers.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileOps/Planning/RoutingVolumeAttributor.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/AliasResolver.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/VolumeAttribution.h"
#include "VolumeTopology/VolumeTopologyCache.h"

namespace zorvik::app {

AppServices AppServices::make(const commands::OperationDefaults& defaults,
                              std::shared_ptr<filekitcore::RemoteBackendRegistry> remotes,
                              std::shared_ptr<fileops::LeftoverLedger> leftovers, filekitcore::MainQueue& mainQueue,
                              filekitcore::WorkerPool& workers, const FileSystemWrapper& wrap) {
    using namespace std::chrono_literals;
    auto topology = std::make_shared<volumetopology::VolumeTopologyCache>();
    auto opener = std::make_shared<WorkspaceOpener>(mainQueue, workers);
    auto presenter = appshell::SheetPresenter::make();
    auto pasteboard = std::make_shared<SystemPathPasteboard>();
    auto local = std::make_shared<localfs::LocalFS>(topology, 2000, std::chrono::milliseconds(33));
    auto registry = std::make_shared<archivefs::ArchiveRegistry>();
    auto archive = std::make_shared<archivefs::ArchiveFileSystem>(
        registry, local, archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), 1s, 250ms);
    auto archives = std::make_shared<commands::RegistryArchives>(registry);

    AppServices made;
    auto& services = made.services;
    services.fileSystem = std::make_shared<filekitcore::RoutingFileSystem>(local, std::move(remotes), archive);
    if (wrap) services.fileSystem = wrap(std::move(services.fileSystem));
    fileops::FileOperationQueue::Settings queueSettings;
    queueSettings.topology = topology;
    queueSettings.watchdogDeadline = 30s;
    queueSettings.leftovers = leftovers;
    services.queue = fileops::FileOperationQueue::make(std::move(queueSettings));
    services.presenter = presenter;
    services.volumes = std::make_shared<commands::RoutingVolumeResolver>(
        std::make_shared<LocalVolumeResolver>(topology, mainQueue, workers),
        commands::RoutingVolumeResolver::fromRegistry(archives, workers, mainQueue));
    services.opener = opener;
    services.defaults = defaults;
    services.volumeAttributor = fileops::RoutingVolumeAttributor::make(
        [](const filekitcore::FSPath& a, const filekitcore::FSPath& b) { return localfs::onSameVolume(a, b); });
    services.linkResolver = std::make_shared<localfs::AliasResolver>();
    services.writeToPasteboard = [pasteboard](const std::string& text) { pasteboard->write(text); };
    services.archives = commands::WindowArchiveBook::make(archives, mainQueue, workers);
    services.leftovers = std::move(leftovers);
    services.spaceBook = std::make_shared<commands::SpaceBook>();
    // One ledger of editor save leftovers on servers for the whole process; local saves record
    // their placeholders in the launch's leftover ledger.
    services.saveLeftovers = std::make_shared<commands::SaveLeftovers>(services.leftovers);
    made.opener = std::move(opener);
    made.presenter = std::move(presenter);
    return made;
}

}  // namespace zorvik::app
