// Renaming the cursor entry in place: the name cell turns into an editor, the pane keeps the
// store's watch events from rebuilding the table under it, and the typed name goes to the
// workspace's rename once the editor has closed.

#include "Commands/DialogRequests.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "Commands/WriteProtection.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/FileTable/RenameEditSession.h"
#include "PaneUI/FileTable/RowCellContent.h"
#include "PaneUI/PaneView/PaneViewController.h"

#include <QString>

namespace zorvik::paneui {

using commands::CursorRow;
using commands::WorkspaceStore;
using filekitcore::FileItem;

bool PaneViewController::canBeginInlineRename() const {
    const commands::PaneState& pane = store_->pane();
    return contentMode_ == PaneContentMode::listing && !pane.listing.isFailed() && store_->cursorItem().has_value() &&
           !store_->stack().active().userWriteProtected && !pane.location.isArchiveLocation();
}

bool PaneViewController::beginInlineRename() {
    if (inlineRename_ || !canBeginInlineRename()) return false;
    const std::optional<CursorRow> row = store_->pane().cursor;
    const std::optional<FileItem> item = store_->cursorItem();
    if (!row || !item) return false;
    const std::optional<int> index = table_->rowIndex(*row);
    if (!index) return false;

    inlineRename_ = std::make_unique<CursorRow>(*row);
    store_->suppressInvalidations();
    RenameEditSession session(item->name);
    if (!table_->beginRename(*index, session)) {
        endInlineRename(true, true);
        return false;
    }
    return true;
}

std::optional<std::string> PaneViewController::endInlineRename(bool aborting, bool restoringFocus) {
    if (!inlineRename_) return std::nullopt;
    inlineRename_.reset();
    store_->resumeInvalidations();
    std::optional<std::string> text = table_->endRename(aborting);
    if (restoringFocus) focus();
    return text;
}

void PaneViewController::renameEditEnded(bool aborting, bool restoreFocus) {
    if (!inlineRename_) return;
    if (aborting) {
        endInlineRename(true, true);
        table_->reload();
        return;
    }
    std::optional<FileItem> target = renameTarget(*inlineRename_);
    const std::optional<std::string> text = endInlineRename(false, restoreFocus);
    table_->reload();
    // The commit runs after the editor closed, in a task of its own.
    QPointer<PaneViewController> weak(this);
    workspace_->mainQueue().post([weak, target = std::move(target), text] {
        if (!weak) return;
        if (!target || !text) return weak->settleRenameCommit();
        weak->commitRename(*target, *text, [weak] {
            if (weak) weak->settleRenameCommit();
        });
    });
}

std::optional<FileItem> PaneViewController::renameTarget(const CursorRow& row) const {
    const filekitcore::FileID* id = row.itemID();
    if (!id) return std::nullopt;
    const commands::PaneState& pane = store_->pane();
    for (const FileItem& entry : pane.entries) {
        if (pane.key(entry) == *id) return entry;
    }
    return std::nullopt;
}

void PaneViewController::commitRename(const CursorRow& row, std::string text, std::function<void()> done) {
    if (auto target = renameTarget(row)) return commitRename(*target, std::move(text), std::move(done));
    if (done) done();
}

void PaneViewController::commitRename(const FileItem& item, std::string text, std::function<void()> done) {
    const auto finish = [done = std::move(done)] {
        if (done) done();
    };
    const auto outcome = RenameEditSession(item.name).outcome(text);
    const auto* commit = std::get_if<RenameEditSession::Commit>(&outcome);
    // A name that is not valid UTF-8 shows with replacement characters; confirming what was shown
    // must not rename the entry to that text.
    const QByteArray shown = RowCells::displayText(item.name).toUtf8();
    if (!commit || std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())) == text) return finish();

    workspace_->setActiveSide(side_);
    std::weak_ptr<WorkspaceStore> weakWorkspace = workspace_;
    workspace_->rename(item, commit->name, [weakWorkspace, finish](WorkspaceStore::FileWorkResult result) {
        auto workspace = weakWorkspace.lock();
        if (!workspace || result || commands::isWriteProtectionRefusal(result.error()) ||
            !workspace->services().presenter) {
            return finish();
        }
        workspace->services().presenter->showError(result.error(), finish);
    });
}

void PaneViewController::settleRenameCommit() {
    for (auto& waiter : std::exchange(renameCommitWaiters_, {})) waiter();
}

}  // namespace zorvik::paneui
