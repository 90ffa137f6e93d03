// A pane on one side of a folder comparison: the side's compare list in place of the table, the
// detail view the window puts into the pane, the list's keys and the path bar's title.

#include "Commands/Keymap/KeyChord.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/PathBar/PathBarView.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace zorvik::paneui {

using commands::KeyChord;
using commands::KeyKind;

std::string PaneViewController::compareTitle(const FSPath& leftRoot, const FSPath& rightRoot) {
    const auto shortName = [](const FSPath& root) -> std::string {
        const std::optional<std::string> last = root.lastComponent();
        return last && !last->empty() ? *last : std::string("/");
    };
    return "Vergleich: " + shortName(leftRoot) + " \u2194 " + shortName(rightRoot);
}

PaneCompareList* PaneViewController::buildCompareList() {
    if (builtCompareList_) return builtCompareList_.get();
    if (!collaborators_.makeCompareList) return nullptr;
    builtCompareList_ = collaborators_.makeCompareList(side_);
    if (!builtCompareList_) return nullptr;
    QPointer<PaneViewController> weak(this);
    builtCompareList_->onKeyChord = [weak](const KeyChord& chord, KeyChordReply reply) {
        if (!weak) return reply(false);
        weak->handle(chord, std::move(reply));
    };
    builtCompareList_->isChordBound = [weak](const KeyChord& chord) { return weak && weak->isBound(chord); };
    builtCompareList_->onBecomeFirstResponder = [weak] {
        if (weak) weak->makeActiveSide();
    };
    builtCompareList_->onShownRowsChange = [weak] {
        if (weak) weak->updateChrome();
    };
    builtCompareList_->setPaneActive(isPaneActive_);
    if (QWidget* list = builtCompareList_->view()) {
        list->hide();
        addMiddleChild(list, {});
        list->hide();
    }
    return builtCompareList_.get();
}

bool PaneViewController::compareChordHandled(const KeyChord& chord) {
    const std::shared_ptr<PaneComparison> compare =
        collaborators_.comparison ? collaborators_.comparison() : nullptr;
    if (!compare) return false;
    const bool plain = chord.modifiers().empty();
    const KeyKind key = chord.key().kind();
    if (compare->isDetailOpen()) {
        if (plain && key == KeyKind::escape) {
            compare->resolveDetail();
            return true;
        }
        return false;
    }
    if (plain && key == KeyKind::escape) {
        PaneCompareList* list = buildCompareList();
        if (list && list->hasOpenSearch()) {
            list->closeSearchEverywhere();
        } else if (compare->hasMarks()) {
            compare->clearMarks();
        } else {
            compare->end();
        }
        return true;
    }
    if (!plain || key == KeyKind::character || key == KeyKind::f) return false;

    const std::int64_t count = compare->displayCount();
    const std::optional<commands::CompareRowID> cursor = compare->cursorID();
    const std::int64_t current = cursor ? compare->displayIndex(*cursor).value_or(-1) : -1;
    const auto moveTo = [&](std::int64_t index) {
        if (count <= 0) return;
        const commands::CompareRowID target = compare->displayRow(std::clamp<std::int64_t>(index, 0, count - 1));
        if (!cursor || !(*cursor == target)) compare->setCursorID(target);
    };
    const std::int64_t page = builtCompareList_ ? builtCompareList_->pageRows() : 1;

    // Space and Return open the detail of two differing files; Space marks any other row.
    const auto opensDetail = [&] {
        const auto row = cursor ? compare->row(*cursor) : std::nullopt;
        return row && !row->isFolder && row->differs && row->plainFilesOnBothSides;
    };
    switch (key) {
        case KeyKind::space: {
            if (opensDetail()) {
                compare->openDetail();
                return true;
            }
            if (cursor) compare->toggleMark(*cursor);
            moveTo(current + 1);
            return true;
        }
        case KeyKind::insert:
            if (cursor) compare->toggleMark(*cursor);
            return true;
        case KeyKind::up: moveTo(current - 1); return true;
        case KeyKind::down: moveTo(current + 1); return true;
        case KeyKind::pageUp: moveTo(current - page); return true;
        case KeyKind::pageDown: moveTo(current + page); return true;
        case KeyKind::home: moveTo(0); return true;
        case KeyKind::end: moveTo(count - 1); return true;
        case KeyKind::return_:
            if (opensDetail()) compare->openDetail();
            return true;
        case KeyKind::delete_:
        case KeyKind::forwardDelete: return true;
        default: return false;
    }
}

void PaneViewController::updateCompareChrome() {
    const std::shared_ptr<PaneComparison> compare =
        collaborators_.comparison ? collaborators_.comparison() : nullptr;
    const commands::PaneState& pane = store_->pane();
    if (!compare) return pathBar_->update(pane.location.path, store_->watcherStatus());
    const auto outcome = compare->outcome();
    const bool incomplete =
        outcome && (*outcome == PaneComparison::Outcome::incomplete || *outcome == PaneComparison::Outcome::failed);
    pathBar_->updateCompare(compareTitle(compare->leftRoot(), compare->rightRoot()), pane.location.path,
                            store_->watcherStatus(), incomplete);
}

void PaneViewController::presentCompareDetail(QWidget* view, QWidget* focusTarget) {
    dismissCompareDetail();
    if (!view) return;
    view->setParent(contentArea_);
    view->setGeometry(contentArea_->rect());
    view->show();
    view->raise();
    compareDetailView_ = view;
    compareDetailFocusTarget_ = focusTarget;
    if (PaneCompareList* list = buildCompareList(); list && list->view()) list->view()->hide();
    if (focusTarget && cardAlive_ && card_->window()->isVisible()) focusTarget->setFocus(Qt::OtherFocusReason);
}

void PaneViewController::dismissCompareDetail() {
    if (!compareDetailView_) return;
    const bool focusInside = focusWasIn(compareDetailFocusTarget_.data());
    QWidget* view = compareDetailView_.data();
    view->hide();
    view->setParent(nullptr);
    compareDetailView_ = nullptr;
    compareDetailFocusTarget_ = nullptr;
    if (builtCompareList_ && builtCompareList_->view()) {
        const bool shows = contentMode_ == PaneContentMode::listing && store_->pane().location.comparison.has_value();
        builtCompareList_->view()->setVisible(shows);
    }
    if (focusInside) focus();
}

void PaneViewController::refocusCompareDetail(QWidget* target) {
    const bool focusInside = focusWasIn(compareDetailFocusTarget_.data());
    compareDetailFocusTarget_ = target;
    if (!target || !cardAlive_) return;
    if (focusInside || !QApplication::focusWidget()) target->setFocus(Qt::OtherFocusReason);
}

}  // namespace zorvik::paneui
