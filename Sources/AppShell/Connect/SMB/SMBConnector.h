#pragma once
// Opening a place of a saved SMB server as a mounted local folder.
//
// The planner decides from the mount table whether a mount the system already has can be reused,
// whether a new mount is needed and through which server name (a second name when another account
// holds the server), or whether no name is free. The password is the one the user just typed, a
// saved one from the keyring, or none for a guest. A new mount is checked against the mount table
// and recorded in the own-mount registry. At quit no new mounts start, those in flight are
// cancelled, and the quit step waits until all have ended; a mount that finishes after the cancel
// is still recorded, so that it is ejected with the others.
//
// A main-thread model: every call is made on the main thread, and the answers of connect and
// existingMount run there later, never inside the call. Planning, the shared-session test, name resolution, the place's folder
// and the mount itself run on the connector's workers: the main thread never touches a path on a
// network mount. The password goes as SecretBytes from the caller or the keyring straight into
// the mount request; no log line names it.

#include "NetShares/NetShareNames.h"
#include "NetShares/ShareMounting.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
class SecretBytes;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::remotefs {
struct SMBProfile;
class SavedPasswords;
class ServerPlace;
}  // namespace zorvik::remotefs

namespace zorvik::appshell {

class ResolutionMemo;
class ZorvikMountRegistry;

struct SMBConnectResult {
    struct Ready {
        std::string mountPoint;
        std::string path;                 // the place's folder within the mount
        std::optional<std::string> note;  // German; the mount went through a second server name
        bool freshLogin = false;          // a new mount that checked the password itself
        bool operator==(const Ready&) const = default;
    };
    struct Failed {
        netshares::NetShareError error;
        bool operator==(const Failed&) const = default;
    };
    struct WrongAccount {
        std::string actual;  // the account holding the share or server; empty when it names none
        bool operator==(const WrongAccount&) const = default;
    };
    struct NeedsShare {
        bool operator==(const NeedsShare&) const = default;
    };
    struct NeedsPassword {
        bool operator==(const NeedsPassword&) const = default;
    };

    std::variant<Ready, Failed, WrongAccount, NeedsShare, NeedsPassword> value;

    bool operator==(const SMBConnectResult&) const = default;
    // "ready(/media/x, /media/x/a, fresh)", "failed(authenticationFailed)" … for logs and tests.
    std::string text() const;
};

class SMBConnector : public std::enable_shared_from_this<SMBConnector> {
public:
    using Memo = ResolutionMemo;
    using LogFunction = std::function<void(const std::string& line)>;
    using Password = std::shared_ptr<const filekitcore::SecretBytes>;
    using Done = std::function<void(SMBConnectResult)>;
    using ExistingDone = std::function<void(std::optional<std::pair<std::string, std::string>> mountPointAndFolder)>;

    struct Plan {
        struct Reuse {
            netshares::MountedShare mount;
            bool operator==(const Reuse&) const = default;
        };
        struct Mount {
            std::string host;
            std::optional<std::string> via;    // with `other`: the second name (same text as host)
            std::optional<std::string> other;  // the account of the first mount of another account
            bool operator==(const Mount&) const = default;
        };
        struct Blocked {
            std::string actual;
            bool operator==(const Blocked&) const = default;
        };
        std::variant<Reuse, Mount, Blocked> value;
        bool operator==(const Plan&) const = default;
    };

    struct Collaborators {
        std::shared_ptr<netshares::ShareMounting> mounter;
        std::shared_ptr<netshares::MountTableReading> table;
        std::shared_ptr<remotefs::SavedPasswords> passwords;  // none: no saved passwords
        std::shared_ptr<ZorvikMountRegistry> registry;
        netshares::HostResolver resolver = &netshares::ServerAddress::systemResolver;
        LogFunction log = &systemLog;
    };

    static std::shared_ptr<SMBConnector> make(Collaborators collaborators, filekitcore::MainQueue& mainQueue);
    ~SMBConnector();
    SMBConnector(const SMBConnector&) = delete;
    SMBConnector& operator=(const SMBConnector&) = delete;

    // `password`: one the user just typed (an empty one counts); it is used instead of a saved
    // one. `interactive`: the keyring may show its own prompt. `quickConnection`: the saved
    // password of a typed address is owned by the quick connections. `cancel`: the calling
    // attempt's cancellation, tested before the request and after a successful mount, and
    // passed to the mounter.
    void connect(const remotefs::SMBProfile& profile, const std::optional<remotefs::ServerPlace>& place, bool interactive,
                 Password password, bool quickConnection, std::stop_token cancel, Done done);
    // The mount point and the place's folder of a reusable mount, without mounting.
    void existingMount(const remotefs::SMBProfile& profile, const remotefs::ServerPlace& place, ExistingDone done);

    // No new mounts from now on; the mounts in flight are cancelled.
    void cancelForQuit();
    // `done` runs once no mount is in flight: at once when none is, else when the last one ends.
    void awaitMountsSettled(std::function<void()> done);
    bool isQuitting() const { return quitting_; }
    int mountsInFlight() const { return mountsInFlight_; }

    // May block in the resolver: never on the main thread.
    static Plan plan(const std::vector<netshares::MountedShare>& mounts, const std::string& host, const std::string& share,
                     const std::string& user, const netshares::HostResolver& resolver);
    static bool sessionMayBeShared(const std::vector<netshares::MountedShare>& mounts, const std::string& host,
                                   const std::string& user, const netshares::HostResolver& resolver);
    // The process may write there (faccessat with the effective ids). Blocks on a hung mount.
    static bool systemIsWritable(const std::string& path);
    // English, info level, category "smb", the whole text private.
    static void systemLog(const std::string& line);

    static bool isAddressLiteral(const std::string& host);
    // Lower case, trailing dots gone, then one of "._smb._tcp.local", "._smb._tcp", ".local".
    static std::string nameKey(const std::string& host);
    // "{name} ist schon als {other} verbunden; {user} über {via}".
    static std::string secondNameNote(const std::string& name, const std::string& other, const std::string& user,
                                      const std::string& via);

private:
    SMBConnector(Collaborators collaborators, filekitcore::MainQueue& mainQueue);

    struct Request;
    void planned(std::shared_ptr<Request> request, std::vector<netshares::MountedShare> mounts, Plan plan);
    void resolvePassword(const std::shared_ptr<Request>& request, std::function<void(Password)> then);
    void mount(std::shared_ptr<Request> request, std::string host, Password password);
    void mounted(std::shared_ptr<Request> request, std::string host, std::expected<netshares::MountedShare, netshares::NetShareError> result);
    // Computes the place's folder on a worker, then answers `ready`.
    void ready(std::shared_ptr<Request> request, std::string mountPoint, bool freshLogin, std::function<void()> settled);
    void answer(const std::shared_ptr<Request>& request, SMBConnectResult result);
    void mountEnded();
    bool cancelled(const Request& request) const;

    // Runs `work` on a worker and `then` on the main thread while the connector lives.
    template <class T>
    void offMain(std::function<T()> work, std::function<void(SMBConnector&, T)> then);
    void post(std::function<void()> fn);

    Collaborators c_;
    filekitcore::MainQueue& mainQueue_;
    std::unique_ptr<filekitcore::WorkerPool> workers_;
    bool quitting_ = false;
    int mountsInFlight_ = 0;
    std::vector<std::function<void()>> mountsSettledWaiters_;
};

}  // namespace zorvik::appshell
