// The comparison tabs as the panes move: another tab parks the comparison, a comparison tab
// resumes it, a comparison tab that shows a plain folder or is closed ends it. Main thread only
// and synchronous; the comparison's own tab changes run inside a transition, which the
// observers leave alone.

#include "Commands/Compare/CompareStore.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands {

namespace {

constexpr PaneSide tabSides[] = {PaneSide::left, PaneSide::right};

}  // namespace

void WorkspaceStore::installCompareObservers() {
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    for (PaneSide side : tabSides) {
        pane(side)->addLocationObserver([weak, side](const LocationChange& change) {
            if (auto self = weak.lock()) self->compareLocationChanged(side, change);
        });
        pane(side)->addTabClosedObserver([weak](const filekitcore::Uuid& closed) {
            auto self = weak.lock();
            if (!self || !self->compareSession || self->compareSession->transitions != 0) return;
            for (const auto& [tabSide, id] : self->compareSession->tabs) {
                if (id == closed) return self->endCompare();
            }
        });
    }
}

void WorkspaceStore::compareLocationChanged(PaneSide side, const LocationChange& change) {
    if (!compareStore_ || !compareSession || compareSession->transitions != 0) return;
    const PaneStore& pane = *this->pane(side);
    if (compareSession->tab(side) == pane.activeTabID()) {
        if (!pane.pane().location.comparison) return endCompare();
        if (change.cause == LocationChangeCause::tab && compareStore_->isParked()) resumeCompare();
        return;
    }
    if (change.cause == LocationChangeCause::tab && !compareStore_->isParked()) parkCompare();
}

void WorkspaceStore::parkCompare() {
    if (!compareStore_ || compareStore_->isParked() || !compareSession) return;
    compareStore_->setParked(true);
    const CompareTransition parking(compareSession);
    for (PaneSide side : tabSides) {
        PaneStore& pane = *this->pane(side);
        if (compareSession->tab(side) != pane.activeTabID()) continue;
        if (auto back = tabToReturnTo(pane, *compareSession, side)) pane.selectTab(*back);
    }
}

void WorkspaceStore::resumeCompare() {
    if (!compareStore_ || !compareStore_->isParked() || !compareSession) return;
    {
        const CompareTransition resuming(compareSession);
        for (PaneSide side : tabSides) {
            PaneStore& pane = *this->pane(side);
            const auto id = compareSession->tab(side);
            const auto& tabs = pane.stack().tabs;
            for (std::size_t i = 0; i < tabs.size(); ++i) {
                if (tabs[i].id != id || !tabs[i].pane.location.isVirtual()) continue;
                if (pane.stack().activeTab != i) pane.selectTab(i);
                break;
            }
        }
        if (compareStore_ && compareStore_->isParked()) compareStore_->setParked(false);
    }
}

}  // namespace zorvik::commands
