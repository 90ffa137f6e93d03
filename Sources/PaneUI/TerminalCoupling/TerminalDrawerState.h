#pragma once
// Everything the main window knows about its terminal drawer, in one record held by the drawer
// controller: the tabs, the drawer view once it is built, the split it joins, visibility, focus
// and height, the replaceable launch and probes, and the host's callbacks. Read and changed on
// the main thread only.

#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Uuid.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "PaneUI/Terminal/TerminalTabState.h"
#include "PaneUI/TerminalCoupling/TerminalLaunch.h"
#include "Terminal/CommandLine/TargetKind.h"
#include "Terminal/Launch/PaneNames.h"
#include "Terminal/Launch/TerminalFileError.h"

#include <QPointer>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QSplitter;

namespace zorvik::commands {
struct ConfirmRequest;
}

namespace zorvik::paneui {

class ServerActions;
class ServerTerminalLaunching;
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
    std::function<std::optional<filekitcore::ConnectionState>(const filekitcore::FSEndpoint&)> connectionState;

    // Server tabs: their launcher (none until the application installs it) and the connections
    // whose tab the user closed, not offered again while they stay connected.
    std::shared_ptr<ServerTerminalLaunching> serverLauncher;
    std::unordered_set<filekitcore::SFTPConnectionID> dismissedServerOffers;

    // Server follow. The coupled pane's folder as last fed, and as a server shell moved it (not
    // sent back to that shell); the debounced wish; the follow time's base in continuous-clock
    // instants and the injected clock's reading it started from.
    struct SideFolder {
        commands::PaneSide side = commands::PaneSide::left;
        filekitcore::FSPath path;
    };
    std::optional<SideFolder> serverFedActive;
    std::optional<SideFolder> serverFollowMoved;
    filekitcore::MainQueueDelay::Handle serverDebounce;
    int serverDebounceRun = 0;
    filekitcore::ClockInstant serverFollowOrigin = filekitcore::ContinuousClock::shared().now();
    std::optional<filekitcore::ClockInstant> serverFollowClockStart;

    // What a folder is for the shell, and the local folder a pane path stands for.
    std::function<std::optional<terminal::TargetKind>(const filekitcore::FSPath&)> targetProbe;
    std::function<std::optional<filekitcore::FSPath>(const filekitcore::FSPath&)> startDirectoryResolver;

    // The coupling of the current local shell with the panes: the token of the live observation
    // of the panes, and what was last handed to the follow policy.
    int sourceObservation = 0;
    struct Roles {
        commands::PaneSide coupling = commands::PaneSide::left;
        commands::PaneSide other = commands::PaneSide::right;
        bool operator==(const Roles&) const = default;
    };
    struct PaneTabs {
        filekitcore::Uuid left;
        filekitcore::Uuid right;
        bool operator==(const PaneTabs&) const = default;
    };
    std::optional<Roles> fedRoles;
    std::optional<bool> fedOtherAccepts;
    std::optional<bool> fedLiveFollow;
    std::optional<PaneTabs> fedTabs;
    std::optional<filekitcore::FSPath> fedLocation;
    bool fedVirtual = false;
    bool fedErrorCard = false;
    std::optional<filekitcore::FSPath> fedOtherLocation;
    struct ProbeMemo {
        filekitcore::FSPath path;
        filekitcore::FSPath cwd;
        std::optional<terminal::TargetKind> kind;
    };
    std::optional<ProbeMemo> previewProbeMemo;
    bool navigatedActiveSincePolicyCall = false;
    bool navigatedOtherSincePolicyCall = false;

    // Polling the shell's folder while its hooks do not answer.
    filekitcore::MainQueueDelay::Handle probeTask;
    int probeRun = 0;
    std::function<std::optional<filekitcore::FSPath>(std::int32_t)> cwdProbe;
    // A process's arguments, each ended by a zero byte (empty when unknown).
    std::function<std::string(std::int32_t)> commandLineProbe;
    // The local shell's arguments when its hooks said hello: another program in its process
    // (after exec) has none of its hooks.
    std::optional<std::string> hookedCommandLine;
    // Looks in a row that found a shell without hooks holding the terminal.
    int hooklessChecks = 0;

    // The pane names file of the shell's session folder.
    bool paneNamesCapable = false;
    struct WrittenPaneNames {
        std::filesystem::path directory;
        terminal::PaneNames names;
    };
    std::optional<WrittenPaneNames> paneNamesWritten;
    std::function<std::expected<void, terminal::TerminalFileError>(const terminal::PaneNames&,
                                                                   const std::filesystem::path&)>
        paneNamesWriter;

    // The time a command starts and ends, for the command effect.
    std::function<commands::CommandEffect::Instant()> effectNow = [] { return std::chrono::system_clock::now(); };

    // Asks a question of the drawer (closing a tab whose command runs); without it the window's
    // dialog presenter asks.
    std::function<void(const commands::ConfirmRequest&, std::function<void(bool)>)> confirm;

    // Settings.
    bool liveFollowEnabled = true;
    bool serverFollowEnabled = true;
    TerminalOptionKey optionKey = TerminalOptionKey::off;
};

}  // namespace zorvik::paneui
