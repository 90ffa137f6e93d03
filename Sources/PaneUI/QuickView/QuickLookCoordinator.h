#pragma once
// What the window's Quick Look panel shows and how it is driven: the list of files of the pane
// meant (the quick-view source while the quick view is on, else the active pane), opening,
// closing and updating the panel, the Up and Down keys that move that pane's cursor while the
// panel has the keyboard, and the fetch of a local copy of the server file the cursor rests on.
// The panel only draws what the coordinator lists; it reads the list as its data source.
//
// Main thread only; every entry point asserts it. The fetch waits 120 ms on the coordinator's
// clock, then copies on a worker; a result that comes after a cancel changes nothing.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik::commands {
class KeyChord;
class PaneStore;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::paneui {

class QuickLookPanel;

class QuickLookCoordinator {
public:
    // A whole local copy of a server file: blocking, called on a worker; the copy's local path.
    using RemoteCopier = std::function<std::expected<std::string, filekitcore::AnyError>(const filekitcore::FSPath&)>;
    // The window's panel; made on first use when `create` is true, else null while there is none.
    using PanelAccess = std::function<QuickLookPanel*(bool create)>;

    // The most server or archive entries the panel lists.
    static constexpr std::size_t maxRemoteItems = 20;
    // From this size on a server file is not fetched for the panel.
    static constexpr std::int64_t maxBrowsedBytes = 104'857'600;
    // How long the cursor must rest on a server file before it is fetched.
    static constexpr filekitcore::ClockDuration browseRest = std::chrono::milliseconds(120);

    QuickLookCoordinator(std::shared_ptr<commands::WorkspaceStore> workspace, PanelAccess panel);
    ~QuickLookCoordinator();
    QuickLookCoordinator(const QuickLookCoordinator&) = delete;
    QuickLookCoordinator& operator=(const QuickLookCoordinator&) = delete;

    // Opens the panel, or closes or updates it when it is open. The paths count only when the
    // last quick look had an explicit target; otherwise the panel follows the pane's selection.
    void toggle(const std::optional<std::vector<filekitcore::FSPath>>& paths = std::nullopt);
    // Builds the item list again from the pane (or the explicit paths).
    void refreshItems();
    // Stops a running fetch for that endpoint; every endpoint with none.
    void cancelRemoteLoad(const std::optional<filekitcore::FSEndpoint>& endpoint);
    // The keys the coordinator takes while the panel has the keyboard; true when taken.
    bool handleKeyChord(const commands::KeyChord& chord);
    // The window took control of the panel (it opened) or gave it up (it closed).
    void beginPanelControl();
    void endPanelControl();

    // --- The panel's data source ---------------------------------------------------------------
    int numberOfPreviewItems() const { return static_cast<int>(previewItems_.size()); }
    // The local path of the item; none outside the list.
    std::optional<std::string> previewItem(int index) const;

    // --- State ------------------------------------------------------------------------------------
    const std::vector<std::string>& previewItems() const { return previewItems_; }
    const std::optional<std::vector<filekitcore::FSPath>>& shownPaths() const { return shownPaths_; }
    const std::unordered_map<filekitcore::FSPath, std::string>& browsedCopies() const { return browsedCopies_; }
    bool isFetching() const { return remoteLoad_.has_value(); }
    const std::optional<filekitcore::FSEndpoint>& remoteLoadEndpoint() const { return remoteLoadEndpoint_; }

    // --- Replaceable parts ----------------------------------------------------------------------
    // Used in place of the view-copy cache when set.
    RemoteCopier remoteCopier;
    // Whether the panel is open; by default whether the window's panel exists and is visible.
    std::function<bool()> panelIsVisible;
    // Times the rest before a fetch; must outlive the coordinator's fetches.
    filekitcore::Clock* clock = &filekitcore::ContinuousClock::shared();

private:
    struct RemoteLoad {
        filekitcore::TaskContext context = filekitcore::TaskContext::makeRoot();
        filekitcore::MainQueueDelay::Handle rest;
    };

    commands::PaneStore& paneBelow() const;
    void close();
    std::optional<std::string> copy(const filekitcore::FSPath& path) const;
    void loadBrowsedCopy();
    void stopRemoteLoad();
    RemoteCopier cacheCopier() const;
    void reloadPanel();

    std::shared_ptr<commands::WorkspaceStore> workspace_;
    PanelAccess panel_;
    std::vector<std::string> previewItems_;
    std::optional<std::vector<filekitcore::FSPath>> shownPaths_;
    std::optional<RemoteLoad> remoteLoad_;
    std::optional<filekitcore::FSEndpoint> remoteLoadEndpoint_;
    std::unordered_map<filekitcore::FSPath, std::string> browsedCopies_;
    // Held by the posted work, weakly: gone once the coordinator is.
    std::shared_ptr<QuickLookCoordinator*> self_;
};

}  // namespace zorvik::paneui
