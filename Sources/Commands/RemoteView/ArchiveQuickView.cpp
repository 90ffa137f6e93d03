// F3 on an archive entry that the quick view cannot read straight from its archive: the quick
// view opens (or stays open on the entry's "Im Archiv mit F3 ansehen" card) and is handed the
// entry's view copy once it is made.

#include "Commands/ArchiveBook.h"
#include "Commands/CommandServices.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/PaneSide.h"
#include "Commands/RemoteView/ArchiveViewFetch.h"
#include "Commands/RemoteView/QuickViewArchiveHosting.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands {

void WorkspaceStore::toggleQuickViewLoadingArchiveEntry(std::function<void(bool)> handled) {
    auto host = quickViewArchiveHost.lock();
    if (editorSide() || !host) return handled(false);
    const auto viewSide = quickViewSide();
    PaneStore& source = !viewSide ? (activeSide() == PaneSide::left ? left() : right())
                                  : (*viewSide == PaneSide::right ? left() : right());
    const auto item = source.cursorItem();
    if (!item || item->kind == filekitcore::FileKind::directory) return handled(false);
    const filekitcore::FSPath path = source.path(*item);
    if (!path.isArchive()) return handled(false);

    const RunnerEnvironment env{weak_from_this(), main_, workers_};
    auto load = [env, path, handled](WorkspaceStore& store) {
        ArchiveViewFetch::fetchCopies(env, {path}, false, ArchivePasswordPurpose::extract,
                                      [weak = store.weak_from_this(), path](std::optional<ArchiveViewFetch::Copies> copies) {
                                          auto alive = weak.lock();
                                          if (!alive || !copies || copies->empty()) return;
                                          if (auto host = alive->quickViewArchiveHost.lock())
                                              host->showArchiveCopy(copies->front().second, path);
                                      });
        handled(true);
    };
    if (viewSide) {
        if (host->archiveCardPath() != path) return handled(false);
        return load(*this);
    }
    auto book = services().archives;
    if (!book) return handled(false);
    const std::int64_t declared = item->kind == filekitcore::FileKind::symlink ? 0 : item->logicalSize;
    book->followsInPanes(path, declared, [weak = weak_from_this(), load, handled](bool follows) {
        auto store = weak.lock();
        if (!store) return;
        if (follows) return handled(false);
        if (!store->quickViewSide()) store->toggleQuickView();
        load(*store);
    });
}

}  // namespace zorvik::commands
