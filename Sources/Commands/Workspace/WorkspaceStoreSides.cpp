// The active side, the quick view, the editor's full width, and closing tabs under the editor's
// leave question.

#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands {

void WorkspaceStore::setActiveSide(PaneSide side) {
    if (side == activeSide_) return;
    setActiveSideValue(side);
    if (editorIsFullWidth_ && editorSide_ != side) setEditorIsFullWidth(false);
}

void WorkspaceStore::toggleQuickView() {
    // Unsaved editor text is asked about first, one question at a time.
    if (editorSide_ && editor_ && editor_->isDirty()) {
        std::weak_ptr<WorkspaceStore> weak = weak_from_this();
        startLeave([weak](std::function<void()> finished) {
            auto self = weak.lock();
            if (!self) return;
            self->toggleQuickViewConfirming([finished = std::move(finished)](bool) { finished(); });
        });
        return;
    }
    performToggleQuickView();
}

void WorkspaceStore::toggleQuickViewConfirming(std::function<void(bool)> done) {
    if (!(editor_ && editorSide_)) {
        performToggleQuickView();
        return done(true);
    }
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    std::weak_ptr<WorkspaceEditor> asked = editor_;
    editor_->decideLeaving(EditorExitWay::quickView, [weak, asked, done = std::move(done)](bool mayLeave) {
        auto self = weak.lock();
        if (!self) return;
        auto same = asked.lock();
        if (!mayLeave || !same || self->editor_ != same) return done(false);
        self->performToggleQuickView();
        done(true);
    });
}

void WorkspaceStore::performToggleQuickView() {
    if (editorSide_ && editor_) {
        const PaneSide side = *editorSide_;
        if (side == activeSide_) setActiveSide(otherSide(side));
        setEditorSide(std::nullopt);
        setEditor(nullptr);
        setEditorIsFullWidth(false);
        editorDidEnd();
        setQuickViewSide(side);
        return;
    }
    if (quickViewSide_) {
        if (*quickViewSide_ == activeSide_) setActiveSide(otherSide(activeSide_));
        setQuickViewSide(std::nullopt);
        return;
    }
    setQuickViewSide(otherSide(activeSide_));
}

void WorkspaceStore::closeQuickViewIfOpen() {
    if (!quickViewSide_) return;
    if (*quickViewSide_ == activeSide_) setActiveSide(otherSide(activeSide_));
    setQuickViewSide(std::nullopt);
}

void WorkspaceStore::toggleEditorFullWidth() {
    if (!editorSide_) return;
    setEditorIsFullWidth(!editorIsFullWidth_);
}

void WorkspaceStore::setEditorFullWidth(bool on) {
    if (!editorSide_) return;
    setEditorIsFullWidth(on);
}

// --- Closing tabs ---------------------------------------------------------------------------

bool WorkspaceStore::tabCloseNeedsQuestion(PaneStore& p, const std::optional<Uuid>& tab) const {
    if (!editor_ || !editor_->isDirty()) return false;
    if (!editorSide_ || pane(otherSide(*editorSide_)).get() != &p) return false;
    const PaneStack& stack = p.stack();
    if (stack.tabs.size() < 2) return false;
    const Uuid id = tab.value_or(stack.active().id);
    auto it = std::find_if(stack.tabs.begin(), stack.tabs.end(), [&](const TabState& t) { return t.id == id; });
    if (it == stack.tabs.end() || it->isLocked) return false;
    return id == editor_->anchorTabID().value_or(stack.active().id);
}

void WorkspaceStore::closeTabConfirming(PaneStore& p, std::optional<Uuid> tab,
                                        std::function<void(std::optional<TabCloseOutcome>)> done) {
    const Uuid id = tab.value_or(p.stack().active().id);
    std::weak_ptr<PaneStore> weakPane = p.weak_from_this();
    auto close = [weakPane, id, done](bool mayLeave) {
        if (!mayLeave) return done(std::nullopt);
        auto pane = weakPane.lock();
        if (!pane) return done(TabCloseOutcome::nothingToClose);
        const auto& tabs = pane->stack().tabs;
        auto it = std::find_if(tabs.begin(), tabs.end(), [&](const TabState& t) { return t.id == id; });
        if (it == tabs.end()) return done(TabCloseOutcome::nothingToClose);
        done(pane->closeTab(static_cast<std::int64_t>(it - tabs.begin())));
    };
    if (!tabCloseNeedsQuestion(p, id) || !editor_) return close(true);
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    editor_->decideLeaving(EditorExitWay::closeTab, [weak, close](bool mayLeave) {
        if (!weak.lock()) return;
        close(mayLeave);
    });
}

void WorkspaceStore::reportTabClose(TabCloseOutcome outcome) {
    if (outcome != TabCloseOutcome::refusedLocked) return;
    post({localized(LocalizationValue("Tab ist gesperrt")), true, TransientStatus::defaultDuration});
}

}  // namespace zorvik::commands
