#pragma once
// Everything the main window knows about its terminal drawer, in one record held by the drawer
// controller: the tabs, the drawer view once it is built, the split it joins, visibility, focus
// and height, the replaceable launch and probes, and the host's callbacks. Read and changed on
// the main thread only.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "PaneUI/Terminal/TerminalTabState.h"
#include "PaneUI/TerminalCoupling/TerminalLaunch.h"
#include "Terminal/CommandLine/TargetKind.h"

#include <QPointer>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QSplitter;

namespace zorvik::paneui {

class ServerActions;
class TerminalDrawerView;
class TerminalSession;

struct TerminalDrawerState {
    TerminalDrawerState();

    // Layout, visibility and focus. The drawer view is made once and kept while the window lives.
    QPointer<QSplitter> split;
    QPointer<TerminalDrawerView> drawer;
    bool visible = false;
    bool focused = false;
    // The wanted drawer height; 0 while none was chosen.
    double height = 0;
    // Set while the controller itself adds the drawer or lays the split out.
    bool applying = false;
    double lastSplitHeight = 0;
    double appliedDrawerHeight = 0;

    // Tabs.
    TerminalTabState local;
    std::vector<TerminalTabID> localOrder;
    std::unordered_map<TerminalTabID, TerminalTabState> parkedLocals;
    std::vector<TerminalTabState> serverTabs;
    TerminalTabID front;

    // Launching. Without a session factory the first local tab gets a TerminalEmulatorSession.
    std::function<std::shared_ptr<TerminalSession>()> sessionFactory;
    std::function<std::expected<terminal::LaunchSpec, filekitcore::AnyError>()> launch;
    std::optional<std::filesystem::path> launchApplicationSupport;
    std::optional<std::filesystem::path> launchHome;
    filekitcore::Clock* clock = &filekitcore::ContinuousClock::shared();

    // The host's callbacks and services.
    std::function<void(bool)> onVisibilityChange;
    std::function<void(double)> onHeightChange;
    std::function<void(const filekitcore::FSPath&)> onShellDirectoryChanged;
    std::shared_ptr<ServerActions> serverActions;
    std::function<std::optional<filekitcore::RemoteLabel>(const filekitcore::FSEndpoint&)> remoteLabel;

    // What a folder is for the shell, and the local folder a pane path stands for.
    std::function<std::optional<terminal::TargetKind>(const filekitcore::FSPath&)> targetProbe;
    std::function<std::optional<filekitcore::FSPath>(const filekitcore::FSPath&)> startDirectoryResolver;

    // Settings.
    bool liveFollowEnabled = true;
    bool serverFollowEnabled = true;
    TerminalOptionKey optionKey = TerminalOptionKey::off;
};

}  // namespace zorvik::paneui
