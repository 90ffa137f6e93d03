#pragma once
// Builds the application's server stack once: the prompt presenter, the saved passwords and the
// connection manager that owns every SFTP connection, with the ssh transport and the location of
// zvik-askpass. Attaches the window's ServerSessions, forwards the system's sleep, wake and
// network changes to the manager, answers the presenter which host names belong to a server,
// and tells the application when the manager's connections or profiles change.
//
// Main thread only; lives for the whole process. Every hook it hands out holds it weakly.

#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}
namespace zorvik::platform {
class NetworkWatcher;
class SleepWatcher;
class UserDefaults;
}  // namespace zorvik::platform
namespace zorvik::commands {
class WorkspaceStore;
}
namespace zorvik::remotefs {
class ConnectionControlling;
class ConnectionManager;
class PasswordStore;
class SavedPasswords;
}  // namespace zorvik::remotefs
namespace zorvik::appshell {
class ConnectionPromptPresenter;
class ServerSessions;
class SMBConnector;
class ServerPlaces;
class ZorvikMountRegistry;
}  // namespace zorvik::appshell
namespace zorvik::netshares {
class MountTableReading;
class ShareMounting;
}  // namespace zorvik::netshares

namespace zorvik::app {

class ServerConnections : public std::enable_shared_from_this<ServerConnections> {
public:
    // What the system's events do to the connections; the manager's calls in the application.
    struct Reactions {
        std::function<void()> willSleep;
        std::function<void(std::function<void()> done)> didWake;
        std::function<void(std::function<void()> done)> networkChanged;
    };

    struct Config {
        platform::UserDefaults* defaults = nullptr;  // required; outlives this object
        filekitcore::MainQueue* mainQueue = nullptr;  // required; outlives this object
        std::filesystem::path home;                  // the user's home folder
        // The keyring; none: the desktop's Secret Service.
        std::shared_ptr<remotefs::PasswordStore> keyring;
        // The password-prompt program; empty: the one installed beside the running program.
        std::string askpassHelper;
        // Follow the system's sleep and network changes (the application does; tests need not).
        bool watchesSystem = true;
        // The bus on which the login manager announces sleep; none: the system bus.
        std::optional<std::string> systemBus;
        // Set: the sessions' catalog reaches no network and takes its mounted shares from here.
        std::shared_ptr<netshares::MountTableReading> offlineMounts;
    };

    static std::shared_ptr<ServerConnections> make(Config config);
    // The stack around connections made elsewhere (tests): no manager of its own.
    static std::shared_ptr<ServerConnections> make(remotefs::ConnectionControlling& connections, Reactions reactions,
                                                   filekitcore::MainQueue& mainQueue);
    ~ServerConnections();
    ServerConnections(const ServerConnections&) = delete;
    ServerConnections& operator=(const ServerConnections&) = delete;

    const std::shared_ptr<appshell::ConnectionPromptPresenter>& presenter() const { return presenter_; }
    // None for a stack made around foreign connections.
    const std::shared_ptr<remotefs::ConnectionManager>& manager() const { return manager_; }
    const std::shared_ptr<remotefs::SavedPasswords>& passwords() const { return passwords_; }
    remotefs::ConnectionControlling& connections() const { return *connections_; }
    const std::shared_ptr<appshell::ServerSessions>& sessions() const { return sessions_; }

    // Creates and wires the sessions of the window and keeps them. `anchorWindow` answers the
    // window prompt panels attach to.
    std::shared_ptr<appshell::ServerSessions> attach(std::shared_ptr<commands::WorkspaceStore> workspace,
                                                     const filekitcore::FSPath& home,
                                                     std::function<QWidget*()> anchorWindow);

    // SMB shares in tabs: the registry of the shares this application mounted, over `table`, and the
    // connector that mounts through `mounter`, handed to the attached sessions. `gioVolumes`: hear
    // gvfs unmounts through GIO (the application does; tests of kernel mount points need not).
    // Call after attach().
    void useShares(std::shared_ptr<netshares::MountTableReading> table, std::shared_ptr<netshares::ShareMounting> mounter,
                   bool gioVolumes);
    // Hear gvfs unmounts through GIO from now on, for shares taken up with `gioVolumes` false: the
    // application asks once its window has been drawn, since the desktop's volume monitor is slow
    // to reach. Call after useShares().
    void watchGioVolumes();
    const std::shared_ptr<netshares::MountTableReading>& mountTable() const { return mountTable_; }
    const std::shared_ptr<appshell::ZorvikMountRegistry>& mountRegistry() const { return mountRegistry_; }
    const std::shared_ptr<appshell::SMBConnector>& smbConnector() const { return smbConnector_; }

    // The window's server places over the attached sessions: the connect menu, the palette's lines
    // and saving a folder as a place. Call after useShares(); kept for the process.
    std::shared_ptr<appshell::ServerPlaces> makePlaces(std::weak_ptr<commands::WorkspaceStore> workspace,
                                                       filekitcore::WorkerPool& workers);
    const std::shared_ptr<appshell::ServerPlaces>& places() const { return places_; }

    // The quit's share steps. No new mounts, the ones in flight cancelled.
    void cancelMountsForQuit();
    // `done` on the main thread once no mount is in flight.
    void awaitMountsSettled(std::function<void()> done);
    // The shares this application mounted that are still mounted as recorded: name and mount point.
    std::vector<std::pair<std::string, std::string>> ownMounts() const;
    // True while the share at the mount point is still the one this application mounted.
    bool ownMountStillValid(const std::string& mountPoint) const;
    // The user ejected the share through the volume list: it is no longer ours to eject at quit.
    void forgetMount(const std::string& mountPoint);

    // Calls `changed` on the main thread after changes of the connections or the profiles; changes
    // that come before it runs are one call. Not called at registration.
    void observeConnections(std::function<void()> changed);

    // The host names (and host-key aliases) under which the live connections with this label reach
    // their server.
    std::set<std::string> targetHosts(const filekitcore::RemoteLabel& label) const;

    // The system's events, on the main thread. A network change while the connections are probed
    // is taken up, together with any others, once the probe has ended.
    void systemWillSleep();
    void systemDidWake();
    void networkPathChanged();

    // Follows the system's sleep and network changes from now on, for a stack made with
    // `watchesSystem` false: the application starts it once its window has been drawn, since
    // reaching the system bus takes a round trip. `systemBus` as in Config.
    void watchSystem(std::optional<std::string> systemBus);

    // zvik-askpass as installed beside `executable` (bin/zorvik → libexec/zorvik/zvik-askpass).
    static std::string askpassBeside(const std::filesystem::path& executable);

private:
    ServerConnections(filekitcore::MainQueue& mainQueue);
    void startSystemObservation(std::optional<std::string> systemBus);
    void changeArrived();

    filekitcore::MainQueue& mainQueue_;
    std::shared_ptr<appshell::ConnectionPromptPresenter> presenter_;
    std::shared_ptr<remotefs::SavedPasswords> passwords_;
    std::shared_ptr<remotefs::ConnectionManager> manager_;
    remotefs::ConnectionControlling* connections_ = nullptr;
    std::filesystem::path identityHome_;
    std::shared_ptr<netshares::MountTableReading> offlineMounts_;
    platform::UserDefaults* defaults_ = nullptr;
    std::shared_ptr<remotefs::PasswordStore> keyring_;
    Reactions reactions_;
    std::shared_ptr<appshell::ServerSessions> sessions_;
    std::shared_ptr<netshares::MountTableReading> mountTable_;
    std::shared_ptr<appshell::ZorvikMountRegistry> mountRegistry_;
    std::shared_ptr<appshell::SMBConnector> smbConnector_;
    std::shared_ptr<appshell::ServerPlaces> places_;

    std::vector<std::function<void()>> observers_;
    std::vector<filekitcore::Subscription> subscriptions_;
    bool changeScheduled_ = false;
    bool probing_ = false;
    bool networkPending_ = false;

    std::unique_ptr<platform::SleepWatcher> sleepWatcher_;
    std::unique_ptr<platform::NetworkWatcher> networkWatcher_;
};

}  // namespace zorvik::app
