#pragma once
// The window's server work: every connect request of the panes becomes a connect attempt bound to
// one pane tab, shown there as a connection card, run against the connection manager, and ended
// by moving the tab onto the server folder or by a card that offers a retry. Also the server
// listing of the panes' volume menus, the card actions, and the prompt state of the tabs.
//
// A main-thread model without Qt. Every hook, listing and continuation it hands out holds it
// weakly and does nothing (or answers the empty value) once it is gone. Every start of an attempt
// is a run with an id of its own; a continuation changes the attempt or its tab only while its run
// is still the attempt's current one (current()).

#include "AppShell/Connect/SMB/SMBTabConnect.h"
#include "AppShell/Connect/SMB/ServerPlaceResolver.h"
#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Window/ConnectionWindowModel.h"
#include "Commands/ConnectionAttempt.h"
#include "Commands/PaneSide.h"
#include "Commands/Workspace/SavedServerTab.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "FileKitCore/Uuid.h"
#include "PaneUI/PaneView/ServerActions.h"
#include "RemoteFS/Connections/Manager/ConnectionControlling.h"
#include "RemoteFS/Connections/RecentServerAddresses.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}
namespace zorvik::netshares {
class MountEvents;
class MountTableReading;
}
namespace zorvik::filekitcore {
class Clock;
}
namespace zorvik::commands {
class PaneStore;
struct RestoredServerTab;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::appshell {

class ConnectionWindowController;
class ServerPlaces;

class ServerSessions final : public paneui::ServerActions, public std::enable_shared_from_this<ServerSessions> {
public:
    using Uuid = filekitcore::Uuid;
    using PaneSide = commands::PaneSide;

    // The running work of one run: a cancel handle, and the waiters that hear when it has ended
    // (finished, or cancelled).
    class Task {
    public:
        void cancel();
        bool isCancelled() const { return cancelled_; }
        bool hasEnded() const { return ended_; }
        // `then` runs once the task has ended (at once when it has).
        void whenEnded(std::function<void()> then);

    private:
        friend class ServerSessions;
        void end();
        remotefs::OperationHandle operation_;
        std::stop_source stop_;  // SMB work: cancels the connector's attempt and its questions
        bool cancelled_ = false;
        bool ended_ = false;
        std::vector<std::function<void()>> waiters_;
    };

    // The list row of the connection window an attempt came from.
    using AttemptRow = ConnectionWindowModel::Row;

    struct Work {
        struct Connect {
            remotefs::ConnectRequest request;
        };
        struct Reconnect {
            filekitcore::SFTPConnectionID id;
        };
        struct SMB {
            remotefs::SMBProfile profile;
            std::optional<remotefs::ServerPlace> place;
        };
        std::variant<Connect, Reconnect, SMB> value;
    };

    struct Attempt {
        PaneSide side = PaneSide::left;
        Uuid tab;
        Work work;
        filekitcore::RemoteLabel label;
        std::optional<AttemptRow> row;
        std::shared_ptr<Task> task;
        std::optional<Uuid> run;
        std::optional<remotefs::RecentServerAddress> recent;
        std::optional<std::string> jump;
        bool silent = false;
        std::shared_ptr<Task> waitFor;
        // SMB: who owns a password this attempt saves, and whether its profile saved one when it began.
        remotefs::PasswordOwner smbOwner = remotefs::PasswordOwner::quickConnection();
        bool smbSavedPassword = false;

        bool hasProfile() const { return row.has_value() || std::holds_alternative<Work::SMB>(work.value); }
    };

    // Hooks itself into both panes of the workspace (tab closing, navigation). `workspace` and
    // `connections` must outlive the sessions.
    static std::shared_ptr<ServerSessions> make(remotefs::ConnectionControlling& connections,
                                                std::shared_ptr<commands::WorkspaceStore> workspace,
                                                filekitcore::MainQueue& mainQueue);
    ~ServerSessions() override;

    // Starts as a detached catalog; the application puts its own in place.
    const std::shared_ptr<ServerCatalog>& catalog() const { return catalog_; }
    void setCatalog(std::shared_ptr<ServerCatalog> catalog) { catalog_ = std::move(catalog); }
    // The production catalog over the application's defaults and saved passwords, with the system's
    // network services and the host suggestions under `identityHome`.
    void useServerCatalog(platform::UserDefaults& defaults, std::shared_ptr<remotefs::SavedPasswords> passwords,
                          std::shared_ptr<remotefs::PasswordStore> store, const std::filesystem::path& identityHome);
    // A catalog that reaches no network: it browses and resolves nothing, lists no shares and takes
    // its mounted shares from `table`; the host suggestions come from `identityHome` as above.
    void useOfflineServerCatalog(platform::UserDefaults& defaults, std::shared_ptr<remotefs::SavedPasswords> passwords,
                                 std::shared_ptr<netshares::MountTableReading> table,
                                 const std::filesystem::path& identityHome);

    // Filled by the application: the prompt presenter's actions.
    std::function<void(const filekitcore::RemoteLabel&)> bringPromptToFront;
    // For a saved profile, the mapping between its open server tab's shell paths and the SFTP
    // paths, which the connection window checks the server column of a path map through.
    std::function<std::optional<terminal::RemotePathMapping>(const Uuid& profile)> shellHomeMapping;
    std::function<void(const filekitcore::HostKeyChange&, const filekitcore::RemoteLabel&)> showHostKeyChanged;

    // --- Attempts ---------------------------------------------------------------------------
    const std::unordered_map<Uuid, Attempt>& attempts() const { return attempts_; }
    // Records an attempt made elsewhere in the server layer (restored tabs) and shows its card.
    void addAttempt(const Uuid& id, Attempt attempt, commands::ConnectionAttempt::Phase phase);
    // Ends every attempt bound to the tab: removed, its task cancelled, the tab's card cleared.
    void endAttempts(const Uuid& tab);
    // Starts a new run of the attempt's work.
    void run(const Uuid& id);
    void markConnecting(const Uuid& id);
    // Tabs of restored server tabs that have not connected yet: cancelling them leaves a card.
    std::unordered_map<Uuid, commands::SavedServerTab>& pendingServerTabs() { return pendingServerTabs_; }

    // --- Listing and requests ---------------------------------------------------------------
    std::vector<paneui::ServerEntry> serverEntries() const;
    std::shared_ptr<paneui::ServerListing> makeListing();
    void connectAlias(const std::string& alias, PaneSide side);
    // The one way a connect request becomes an attempt in a tab; answers the attempt's id.
    Uuid startConnect(PaneSide side, remotefs::ConnectRequest request, filekitcore::RemoteLabel label,
                      std::optional<AttemptRow> row, bool inNewTab, std::optional<std::string> jump = std::nullopt);
    std::optional<remotefs::RecentServerAddress> recentAddress(const remotefs::ConnectRequest& request) const;

    // --- ServerActions ----------------------------------------------------------------------
    void open(const paneui::ServerEntry& entry, PaneSide side) override;
    void openConnectionWindow(PaneSide side, paneui::ConnectionWindowFocus focus) override;
    // For the pane the user works in.
    void openConnectionWindow(paneui::ConnectionWindowFocus focus);
    void disconnect(const filekitcore::SFTPConnectionID& id) override;
    void reconnect(const filekitcore::SFTPConnectionID& id, PaneSide side) override;
    void retryAttempt(const Uuid& attempt) override;
    void cancelAttempt(const Uuid& attempt) override;
    void dismissAttempt(const Uuid& attempt) override;
    void showPrompt(const Uuid& attempt) override;
    void editConnection(const Uuid& attempt) override;
    void showDetails(const filekitcore::HostKeyChange& change, const filekitcore::RemoteLabel& label) override;
    void connect(const paneui::ServerConnectTarget& target, PaneSide side) override;
    void connectOffered(const std::string& host, const std::optional<std::string>& user, std::optional<int> port,
                        PaneSide side) override;
    void reconnectAndWait(const filekitcore::SFTPConnectionID& id, PaneSide side, const std::optional<Uuid>& tab,
                          std::function<void(bool)> reply) override;

    // --- SMB shares in tabs ---------------------------------------------------------------------
    // Where an SMB tab came from.
    struct SMBTabOrigin {
        remotefs::SMBProfile profile;
        std::string share;
        std::string mountPoint;
    };
    // Filled by the application: the connector (without it every SMB attempt fails), the password
    // questions, and the existence test of the folder to open (called on a worker).
    std::shared_ptr<SMBConnector> smbConnector;
    SMBTabConnect::Prompter smbPrompter;
    std::function<bool(const std::string&)> smbPathExists = &ServerPlaceResolver::lstatExists;
    // Whether an attempt started without the user (a restored tab) may mount a share again; a
    // share that is still mounted is reused either way.
    std::function<bool()> allowsSilentSMBReconnect = [] { return true; };
    // Binds a new SMB attempt to the side's active tab (a new tab when asked or when it is locked)
    // and runs it; answers the attempt's id.
    Uuid connectSMB(const remotefs::SMBProfile& profile, const std::optional<remotefs::ServerPlace>& place, PaneSide side,
                    bool inNewTab, std::optional<AttemptRow> row = std::nullopt);
    // Applies an SMB outcome to the attempt's tab while `run` is its current run.
    void finishSMB(const Uuid& id, const Uuid& run, SMBConnectResult result,
                   std::optional<std::pair<remotefs::SMBProfile, std::shared_ptr<const filekitcore::SecretBytes>>> remember);
    // Records the tab's origin once it shows a mounted share.
    void noteSMBTab(const Uuid& tab, const Work& work, const std::string& mountPoint);
    // A share was unmounted: after the application's own eject its tabs leave it; otherwise each
    // tab that came from it keeps its place as a server tab waiting to be reconnected.
    void shareVanished(const std::string& mountPoint);
    // Starts hearing the system's unmounts (see ZorvikMountRegistry::observeUnmounts).
    void observeUnmounts(bool gioVolumes);
    // The saved form of an SMB tab whose folder lies in the share it came from.
    std::optional<commands::SavedServerTab> smbSavedServerTab(const Uuid& tab, const filekitcore::FSPath& location) const;
    // Where a tab goes when its share was ejected and its history holds no local folder.
    filekitcore::FSPath homeFolder;
    const std::unordered_map<Uuid, SMBTabOrigin>& smbTabs() const { return smbTabs_; }
    const std::unordered_map<std::string, Uuid>& mountProfiles() const { return mountProfiles_; }

    // --- For the prompt presenter -------------------------------------------------------------
    bool presetsKeychain(const filekitcore::RemoteLabel& label) const;
    void promptsChanged(const std::unordered_set<filekitcore::RemoteLabel>& labels);

    // The display name of a saved SFTP profile: its name, else user@host, else the host.
    static std::string displayName(const remotefs::ConnectionProfile& profile);

    // --- Disconnecting and lost connections (ServerSessionsEnding.cpp) -----------------------
    // Where tabs go when they leave a server; the clock of the wait for cancelled jobs.
    filekitcore::FSPath home = filekitcore::FSPath::local("/");
    filekitcore::Clock* clock = nullptr;  // none: the machine's continuous clock
    static constexpr auto graceStep = std::chrono::milliseconds(100);
    static constexpr int graceSteps = 50;  // the 5 s clean-up grace in steps of 0.1 s
    // Asks about running jobs and an open editor, cancels the jobs with a grace time, closes the
    // connection, moves the tabs home, posts "Getrennt: …" and purges its view copies. `done`
    // runs at the end, also when the user declined.
    void disconnectConnection(const filekitcore::SFTPConnectionID& id, std::function<void()> done);
    // Disconnects an SFTP endpoint; nothing for any other.
    void disconnectActive(const filekitcore::FSEndpoint& endpoint, std::function<void()> done = {});
    // After each change of the manager's connections.
    void connectionsDidChange();
    // Releases the view copies of the connections lost since the last call, one after the other;
    // false (and `done` not called) when none became lost.
    bool releaseLostConnections(std::function<void()> done = {});

    // --- The connection window (ServerSessionsWindow.cpp) ------------------------------------
    // One window per sessions, made on first use and kept (hidden when closed) as long as they live.
    // Its frame is kept under this name in `windowFrames`; set both before the first opening.
    std::string connectionWindowFrameAutosaveName = "ConnectionWindow";
    void setWindowFrames(platform::UserDefaults* frames) { windowFrames_ = frames; }
    // The folder whose ".ssh" the window reads; empty: the user's home ($HOME). useServerCatalog
    // fills it when empty.
    std::string identityHome;
    // Where the window's SMB and place connects go; held weakly.
    void setPlaces(std::weak_ptr<ServerPlaces> places) { places_ = std::move(places); }
    // Shows the prepared window; none: in front and active.
    std::function<void(ConnectionWindowController&)> showWindow;
    // Opens (or reopens) the window for a side with a focus and the row to select.
    void openWindow(PaneSide side, paneui::ConnectionWindowFocus focus, const std::optional<AttemptRow>& select);
    // None until the first opening.
    ConnectionWindowController* windowController() const { return windowController_.get(); }

    // --- Saved server tabs (ServerSessionsRestore.cpp) -----------------------------------------
    // The saved form of a server tab; none for a tab that is not one.
    std::optional<commands::SavedServerTab> savedServerTab(const Uuid& tab, const filekitcore::FSPath& location) const;
    // Each tab becomes a silent attempt; attempts to the same server and account run one after
    // another, different servers at once.
    void restoreServerTabs(const std::vector<commands::RestoredServerTab>& tabs);

private:
    void makeWindowController();
    void restoreSFTP(const commands::RestoredServerTab& restored);
    void restoreSMB(const commands::RestoredServerTab& restored);
    // The attempt's task becomes the tail of the silent chain under `key`.
    void startSilent(const Uuid& id, Attempt attempt, const std::string& key);
    // A silent SMB run: a mounted share is reused at once; else, when allowed, it mounts without a
    // question after the run before it in its chain.
    void runSilentSMB(const Uuid& id, const Uuid& run, std::shared_ptr<Task> task, std::shared_ptr<Task> waitFor);
    void mountSilently(const Uuid& id, const Uuid& run, std::shared_ptr<Task> task);
    // Runs `then` on the main thread once `waitFor` (the run before this one in its chain) has
    // ended, unless this run was cancelled meanwhile; a run replaced meanwhile just ends.
    void afterChain(std::shared_ptr<Task> waitFor, const Uuid& id, const Uuid& run, const std::shared_ptr<Task>& task,
                    std::function<void(ServerSessions&)> then);
    void graceWait(filekitcore::FSPath root, int stepsLeft, std::function<void()> then);
    void finishDisconnect(const filekitcore::SFTPConnectionID& id, const std::string& name, std::function<void()> done);

    ServerSessions(remotefs::ConnectionControlling& connections, std::shared_ptr<commands::WorkspaceStore> workspace,
                   filekitcore::MainQueue& mainQueue);
    void hookPanes();
    commands::PaneStore& pane(PaneSide side) const;
    void setCard(const Attempt& attempt, const Uuid& id, commands::ConnectionAttempt::Phase phase);
    // The attempt, while `run` is still its current run.
    Attempt* current(const Uuid& id, const Uuid& run);
    // The one continuation of a run: hands the outcome to finish(), which drops it unless the
    // sessions live and the run is still the attempt's current one.
    std::function<void(remotefs::ConnectionControlling::ConnectResult)> continuation(const Uuid& id, const Uuid& run);
    void startRun(const Uuid& id, const Uuid& run);
    void startSMBRun(const Uuid& id, const Uuid& run, const Attempt& attempt, const Work::SMB& work);
    void showSMBFailure(const Uuid& id, Attempt& attempt, const commands::SMBCardReason& reason);
    void leaveOwnEjectedShare(const std::string& mountPoint);
    void finish(const Uuid& id, const Uuid& run, remotefs::ConnectionControlling::ConnectResult outcome);
    std::optional<Uuid> startReconnect(const filekitcore::SFTPConnectionID& id, PaneSide side,
                                       const std::optional<Uuid>& tab);
    void removeAttempt(const Uuid& id);
    Uuid tabForAttempt(PaneSide side, bool inNewTab);
    void tabClosed(const Uuid& tab);
    void tabNavigated(PaneSide side);

    remotefs::ConnectionControlling& connections_;
    std::shared_ptr<commands::WorkspaceStore> workspace_;
    filekitcore::MainQueue& mainQueue_;
    std::shared_ptr<ServerCatalog> catalog_;
    std::unordered_map<Uuid, Attempt> attempts_;
    std::unordered_map<Uuid, commands::SavedServerTab> pendingServerTabs_;
    std::unordered_map<Uuid, SMBTabOrigin> smbTabs_;
    std::unordered_map<std::string, Uuid> mountProfiles_;
    std::unique_ptr<netshares::MountEvents> unmounts_;
    std::unordered_set<filekitcore::SFTPConnectionID> lostConnections_;
    std::unordered_map<std::string, std::shared_ptr<Task>> silentTails_;
    platform::UserDefaults* windowFrames_ = nullptr;
    std::weak_ptr<ServerPlaces> places_;
    std::unique_ptr<ConnectionWindowController> windowController_;
};

}  // namespace zorvik::appshell
