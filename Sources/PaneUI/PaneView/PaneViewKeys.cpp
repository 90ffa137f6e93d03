// The pane's key chords: its own handlers in a fixed order (preview or editor, cover, compare
// side, type-to-find, filter, Escape), then the workspace; and the filter bar's coordination.

#include "Commands/Keymap/KeyChord.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneCovers/ListingStateView.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/PaneView/FilterBarView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/PaneView/QuickSearchOverlay.h"

#include <QApplication>
#include <QString>

namespace zorvik::paneui {

using commands::CommandID;
using commands::KeyChord;
using commands::KeyKind;
using commands::Modifier;

namespace {

bool isPlain(const KeyChord& chord, KeyKind kind) { return chord.key().kind() == kind && chord.modifiers().empty(); }

// Drops the last user-perceived character (a code point and the combining marks after it).
std::string withoutLastCharacter(const std::string& text) {
    QString s = QString::fromStdString(text);
    const std::u32string points = s.toStdU32String();
    std::u32string kept = points;
    while (!kept.empty()) {
        const char32_t last = kept.back();
        kept.pop_back();
        if (QChar::category(last) != QChar::Mark_NonSpacing && QChar::category(last) != QChar::Mark_Enclosing) break;
    }
    return QString::fromStdU32String(kept).toStdString();
}

}  // namespace

std::optional<std::string> PaneViewController::quickSearchCharacter(const KeyChord& chord) {
    if (chord.key().kind() != KeyKind::character) return std::nullopt;
    const commands::ModifierSet modifiers = chord.modifiers();
    const std::string& text = chord.key().characterText();
    if (modifiers.empty()) return text;
    if (modifiers != commands::ModifierSet{Modifier::shift}) return std::nullopt;
    const QString upper = QString::fromStdString(text).toUpper();
    if (upper.toStdU32String().size() == 1) return upper.toStdString();
    return text;
}

bool PaneViewController::isBound(const KeyChord& chord) const { return workspace_->keymap().command(chord).has_value(); }

bool PaneViewController::commandIs(const KeyChord& chord, const CommandID& id) const {
    const auto command = workspace_->keymap().command(chord);
    return command && *command == id;
}

void PaneViewController::endQuickSearch() {
    quickSearchText_.reset();
    quickSearchOverlay_->update(std::nullopt, false);
}

void PaneViewController::jumpQuickSearch(const std::string& text) {
    quickSearchText_ = text;
    const bool found = store_->jumpCursor(text);
    quickSearchOverlay_->update(text, !found);
    contentArea_->updateGeometry();
    placeQuickSearchOverlay();
}

void PaneViewController::placeQuickSearchOverlay() {
    QEvent request(QEvent::LayoutRequest);
    QApplication::sendEvent(contentArea_, &request);
}

void PaneViewController::handle(const KeyChord& chord, std::function<void(bool)> done) {
    makeActiveSide();
    switch (contentMode_) {
        case PaneContentMode::preview:
            if (previewChordHandled(chord)) return done(true);
            return performInWorkspace(chord, std::move(done));
        case PaneContentMode::editor: return handleEditor(chord, std::move(done));
        case PaneContentMode::listing: break;
    }
    if (!listingState_->isHidden() && connectionCardChordHandled(chord)) return done(true);
    if (store_->pane().location.comparison) {
        if (compareChordHandled(chord)) return done(true);
        return performInWorkspace(chord, std::move(done));
    }
    handleInListing(chord, std::move(done));
}

void PaneViewController::handleInListing(const KeyChord& chord, std::function<void(bool)> done) {
    const std::optional<std::string> typed = quickSearchCharacter(chord);
    if (!quickSearchText_) {
        if (typed && !isBound(chord) && !store_->pane().listing.isFailed()) {
            jumpQuickSearch(*typed);
            return done(true);
        }
    } else {
        if (isPlain(chord, KeyKind::escape)) {
            endQuickSearch();
            return done(true);
        }
        if (isPlain(chord, KeyKind::delete_)) {
            const std::string shorter = withoutLastCharacter(*quickSearchText_);
            if (shorter.empty()) {
                endQuickSearch();
            } else {
                jumpQuickSearch(shorter);
            }
            return done(true);
        }
        if (typed) {
            jumpQuickSearch(*quickSearchText_ + *typed);
            return done(true);
        }
        endQuickSearch();
    }

    if (commandIs(chord, CommandID::rename) && store_->cursorItem()) {
        endQuickSearch();
        if (beginInlineRename()) return done(true);
    }
    if (commandIs(chord, CommandID::toggleFilter)) {
        toggleFilterBar();
        return done(true);
    }
    if (isPlain(chord, KeyKind::escape)) {
        if (filterBarExplicitlyOpen_ || !store_->pane().filter.namePattern.isEmpty()) {
            dismissFilterBar();
            return done(true);
        }
        if (store_->pane().isVirtual()) {
            store_->goToParent();  // leaves the result list for where it was opened
            return done(true);
        }
    }
    performInWorkspace(chord, std::move(done));
}

void PaneViewController::performInWorkspace(const KeyChord& chord, std::function<void(bool)> done) {
    workspace_->perform(chord, [done = std::move(done)](commands::WorkspaceStore::ChordResult result) {
        if (!result) {
            report(result.error());
            return done(true);
        }
        done(*result != commands::ChordOutcome::unbound);
    });
}

// --- Filter bar --------------------------------------------------------------------------------------

void PaneViewController::toggleFilterBar() {
    if (contentMode_ != PaneContentMode::listing || inlineRename_) return;
    if (store_->pane().location.comparison && builtCompareList_ && builtCompareList_->isBound() && !compareDetailView_) {
        return builtCompareList_->toggleSearch();
    }
    endQuickSearch();
    if (filterBarExplicitlyOpen_ || !store_->pane().filter.namePattern.isEmpty()) return dismissFilterBar();
    filterBarExplicitlyOpen_ = true;
    syncFilterBar(false);
    if (card_ && card_->window()->isVisible()) filterBar_->field().setFocus(Qt::OtherFocusReason);
}

void PaneViewController::dismissFilterBar() {
    endQuickSearch();
    filterBarExplicitlyOpen_ = false;
    if (!store_->pane().filter.pattern().empty()) store_->clearFilter();
    filterBar_->setPattern(std::string());
    filterBar_->hide();
    focus();
}

void PaneViewController::syncFilterBar(bool forceFieldText) {
    const bool shows = contentMode_ == PaneContentMode::listing &&
                       (filterBarExplicitlyOpen_ || !store_->pane().filter.namePattern.isEmpty());
    bool focusInside = focusWasIn(filterBar_);
    if (focusInside && !shows) {
        focus();
        focusInside = true;
    }
    filterBar_->setVisible(shows);
    if (!forceFieldText && focusInside) return;  // the user's typing is not overwritten
    filterBar_->setPattern(store_->pane().filter.pattern());
    if (shows && focusInside) focus();
}

}  // namespace zorvik::paneui
