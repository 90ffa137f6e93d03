#pragma once
// The main window's bookkeeping of the editor it hosts in a pane: where the editor is and which
// store it shows as last mirrored, the pending follow, loading hint and crash-copy delays with
// the counters that retire stale ones, what the view shows, the prompt host and the prompter the
// application supplies, and the conflict presented in the editor pane. Main thread only.

#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zorvik::filekitcore {
class Clock;
}

namespace zorvik::commands {
class EditorPrompting;
class EditorRecoveryStore;
class EditorStore;
struct ConflictDecision;
}  // namespace zorvik::commands

namespace zorvik::paneui {

class EditorPromptHost;
class PaneViewController;

struct EditorHostState {
    using Task = filekitcore::MainQueueDelay::Handle;

    // The clock of the follow delay, the loading hint and the crash-copy delay; the process's
    // continuous clock unless the window was given another.
    filekitcore::Clock* clock = nullptr;
    std::optional<commands::PaneSide> side;
    std::shared_ptr<commands::EditorStore> store;
    bool fullWidth = false;
    std::optional<commands::PaneSide> lastActiveSide;
    Task task;      // the pending follow
    Task hintTask;  // the pending "lädt …"
    std::int64_t generation = 0;
    std::int64_t sourceObservation = 0;
    std::int64_t storeObservation = 0;
    std::shared_ptr<EditorPromptHost> prompter;
    std::shared_ptr<commands::EditorPrompting> sheetPrompter;
    std::shared_ptr<const commands::EditorRecoveryStore> recovery;
    Task recoveryTask;
    PaneViewController* comparePane = nullptr;
    bool compareWasFullWidth = false;
    std::function<void(const commands::ConflictDecision&)> compareResume;
    std::function<std::optional<filekitcore::ConnectionState>(const filekitcore::FSEndpoint&)> connectionState =
        [](const filekitcore::FSEndpoint&) { return std::optional<filekitcore::ConnectionState>(); };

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
    std::int64_t shownLoadID = -1;
    bool showsLoading = false;
    // The pane whose painting waits for the loading file (holdEditorFrame).
    std::optional<commands::PaneSide> heldFrame;
    Task frameTask;  // the latest release of the held frame
    std::int64_t honouredOpenRequest = 0;

    // The live observation of the source pane and of the editor store; each carries the token
    // it was started with and retires once that token is stale.
    filekitcore::Subscription sourceSubscription;
    filekitcore::Subscription storeSubscription;
    bool renderPosted = false;
    bool followPosted = false;
    // How often the source cursor was followed and the view rendered (for tests).
    std::int64_t followCount = 0;
    std::int64_t renderCount = 0;
};

}  // namespace zorvik::paneui
