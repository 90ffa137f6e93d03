// The pane's content modes: what each mode shows and where the card's head band ends, the preview
// head drawn from its model, the loading card, the preview's highlight state and its own keys.

#include "Commands/Keymap/KeyChord.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/PaneView/QuickSearchOverlay.h"
#include "PaneUI/PathBar/PathBarView.h"
#include "PaneUI/Preview/PreviewHeadView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/TabStrip/PaneTabBarView.h"
#include "Preview/PreviewPlan.h"

#include <QPointer>

namespace zorvik::paneui {

using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;
using commands::ModifierSet;
using Representation = PreviewHeadRepresentation;

void PaneViewController::wirePreview() {
    QPointer<PaneViewController> weak(this);
    previewView_->setOnKeyChord([weak](const KeyChord& chord, KeyChordReply reply) {
        if (!weak) return reply(false);
        weak->handle(chord, std::move(reply));
    });
    previewView_->setIsChordBound([weak](const KeyChord& chord) { return weak && weak->isBound(chord); });
    previewView_->setOnBecomeFirstResponder([weak] {
        if (weak) weak->makeActiveSide();
    });
    previewView_->onTextWillShow = [weak] {
        if (weak && weak->previewHighlightProbe) weak->previewHighlightProbe->textWillShow();
    };
    previewView_->onTextDidShow = [weak] {
        if (weak && weak->previewHighlightProbe) weak->previewHighlightProbe->textDidShow();
    };
    previewView_->onHighlightStateChange = [weak](const PreviewHighlightState& state) {
        if (weak) weak->previewHighlightChanged(state);
    };
    previewHead_->onSelectRepresentation = [weak](Representation representation) {
        if (weak && weak->onPreviewRepresentationChange) weak->onPreviewRepresentationChange(representation);
    };
    previewHead_->setKeymap(workspace_->keymap());
}

void PaneViewController::previewHighlightChanged(const PreviewHighlightState& state) {
    const bool wasRunning = previewHighlight_->value.index() == PreviewHighlightState::running().value.index();
    const bool isRunning = state.value.index() == PreviewHighlightState::running().value.index();
    if (previewHighlightProbe) {
        if (state != *previewHighlight_ && (wasRunning || isRunning)) {
            previewHighlightProbe->highlightRunningChanged(isRunning);
        } else if (wasRunning && isRunning) {
            previewHighlightProbe->blockApplied();
        }
    }
    *previewHighlight_ = state;
    updateChrome();
}

void PaneViewController::setPreviewDetails(std::optional<preview::PreviewDetails> details) {
    previewDetails_ = details ? std::make_unique<preview::PreviewDetails>(std::move(*details)) : nullptr;
}

// --- Switching -----------------------------------------------------------------------------------

QWidget* PaneViewController::headViewOf(PaneContentMode mode) {
    switch (mode) {
        case PaneContentMode::listing: return tabBar_;
        case PaneContentMode::preview: return previewHead_;
        case PaneContentMode::editor: return buildEditorView().head();
    }
    return tabBar_;
}

void PaneViewController::setContentMode(PaneContentMode mode) {
    if (mode == contentMode_) return;
    contentMode_ = mode;
    // A type-to-find in progress ends with every change of mode.
    endQuickSearch();
    card_->setHeadBottom(headViewOf(mode));
    applyContentMode();
    syncCardOpening();
    updateChrome();
}

void PaneViewController::applyContentMode() {
    const bool hadFocus = focusWasIn(card_);
    const bool listing = contentMode_ == PaneContentMode::listing;
    const bool previewing = contentMode_ == PaneContentMode::preview;
    tabBar_->setVisible(listing);
    pathBar_->setVisible(listing);
    previewHead_->setVisible(previewing);
    previewView_->setVisible(previewing);
    if (previewing) previewView_->raise();
    // A built editor stays, with its text, for the pane's life.
    applyEditorMode();
    if (!previewing) previewView_->clear();
    quickSearchOverlay_->raise();
    updateListingState();
    syncFilterBar(false);
    if (hadFocus) focus();
}

// --- The preview -----------------------------------------------------------------------------------

void PaneViewController::applyPreviewHead() { previewHead_->apply(previewHeadModel_); }

void PaneViewController::showPreviewLoading() {
    setPreviewDetails(std::nullopt);
    updateChrome();
    const bool inside = previewView_->focusSitsInside();
    previewView_->hideFind();
    previewView_->showState(PreviewStateModel::loading());
    if (inside) focus();
}

bool PaneViewController::isPreviewShowingText(const std::string& url) const {
    return previewView_->body() == PreviewView::Body::text && previewView_->textItem() == url;
}

bool PaneViewController::previewChordHandled(const KeyChord& chord) {
    const ModifierSet modifiers = chord.modifiers();
    const KeyKind key = chord.key().kind();
    if (key == KeyKind::escape && modifiers.empty()) {
        previewView_->hideFind();
        return true;
    }
    // Type-to-find has nothing to find in a preview, and typed characters never reach a command.
    if (quickSearchCharacter(chord)) return true;
    if (commandIs(chord, commands::CommandID::toggleFilter)) {
        if (previewView_->body() == PreviewView::Body::text) previewView_->showFind();
        return true;
    }
    if (previewView_->scroll(chord)) return true;
    // Navigation keys never move the hidden listing's cursor, also when nothing scrolls.
    const bool plainOrShift = modifiers.empty() || modifiers == ModifierSet{Modifier::shift};
    switch (key) {
        case KeyKind::up:
        case KeyKind::down:
        case KeyKind::left:
        case KeyKind::right:
        case KeyKind::pageUp:
        case KeyKind::pageDown:
        case KeyKind::home:
        case KeyKind::end:
        case KeyKind::space:
            if (plainOrShift) return true;
            break;
        default: break;
    }
    if (const std::optional<int> step = PreviewView::zoomStep(chord)) {
        previewView_->zoom(*step);
        return true;
    }
    return false;
}

}  // namespace zorvik::paneui
