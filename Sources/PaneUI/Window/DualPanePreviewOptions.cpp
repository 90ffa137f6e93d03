// The previews' side of the window's settings and observers: line wrapping and syntax colouring
// go to both panes' preview views (which act only on a changed value), the table setting to the
// quick view, which shows the current file again only when that changes what it shows; the
// desktop's accessibility display notices re-apply the appearance; and the user-grammar gate is
// kept closed while the workspace has open file jobs or an undo in flight.

#include "PaneUI/Window/DualPaneViewController.h"

#include "Commands/Jobs/JobTracker.h"
#include "Commands/PreviewContentTypes.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/PreviewRepresentation.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "Preview/ContentTypes.h"

#include <QPointer>
#include <QThread>

#include <cassert>

namespace zorvik::paneui {

namespace Rep = zorvik::paneui::PreviewRepresentation;

using commands::PaneSide;
using preview::PreviewPlan;

namespace {

const preview::ContentTypes& previewTypes() { return commands::PreviewContentTypes::system(); }

}  // namespace

void DualPaneViewController::setPreviewWrapsLines(bool wraps) {
    assert(QThread::currentThread() == thread());
    leftPane_->previewView().setWrapsLines(wraps);
    rightPane_->previewView().setWrapsLines(wraps);
}

void DualPaneViewController::setPreviewHighlightsSyntax(bool highlights) {
    assert(QThread::currentThread() == thread());
    leftPane_->previewView().setHighlightsSyntax(highlights);
    rightPane_->previewView().setHighlightsSyntax(highlights);
}

void DualPaneViewController::setPreviewShowsDelimitedAsTable(bool asTable) {
    assert(QThread::currentThread() == thread());
    QuickViewState& q = *quickView_;
    if (q.delimitedAsTable == asTable) return;
    q.delimitedAsTable = asTable;
    if (!q.side || !q.plan) return;
    // Only a delimited text shown the way the setting chose, with nothing in flight, changes now;
    // everything else takes the value with its next update.
    const auto* text = std::get_if<PreviewPlan::Text>(&q.plan->value);
    if (text == nullptr || !Rep::isDelimited(text->url, previewTypes())) return;
    if (q.forced || q.tableFailure || q.task) return;
    presentAgain(*q.plan, *q.side);
}

void DualPaneViewController::setPreviewHighlightProbe(std::shared_ptr<PreviewHighlightProbe> probe) {
    assert(QThread::currentThread() == thread());
    leftPane_->previewHighlightProbe = probe;
    rightPane_->previewHighlightProbe = std::move(probe);
}

bool DualPaneViewController::canSwitchPreviewRepresentation() const {
    const QuickViewState& q = *quickView_;
    if (!q.plan) return false;
    const PreviewPlan& plan = *q.plan;
    if (std::holds_alternative<PreviewPlan::Text>(plan.value) || std::holds_alternative<PreviewPlan::Hex>(plan.value))
        return true;
    const auto* document = std::get_if<PreviewPlan::QuickLook>(&plan.value);
    if (document == nullptr) return false;
    const auto extension = Rep::extension(document->url);
    const auto type = extension ? previewTypes().typeOfExtension(*extension) : std::nullopt;
    if (!type) return false;
    return previewTypes().conforms(*type, preview::ContentTypes::Named::plainText) ||
           previewTypes().conforms(*type, preview::ContentTypes::Named::xml);
}

// --- Accessibility display options ---------------------------------------------------------------

void DualPaneViewController::observeAccessibilityDisplayOptions(AccessibilityDisplaySource source,
                                                                std::function<void()> refresh) {
    assert(QThread::currentThread() == thread());
    // The observer before goes first: a notice is never handled twice.
    accessibilityDisplayObserver_.cancel();
    if (!source) return;
    QPointer<DualPaneViewController> weak(this);
    accessibilityDisplayObserver_ = source([weak, refresh = std::move(refresh)] {
        if (refresh) refresh();
        if (weak) weak->reapplyAppearance();
    });
}

void DualPaneViewController::reapplyPreviewAppearance() {
    leftPane_->previewView().reapplyHighlightRunsIfAppearanceChanged();
    rightPane_->previewView().reapplyHighlightRunsIfAppearanceChanged();
}

// --- User-grammar gate ---------------------------------------------------------------------------

void DualPaneViewController::observeGrammarGate() {
    refreshGrammarGate();
    // Each change of the jobs sets the gate again in a main-thread turn of its own; the undo
    // reaches it through the workspace's undo callback.
    QPointer<DualPaneViewController> weak(this);
    filekitcore::MainQueue* main = &workspace_->mainQueue();
    grammarGateObservation_ = workspace_->jobTracker()->observe([weak, main](commands::JobTracker::Change change) {
        if (change != commands::JobTracker::Change::jobs) return;
        main->post([weak] {
            if (weak) weak->refreshGrammarGate();
        });
    });
    workspace_->onUndoInFlightChange = [weak](bool) {
        if (weak) weak->refreshGrammarGate();
    };
}

void DualPaneViewController::refreshGrammarGate() {
    ++grammarGateRefreshes_;
    grammarGate_->setOpen(!workspace_->hasOpenWork());
}

}  // namespace zorvik::paneui
