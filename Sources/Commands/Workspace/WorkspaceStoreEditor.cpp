// The window's one text editor: opening it on a side, closing it, and the leave questions that
// come before its unsaved text would be left.

#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/Workspace/WorkspaceEditorHosting.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

namespace zorvik::commands {

namespace {

bool endsApplication(EditorExitWay way) {
    return way == EditorExitWay::closeWindow || way == EditorExitWay::quit || way == EditorExitWay::updaterRestart;
}

// The editor stays on screen while the application ends, but writes nothing of its own accord.
void markTearingDown(WorkspaceEditor& editor) {
    editor.setTearingDown(true);
    editor.applyReadOnly(editor.readOnlyIfConnected());
}

}  // namespace

std::optional<filekitcore::FSPath> cursorEntryPath(const PaneStore& pane) {
    auto item = pane.cursorItem();
    if (!item) return std::nullopt;
    return pane.path(*item);
}

WorkspaceStore::EditorHosting& WorkspaceStore::editorHosting() {
    if (!editorHosting_) editorHosting_ = std::make_shared<EditorHosting>();
    return *editorHosting_;
}

std::shared_ptr<WorkspaceEditor> WorkspaceStore::makeEditorStore() {
    if (!editorFactory) return nullptr;
    auto editor = editorFactory(services_.saveLeftovers);
    if (!editor) return nullptr;
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    editor->setOnServerFileSaved([weak](const FSPath& path, std::function<void()> done) {
        auto self = weak.lock();
        if (!self) return done();
        auto cache = self->remoteViewCache();
        if (!cache) return done();
        // The cache blocks: it is told on a worker, and the save goes on once its copies are gone.
        filekitcore::MainQueue* main = &self->mainQueue();
        self->workers().submit([cache, path, main, done = std::move(done)]() mutable {
            cache->invalidate(path);
            main->post(std::move(done));
        });
    });
    return editor;
}

void WorkspaceStore::openEditor() {
    setEditorOpenRequest(editorOpenRequest_ + 1);
    if (!editorSide_) {
        if (quickViewSide_ == activeSide_) return;
        const PaneSide target = otherSide(activeSide_);
        auto editor = makeEditorStore();
        if (!editor) return;
        setQuickViewSide(std::nullopt);
        setEditor(std::move(editor));
        setEditorIsFullWidth(false);
        setEditorSide(target);
        setActiveSide(target);
        return;
    }
    if (*editorSide_ != activeSide_) setActiveSide(*editorSide_);
}

bool WorkspaceStore::editorShows(const FSPath& path) const {
    if (!editorSide_ || !editor_) return false;
    return editor_->file() == path || editor_->cardEntry() == path;
}

void WorkspaceStore::performCloseEditor() {
    if (!editorSide_) return;
    if (*editorSide_ == activeSide_) setActiveSide(otherSide(activeSide_));
    setEditorSide(std::nullopt);
    setEditor(nullptr);
    setEditorIsFullWidth(false);
    editorDidEnd();
}

void WorkspaceStore::closeEditor(EditorExitWay way) {
    if (!editorSide_) return;
    if (editor_ && editor_->isDirty()) {
        std::weak_ptr<WorkspaceStore> weak = weak_from_this();
        startLeave([weak, way](std::function<void()> finished) {
            auto self = weak.lock();
            if (!self) return;
            self->closeEditorConfirming(way, [finished = std::move(finished)](bool) { finished(); });
        });
        return;
    }
    performCloseEditor();
}

void WorkspaceStore::closeEditorConfirming(EditorExitWay way, std::function<void(bool)> done) {
    if (!editor_ || !editorSide_) return done(true);
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    // The editor keeps the question's answer until it is given: the answer holds the editor weakly,
    // or an unanswered question would keep both alive.
    const std::shared_ptr<WorkspaceEditor> asking = editor_;
    std::weak_ptr<WorkspaceEditor> askedWeak = asking;
    asking->decideLeaving(way, [weak, askedWeak, way, done = std::move(done)](bool mayLeave) {
        auto self = weak.lock();
        if (!self) return;
        if (!mayLeave) return done(false);
        const auto asked = askedWeak.lock();
        if (asked && endsApplication(way)) markTearingDown(*asked);
        if (asked && self->editor_ == asked) self->performCloseEditor();
        done(true);
    });
}

void WorkspaceStore::confirmLeavingEditor(EditorExitWay way, std::optional<filekitcore::FSEndpoint> endpoint,
                                          std::function<void(bool)> done) {
    if (!editor_) return done(true);
    if (endpoint) {
        auto file = editor_->file();
        if (!file || file->endpoint() != *endpoint) return done(true);
    }
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    const std::shared_ptr<WorkspaceEditor> asking = editor_;
    std::weak_ptr<WorkspaceEditor> askedWeak = asking;
    asking->decideLeaving(way, [weak, askedWeak, way, done = std::move(done)](bool mayLeave) {
        if (!weak.lock()) return;
        if (const auto asked = askedWeak.lock(); asked && mayLeave && endsApplication(way)) markTearingDown(*asked);
        done(mayLeave);
    });
}

void WorkspaceStore::startLeave(std::function<void(std::function<void()>)> body) {
    auto& hosting = editorHosting();
    if (hosting.leaveInProgress) return;
    hosting.leaveInProgress = true;
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    body([weak] {
        if (auto self = weak.lock()) self->editorHosting().leaveInProgress = false;
    });
}

void WorkspaceStore::saveEditor(std::function<void()> done) {
    if (!editor_) return done();
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    editor_->save([weak, done = std::move(done)] {
        if (weak.lock()) done();
    });
}

void WorkspaceStore::editorDidEnd() {
    if (onEditorDidEnd) onEditorDidEnd();
    auto& hosting = editorHosting();
    if (hosting.mergeReturnRows.empty()) return;
    auto rows = std::exchange(hosting.mergeReturnRows, {});
    if (!compare_) return;
    std::weak_ptr<WorkspaceCompare> compare = compare_;
    hosting.mergeReturns.then([compare, rows = std::move(rows)](std::function<void()> next) mutable {
        auto live = compare.lock();
        if (!live) return next();
        live->reevaluate(std::move(rows), true, std::move(next));
    });
}

}  // namespace zorvik::commands
