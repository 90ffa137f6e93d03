#include "Commands/Jobs/WorkspaceWriteProtection.h"

#include "Commands/Archives/ArchiveGuard.h"
#include "Commands/Jobs/ProtectedFolders.h"
#include "Commands/Pane/PaneState.h"
#include "Commands/Undo/UndoStack.h"

namespace zorvik::commands {

namespace WorkspaceWriteProtection {

bool isWriteProtected(const filekitcore::Uuid& tab, const PaneStack& left, const PaneStack& right) {
    for (const PaneStack* stack : {&left, &right}) {
        for (const TabState& state : stack->tabs)
            if (state.id == tab) return state.isWriteProtected();
    }
    return false;
}

std::optional<WriteProtection> writeProtectionFor(const CommandID& command, const PaneStack& active,
                                                  const PaneStack& other) {
    return writeProtectionReason(command, active.active().isWriteProtected(), other.active().isWriteProtected());
}

ProtectedFolderSet writeProtectedFolders(const PaneStack& left, const PaneStack& right) {
    ProtectedFolderSet folders;
    for (const PaneStack* stack : {&left, &right}) {
        for (const TabState& state : stack->tabs)
            if (state.isWriteProtected()) folders.insert(state.pane.location.path);
    }
    return folders;
}

bool topUndoIsRefused(const UndoStack& undo, const PaneStack& left, const PaneStack& right,
                      const ProtectedFolders& folders) {
    const UndoRecord* top = undo.top();
    if (top == nullptr) return false;
    const ProtectedFolderSet protectedFolders = writeProtectedFolders(left, right);
    if (protectedFolders.empty()) return false;
    return folders.undoIsRefused(*top, protectedFolders);
}

}  // namespace WorkspaceWriteProtection

namespace WriteProtectionGate {

bool permit(std::optional<WriteProtection> kind, const PaneStack& active, const PaneStack& other,
            const std::function<void(TransientStatus)>& postStatus) {
    if (!kind) return true;
    if (postStatus) postStatus(status(*kind, active.active().pane.location, other.active().pane.location));
    return false;
}

}  // namespace WriteProtectionGate

UndoMenuProtection::UndoMenuProtection(filekitcore::Clock& clock, Judge judge) : clock_(clock), judge_(std::move(judge)) {
    if (!judge_) {
        judge_ = [](const UndoRecord& record, const ProtectedFolderSet& protectedFolders) {
            return ProtectedFolders::shared().undoIsRefused(record, protectedFolders);
        };
    }
}

bool UndoMenuProtection::topUndoIsRefused(const UndoStack& undo, const PaneStack& left, const PaneStack& right) {
    const UndoRecord* top = undo.top();
    if (top == nullptr) return false;
    ProtectedFolderSet protectedFolders = WorkspaceWriteProtection::writeProtectedFolders(left, right);
    if (protectedFolders.empty()) return false;
    const filekitcore::ClockInstant now = clock_.now();
    if (verdict_ && verdict_->recordID == top->id && verdict_->rowCount == top->rows.size() &&
        verdict_->protectedFolders == protectedFolders && now - verdict_->at < reuseFor) {
        return verdict_->refused;
    }
    const bool refused = judge_(*top, protectedFolders);
    verdict_ = UndoProtectionVerdict{top->id, top->rows.size(), std::move(protectedFolders), refused, now};
    return refused;
}

}  // namespace zorvik::commands
