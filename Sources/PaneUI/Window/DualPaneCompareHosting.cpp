// The window's side of a folder comparison: both panes' result lists bound to the workspace's
// comparison, the one detail view in the active pane at full width, and the merge from it.

#include "Commands/Compare/CompareMergeRequest.h"
#include "Commands/Keymap/KeyChord.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QPointer>
#include <QSplitter>

#include <algorithm>

namespace zorvik::paneui {

using commands::CompareSide;
using commands::PaneSide;

// --- Result lists ----------------------------------------------------------------------------

void DualPaneViewController::mirrorCompare() {
    const std::shared_ptr<commands::WorkspaceCompare> compare = workspace_->compare();
    for (PaneViewController* shown : {leftPane_.get(), rightPane_.get()}) {
        if (compare) {
            PaneCompareList* list = shown->buildCompareList();
            PaneCompareList* peer = pane(commands::otherSide(shown->side())).buildCompareList();
            if (list) {
                list->setFormatter(workspace_->pane(shown->side())->formatter());
                list->setPeer(peer);
                list->bind(compare, workspace_);
            }
        } else if (PaneCompareList* list = shown->compareList()) {
            // A pane that never showed a list gets none made for it.
            list->bind(nullptr, workspace_);
        }
        shown->updateChrome();
        shown->updateListingState();
    }
    mirrorCompareDetail();
}

void DualPaneViewController::observeCompare() {
    compareObservation_.cancel();
    const std::shared_ptr<commands::WorkspaceCompare> compare = workspace_->compare();
    if (!compare) return;
    QPointer<DualPaneViewController> weak(this);
    compareObservation_ = compare->observe([weak] {
        if (weak) weak->postMirror(Mirror::compare);
    });
}

// --- Detail ----------------------------------------------------------------------------------

QWidget* DualPaneViewController::compareDetailFocusTarget(CompareDetailController& detail) {
    const std::optional<CompareDetailKind> kind = detail.kind();
    return kind && kind->isText() ? detail.compareView() : detail.view();
}

void DualPaneViewController::mirrorCompareDetail() {
    const std::shared_ptr<commands::WorkspaceCompare> compare = workspace_->compare();
    const bool parked = compare && compare->commandState().isParked;
    std::optional<commands::CompareRow> row;
    if (compare && !parked) {
        if (auto id = compare->detailRowID()) row = compare->row(*id);
    }
    if (!row) {
        // A comparison that is not parked keeps its detail row even when that row is gone. A
        // parked one without a detail row is left alone: closing would tell the observers again.
        if (parked && compare->detailRowID()) compare->closeDetail();
        closeCompareDetail();
        return;
    }
    if (compareHost_.shownRow == row->id) return;
    CompareDetailController* detail = compareDetail();
    if (!detail) return;

    const PaneSide side = workspace_->activeSide();
    // The detail moves to the active pane: the pane that showed it gets its list back.
    if (compareHost_.detailSide && *compareHost_.detailSide != side) {
        pane(*compareHost_.detailSide).dismissCompareDetail();
    }
    compareHost_.shownRow = row->id;
    compareHost_.detailSide = side;

    QPointer<DualPaneViewController> weak(this);
    detail->onDecision = [weak](std::optional<CompareSide> winner) {
        if (!weak) return;
        if (auto current = weak->workspace_->compare()) current->resolveDetail(winner);
    };
    detail->onReady = [weak] {
        if (!weak || !weak->compareHost_.detail || !weak->compareHost_.detailSide) return;
        weak->pane(*weak->compareHost_.detailSide)
            .refocusCompareDetail(weak->compareDetailFocusTarget(*weak->compareHost_.detail));
    };
    detail->onMerge = [weak](const commands::CompareMergeRequest& request) {
        if (weak) weak->openCompareMerge(request);
    };

    collapseForFullWidth(side);
    pane(side).presentCompareDetail(detail->view(), compareDetailFocusTarget(*detail));

    const filekitcore::FSPath leftRoot = compare->leftRoot();
    const filekitcore::FSPath rightRoot = compare->rightRoot();
    std::weak_ptr<commands::WorkspaceCompare> weakCompare = compare;
    auto sidePath = [weakCompare, leftRoot, rightRoot](CompareSide on, const std::vector<std::string>& components) {
        if (auto live = weakCompare.lock()) return live->sidePath(on, components);
        filekitcore::FSPath path = on == CompareSide::left ? leftRoot : rightRoot;
        for (const auto& component : components) path = path.appending(component);
        return path;
    };
    detail->begin({std::move(*row), leftRoot, rightRoot, workspace_->pane(side)->formatter(),
                   compare->options().checkContent, std::move(sidePath)});
}

void DualPaneViewController::closeCompareDetail() {
    if (!compareHost_.shownRow) return;
    const std::optional<PaneSide> side = std::exchange(compareHost_.detailSide, std::nullopt);
    compareHost_.shownRow.reset();
    // The pane takes the detail down first, while the keyboard focus is still inside it, so that
    // the focus returns to the list; emptying the detail hides its views.
    if (side) pane(*side).dismissCompareDetail();
    if (CompareDetailController* detail = compareHost_.detail.get()) {
        detail->onDecision = nullptr;
        detail->onReady = nullptr;
        detail->onMerge = nullptr;
        detail->clear(false);
    }
    restoreAfterFullWidth();
}

CompareDetailController* DualPaneViewController::compareDetail() {
    if (compareHost_.detail || !compareDetailMaker) return compareHost_.detail.get();
    std::unique_ptr<CompareDetailController> made = compareDetailMaker(workspace_);
    if (!made) return nullptr;
    // Both read the key map of the moment, so the detail follows changes to it at once.
    QPointer<DualPaneViewController> weak(this);
    made->setChordCommand([weak](const commands::KeyChord& chord) -> std::optional<commands::CommandID> {
        if (!weak) return std::nullopt;
        return weak->workspace_->keymap().command(chord);
    });
    made->setKeymap([weak]() -> commands::Keymap {
        if (!weak) return commands::Keymap::builtInPreset();
        return weak->workspace_->keymap();
    });
    compareHost_.detail = std::move(made);
    return compareHost_.detail.get();
}

void DualPaneViewController::openCompareMerge(const commands::CompareMergeRequest& request) {
    if (auto compare = workspace_->compare()) compare->closeDetail();
    // The detail goes and the panes get their width back before the editor opens.
    mirrorCompare();
    QPointer<DualPaneViewController> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak, request] {
            if (weak) weak->workspace_->openMerge(request, [](bool) {});
        },
        Qt::QueuedConnection);
}

// --- Full width ------------------------------------------------------------------------------

void DualPaneViewController::collapseForFullWidth(PaneSide keeping) {
    QWidget* kept = pane(keeping).view();
    QWidget* other = pane(commands::otherSide(keeping)).view();
    if (paneSplit_->count() != 2 || paneSplit_->indexOf(kept) < 0 || paneSplit_->indexOf(other) < 0) return;
    if (!savedDividerPosition_) savedDividerPosition_ = paneSplit_->sizes().value(0);
    other->hide();
    kept->show();
}

void DualPaneViewController::restoreAfterFullWidth() {
    for (PaneViewController* each : {leftPane_.get(), rightPane_.get()}) {
        if (paneSplit_->indexOf(each->view()) >= 0) each->view()->show();
    }
    if (const std::optional<int> saved = std::exchange(savedDividerPosition_, std::nullopt)) {
        const int available = paneSplit_->width() - paneSplit_->handleWidth();
        if (available > 0) {
            const int left = std::clamp(*saved, 0, available);
            paneSplit_->setSizes({left, available - left});
        }
        paneSplit_->refresh();
    }
}

}  // namespace zorvik::paneui
