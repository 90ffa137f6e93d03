#pragma once
// The main window's bookkeeping of the editor it hosts in a pane. Main thread only.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <optional>

namespace zorvik::paneui {

struct EditorHostState {
    // A caret position waiting until the editor shows that file (a Ctrl+Alt-clicked path of the
    // terminal); `request` is the workspace's editor open request it belongs to. Placed or
    // dropped by the terminal's applyPendingCaret each time the editor shows a newly loaded text.
    struct PendingCaret {
        filekitcore::FSPath path;
        std::int64_t line = 1;
        std::optional<std::int64_t> column;
        std::int64_t request = 0;
        bool operator==(const PendingCaret&) const = default;
    };
    std::optional<PendingCaret> pendingCaret;
};

}  // namespace zorvik::paneui
