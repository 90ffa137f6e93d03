// Opening prefilled text in the editor: the merged text of a comparison, and comparing the
// merged rows again once the editor ends.

#include "Commands/Compare/CompareMerge.h"
#include "Commands/Compare/CompareMergeRequest.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceEditorHosting.h"
#include "Commands/Workspace/WorkspaceStoreWork.h"
#include "FileKitCore/FileSystem.h"

#include <algorithm>

namespace zorvik::commands {

namespace {

TransientStatus mergeRefusal(const char* text) {
    return {localized(LocalizationValue(text)), true, TransientStatus::defaultDuration};
}

}  // namespace

void WorkspaceStore::openMerge(const CompareMergeRequest& request, std::function<void(bool)> done) {
    const std::weak_ptr<WorkspaceCompare> compare = compare_;
    const bool hadCompare = compare_ != nullptr;
    const auto protectedSides = compare_ ? compare_->protectedSides() : std::set<CompareSide>{};
    if (request.item.kind != filekitcore::FileKind::file) {
        post(mergeRefusal("Die Mischung wurde nicht geöffnet: Die Datei lässt sich nicht prüfen."));
        return done(false);
    }
    auto fileSystem = services_.fileSystem;
    offMain(
        [fileSystem, request]() -> std::optional<FileIdentity> {
            return CompareMerge::identity(request.bytes, request.item, request.path, *fileSystem);
        },
        [compare, hadCompare, protectedSides, request, done = std::move(done)](
            WorkspaceStore& self, std::optional<FileIdentity> identity) mutable {
            if (!identity) {
                self.post(mergeRefusal("Die Mischung wurde nicht geöffnet: Die Datei lässt sich nicht prüfen."));
                return done(false);
            }
            auto live = compare.lock();
            if (!hadCompare || !live || self.compare_ != live || live->commandState().isParked) {
                self.post(mergeRefusal("Die Mischung wurde nicht geöffnet: Der Vergleich besteht nicht mehr."));
                return done(false);
            }
            std::optional<EditorReadOnlyReason> readOnly;
            if (protectedSides.contains(request.target)) readOnly = EditorReadOnlyReason::protectedTab;
            self.openEditorPrefilled({request.text, request.path, self.services_.fileSystem, std::move(*identity),
                                      request.format, readOnly, request.rowID},
                                     std::move(done));
        });
}

void WorkspaceStore::openEditorPrefilled(PrefilledText prefilled, std::function<void(bool)> done) {
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    confirmLeavingEditor(EditorExitWay::workspaceSwitch, std::nullopt, [weak, prefilled = std::move(prefilled),
                                                                         done = std::move(done)](bool mayLeave) mutable {
        auto self = weak.lock();
        if (!self) return;
        if (!mayLeave) return done(false);
        const bool openedHere = !self->editorSide_;
        if (openedHere) self->openEditor();
        if (!self->editor_ || !self->editorSide_) return done(false);
        auto editor = self->editor_;
        editor->setFollowHold(FollowHold::always());
        auto returningTo = prefilled.returningTo;
        editor->openPrefilled(
            prefilled.text, prefilled.path, prefilled.fileSystem, prefilled.expecting, prefilled.format,
            prefilled.readOnly, [weak, editor, openedHere, returningTo, done = std::move(done)](bool shown) {
                auto self = weak.lock();
                if (!self) return;
                if (self->editor_ != editor) return done(false);
                if (shown) {
                    auto* source = self->editorSource();
                    editor->setFollowHold(FollowHold::untilCursorLeaves(source ? cursorEntryPath(*source) : std::nullopt));
                    auto& rows = self->editorHosting().mergeReturnRows;
                    if (returningTo && std::ranges::find(rows, *returningTo) == rows.end()) rows.push_back(*returningTo);
                    self->setEditorFullWidth(true);
                    return done(true);
                }
                editor->setFollowHold(FollowHold::none());
                if (openedHere && !editor->isDirty()) self->closeEditor(EditorExitWay::closeEditor);
                done(false);
            });
    });
}

}  // namespace zorvik::commands
