// Restoring a crash copy of unsaved editor text: the editor shows the text, and the pane beside
// it is brought to the file.

#include "Commands/Editor/EditorPrompting.h"
#include "Commands/Workspace/WorkspaceEditorHosting.h"

namespace zorvik::commands {

namespace {

std::optional<filekitcore::FileItem> listedEntry(const PaneStore& pane, const filekitcore::FSPath& path) {
    const PaneState& state = pane.pane();
    for (const auto& entry : state.entries) {
        if (state.path(entry) == path) return entry;
    }
    return std::nullopt;
}

}  // namespace

void WorkspaceStore::restoreRecoveredEditor(const EditorRecoverySnapshot& snapshot, const FSPath& path,
                                            std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                            std::function<void()> done) {
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    editorHosting().restores.then([weak, snapshot, path, fileSystem = std::move(fileSystem),
                                   done = std::move(done)](std::function<void()> next) mutable {
        auto self = weak.lock();
        if (!self) return;
        self->performRestoreRecovered(snapshot, path, std::move(fileSystem),
                                      [done = std::move(done), next = std::move(next)] {
                                          done();
                                          next();
                                      });
    });
}

void WorkspaceStore::performRestoreRecovered(const EditorRecoverySnapshot& snapshot, const FSPath& path,
                                             std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                             std::function<void()> done) {
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    confirmLeavingEditor(EditorExitWay::workspaceSwitch, std::nullopt, [weak, snapshot, path,
                                                                         fileSystem = std::move(fileSystem),
                                                                         done = std::move(done)](bool mayLeave) mutable {
        auto self = weak.lock();
        if (!self) return;
        if (!mayLeave) return done();
        if (!self->editorSide_) self->openEditor();
        if (!self->editor_ || !self->editorSide_) return done();
        auto editor = self->editor_;
        editor->setFollowHold(FollowHold::always());
        // Each wait ends without effect when the editor was replaced or moved meanwhile.
        auto current = [weak, editor, side = *self->editorSide_]() -> std::shared_ptr<PaneStore> {
            auto self = weak.lock();
            if (!self || self->editor_ != editor || self->editorSide_ != side) return nullptr;
            return self->pane(otherSide(side));
        };
        editor->restoreRecovered(snapshot, path, std::move(fileSystem), [current, editor, path,
                                                                          done = std::move(done)](bool restored) mutable {
            auto source = current();
            if (!source) return done();
            auto parent = path.parent();
            auto name = path.lastComponent();
            if (!restored || !parent || !name) {
                editor->setFollowHold(FollowHold::none());
                return done();
            }
            auto settle = [current, editor, path, done = std::move(done)] {
                auto source = current();
                if (!source) return done();
                const TabState& tab = source->stack().active();
                editor->setAnchorTabID(tab.id);
                const bool isProtected = tab.userWriteProtected || tab.pane.location.isArchiveLocation();
                editor->applyReadOnly(isProtected ? std::optional(EditorReadOnlyReason::protectedTab) : editor->fileLock());
                editor->remember();
                if (auto entry = listedEntry(*source, path)) {
                    source->setCursor(CursorRow::item(source->pane().key(*entry)));
                    editor->setFollowHold(FollowHold::none());
                } else {
                    editor->setFollowHold(FollowHold::untilCursorLeaves(cursorEntryPath(*source)));
                }
                done();
            };
            const FSLocation& location = source->pane().location;
            if (!listedEntry(*source, path) && !location.isVirtual() && location.path != *parent) {
                source->navigate(*parent, *name);
                source->awaitListingSettled(std::move(settle));
                return;
            }
            settle();
        });
    });
}

}  // namespace zorvik::commands
