#pragma once
// Walks the tree below a folder for its size.

#include "FileKitCore/FileSystem.h"

#include <vector>

namespace zorvik::commands {

class PaneTreeWalker {
public:
    virtual ~PaneTreeWalker() = default;
    // Blocks; runs away from the main thread. The entries of the tree, the root's own entry
    // first; folders are entered, symbolic links are not followed, a folder met twice is not
    // entered again. Stops early, with a cancellation error, once the current task context
    // (TaskContext::current()) is stopped: the pane stops a walk when its tab leaves the folder.
    virtual filekitcore::FSResult<std::vector<filekitcore::FileItem>> walk(const filekitcore::FSPath& root,
                                                                          filekitcore::FileSystem& via) = 0;
};

}  // namespace zorvik::commands
