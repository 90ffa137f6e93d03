// The quick view's side of archive entries that the panes cannot follow: the window registers a
// host with its workspace that tells F3 which entry shows the "Im Archiv mit F3 ansehen" card and
// takes the entry's view copy once the fetch has made it. The copy is only remembered in the
// quick view's state; the next run previews it in the entry's place, and a run for another item
// (or one that finds the file gone) forgets it again. Main thread only.

#include "PaneUI/Window/DualPaneViewController.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/RemoteView/QuickViewArchiveHosting.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/QuickView/QuickViewState.h"

#include <cassert>

#include <QThread>

namespace zorvik::paneui {

using filekitcore::FSPath;

// Owned by the controller and declared last among its members, so it goes before the quick
// view's state; the workspace holds it weakly and so never reaches a window that is gone.
class DualPaneViewController::QuickViewArchiveHost final : public commands::QuickViewArchiveHosting {
public:
    explicit QuickViewArchiveHost(DualPaneViewController& window) : window_(window) {}

    std::optional<FSPath> archiveCardPath() const override {
        assert(QThread::currentThread() == window_.thread());
        if (!window_.workspace_->quickViewSide()) return std::nullopt;
        return window_.quickView_->archiveCard;
    }

    void showArchiveCopy(const std::string& copy, const FSPath& entry) override {
        assert(QThread::currentThread() == window_.thread());
        if (!window_.workspace_->quickViewSide()) return;
        // The cursor moved on (or left every item) while the copy was being made.
        if (sourceCursorPath() != entry) return;
        window_.quickView_->archiveCopy = QuickViewArchiveCopy{entry, copy};
        window_.schedulePreviewUpdate();
    }

private:
    // The path a run would preview now: the source pane's cursor item, not its parent row.
    std::optional<FSPath> sourceCursorPath() const {
        commands::PaneStore* source = window_.workspace_->quickViewSource();
        if (source == nullptr) return std::nullopt;
        const auto& state = source->pane();
        if (!state.cursor || state.cursor->isParent()) return std::nullopt;
        const auto item = state.cursorItem();
        if (!item) return std::nullopt;
        return state.path(*item);
    }

    DualPaneViewController& window_;
};

void DualPaneViewController::registerQuickViewArchiveHost() {
    quickViewArchiveHost_ = std::make_shared<QuickViewArchiveHost>(*this);
    workspace_->quickViewArchiveHost = quickViewArchiveHost_;
}

}  // namespace zorvik::paneui
