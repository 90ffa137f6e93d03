// The pane's chrome: what the path bar and the status line show, and the workspace's transient
// message, which only the active side's status line shows.

#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/PathBar/PathBarView.h"
#include "PaneUI/Preview/PreviewDetailsText.h"
#include "PaneUI/Preview/PreviewHighlightText.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/StatusLine/StatusLine.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <memory>
#include <optional>
#include <string>

namespace zorvik::paneui {

void PaneViewController::updateChrome() {
    if (contentMode_ == PaneContentMode::preview) return updatePreviewChrome();
    if (contentMode_ == PaneContentMode::editor) {
        // The editor's status line shows only messages.
        statusLine_->setSummaryText(std::string());
        statusLine_->setFreeSpaceText(std::string());
        statusLine_->setFreeSpaceShortText(std::string());
        statusLine_->setPreviewStatusIdentified(false);
        statusLine_->setPreviewHighlightAccessibility(std::nullopt);
        applyTransientStatus();
        return;
    }

    statusLine_->setPreviewStatusIdentified(false);
    statusLine_->setPreviewHighlightAccessibility(std::nullopt);
    const commands::PaneState& pane = store_->pane();
    const FSPath& path = pane.location.path;
    const commands::WatcherStatus watcher = store_->watcherStatus();
    std::optional<FSPath> origin = path.isArchive() ? store_->archiveOrigin(path) : std::nullopt;
    if (pane.location.comparison) {
        updateCompareChrome();
    } else if (pane.results) {
        pathBar_->update(*pane.results, watcher);
    } else if (origin) {
        std::vector<FSPath> chain = store_->archiveOriginChain(path);
        std::vector<FSPath> outer(chain.empty() ? chain.end() : chain.begin() + 1, chain.end());
        pathBar_->update(path, *origin, outer, store_->archiveStatus(), watcher);
    } else {
        pathBar_->update(path, watcher);
    }
    pathBar_->showStaging(store_->archiveStaging());
    nameTableForAccessibility();

    const StatusLine::Parts parts =
        StatusLine::parts(pane, store_->visibleEntries(), freeBytes_, totalBytes_, freeSpaceUnknown_, store_->formatter());
    const std::shared_ptr<PaneComparison> compare =
        pane.location.comparison && collaborators_.comparison ? collaborators_.comparison() : nullptr;
    // While comparing, the list shows the comparison's rows, not the folder's entries.
    statusLine_->setSummaryText(
        compare ? paneUIEntryCount(compare->displayCount()) : parts.leading);
    statusLine_->setFreeSpaceText(parts.trailing);
    statusLine_->setFreeSpaceShortText(parts.trailingShort);
    applyTransientStatus();
}

void PaneViewController::nameTableForAccessibility() {
    const commands::PaneState& pane = store_->pane();
    std::string place;
    if (pane.results) {
        place = pane.results->title();
    } else {
        const std::optional<std::string> last = pane.location.path.lastComponent();
        place = last && !last->empty() ? *last : std::string("/");
    }
    table_->tableView().nameForAccessibility(
        PaneTableView::accessibleNameFor(side_ == commands::PaneSide::left, place));
}

void PaneViewController::updatePreviewChrome() {
    // What the preview shows, then where the colouring of its text stands.
    std::vector<std::string> parts{previewDetails_ ? PreviewDetailsText::text(*previewDetails_, store_->formatter())
                                                   : std::string()};
    for (std::string& part : PreviewHighlightText::parts(*previewHighlight_)) parts.push_back(std::move(part));
    statusLine_->setSummaryText(PreviewDetailsText::joined(parts));
    statusLine_->setFreeSpaceText(std::string());
    statusLine_->setFreeSpaceShortText(std::string());
    statusLine_->setPreviewStatusIdentified(true);
    std::optional<std::string> highlight;
    if (previewHighlightProbe) {
        highlight = PreviewHighlightText::accessibilityValue(*previewHighlight_, previewView_->appliedBlockCount(),
                                                             previewView_->maxBlockMilliseconds());
        if (auto extra = previewHighlightProbe->extraAccessibilityText()) *highlight += " " + *extra;
    }
    statusLine_->setPreviewHighlightAccessibility(std::move(highlight));
    applyTransientStatus();
}

void PaneViewController::showTransientStatus(std::optional<commands::TransientStatus> status) {
    transientStatus_ = std::move(status);
    applyTransientStatus();
}

void PaneViewController::applyTransientStatus() {
    const bool shows = isActiveSide_ && transientStatus_;
    const bool failure = shows && transientStatus_->isFailure;
    statusLine_->setTransientText(shows ? std::optional(transientStatus_->text) : std::nullopt);
    if (statusLine_->transientIsFailure != failure) {
        statusLine_->transientIsFailure = failure;
        statusLine_->render();
    }
}

}  // namespace zorvik::paneui
