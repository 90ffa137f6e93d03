#pragma once
// Write protection seen from the window: which tabs of the two panes are protected, what they
// refuse for a command, the gate a write passes, and whether the newest undo record would write
// into a protected folder (with the Edit menu's answer kept for a short time). The workspace store
// forwards to these functions with its two panes and its undo stack.

#include "Commands/TransientStatus.h"
#include "Commands/WriteProtection.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_set>

namespace zorvik::commands {

class ProtectedFolders;
class UndoStack;
struct CommandID;
struct PaneStack;
struct UndoRecord;

using ProtectedFolderSet = std::unordered_set<filekitcore::FSPath>;

namespace WorkspaceWriteProtection {

// Whether the tab with this id, in either pane, is write-protected; false when no tab has it.
bool isWriteProtected(const filekitcore::Uuid& tab, const PaneStack& left, const PaneStack& right);
// The kind the active tabs refuse for the command: `active` is the active pane, `other` the other one.
std::optional<WriteProtection> writeProtectionFor(const CommandID& command, const PaneStack& active,
                                                  const PaneStack& other);
// The location paths of every write-protected tab of both panes.
ProtectedFolderSet writeProtectedFolders(const PaneStack& left, const PaneStack& right);
// Whether undoing the newest record would write into a write-protected folder.
bool topUndoIsRefused(const UndoStack& undo, const PaneStack& left, const PaneStack& right,
                      const ProtectedFolders& folders);

}  // namespace WorkspaceWriteProtection

namespace WriteProtectionGate {

// True when the write may go ahead (no kind to refuse). Otherwise the refusal goes to the status
// line, naming the archive when the write would touch one, and the answer is false.
bool permit(std::optional<WriteProtection> kind, const PaneStack& active, const PaneStack& other,
            const std::function<void(TransientStatus)>& postStatus);

}  // namespace WriteProtectionGate

// The remembered answer of the Edit menu's undo check.
struct UndoProtectionVerdict {
    filekitcore::Uuid recordID;
    std::size_t rowCount = 0;
    ProtectedFolderSet protectedFolders;
    bool refused = false;
    filekitcore::ClockInstant at;
    bool operator==(const UndoProtectionVerdict&) const = default;
};

// The undo check of the Edit menu, which validates often: an answer for the same newest record,
// row count and protected folders is reused while it is younger than `reuseFor`.
class UndoMenuProtection {
public:
    static constexpr std::chrono::seconds reuseFor{2};
    using Judge = std::function<bool(const UndoRecord& record, const ProtectedFolderSet& protectedFolders)>;

    // `clock`: the store's continuous clock. `judge`: the full check; the shared folder resolution by default.
    explicit UndoMenuProtection(filekitcore::Clock& clock, Judge judge = {});

    bool topUndoIsRefused(const UndoStack& undo, const PaneStack& left, const PaneStack& right);
    const std::optional<UndoProtectionVerdict>& verdict() const { return verdict_; }

private:
    filekitcore::Clock& clock_;
    Judge judge_;
    std::optional<UndoProtectionVerdict> verdict_;
};

}  // namespace zorvik::commands
