#pragma once
// Entering the item under the cursor, or an item named explicitly: the parent row, a folder, a
// link (resolved first, under a time limit) and a file, which goes to the archive-aware opening.

#include <functional>
#include <optional>

namespace zorvik::filekitcore {
struct FileItem;
}

namespace zorvik::commands {

class WorkspaceStore;

namespace EnterCommands {

// The whole action; `done` runs once on the main thread when it has ended, whatever it did.
void enter(WorkspaceStore& store, const std::optional<filekitcore::FileItem>& target, std::function<void()> done);

}  // namespace EnterCommands
}  // namespace zorvik::commands
