// Installing the view-copy cache in a window: the cache learns about the window's open archives
// through a view source over the book's registry, whose staged archives the book re-checks.

#include "Commands/ArchiveBook.h"
#include "Commands/RemoteView/RegistryViewSource.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/ViewCopyOpening.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands {

void WorkspaceStore::setRemoteViewCache(std::shared_ptr<RemoteViewCache> cache) {
    remoteViewCache_ = std::move(cache);
    if (!remoteViewCache_ || !main_) return;
    // Server files and archive entries open through view copies from now on.
    if (workers_ && (!services_.remoteViewFetch || !services_.archiveFileOpening)) {
        auto opening = std::make_shared<ViewCopyOpening>(RunnerEnvironment{weak_from_this(), main_, workers_});
        if (!services_.remoteViewFetch) services_.remoteViewFetch = opening;
        if (!services_.archiveFileOpening) services_.archiveFileOpening = opening;
    }
    auto book = services().archives;
    if (!book) return;
    remoteViewCache_->setArchiveSource(std::make_shared<RegistryViewSource>(
        book->registry(), RegistryViewSource::bookCheck(book, *main_)));
}

}  // namespace zorvik::commands
