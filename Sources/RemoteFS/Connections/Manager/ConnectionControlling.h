#pragma once
// How the server sessions and the connection window drive the connection manager, and the values
// they hand it: what to connect to (ConnectRequest) and what a profile said when its request was
// resolved (ProfileTarget).
//
// Used on the main thread only. Every asynchronous operation takes a completion that runs later
// on the main thread, exactly once; the operations a caller may give up on return an
// OperationHandle whose cancel() ends the wait.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/ConnectionSummary.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "FileKitCore/Remote/ServerPathMap.h"
#include "FileKitCore/Uuid.h"
#include "RemoteFS/Connections/ConnectionProfile.h"
#include "RemoteFS/Connections/ConnectionTarget.h"
#include "RemoteFS/Connections/KeychainAccount.h"
#include "RemoteFS/Connections/QuickConnectAddress.h"
#include "RemoteFS/Connections/SSHConfigHostReader.h"
#include "RemoteFS/Passwords/SavedPasswords.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::remotefs {

// What the user asked to connect to.
struct ConnectRequest {
    struct Profile {  // a saved profile, looked up by id when resolved
        filekitcore::Uuid id;
        bool operator==(const Profile&) const = default;
    };
    struct Unsaved {  // a profile value used as it is
        ConnectionProfile profile;
        bool operator==(const Unsaved&) const = default;
    };
    struct Quick {  // an address the user typed
        QuickConnectAddress address;
        bool operator==(const Quick&) const = default;
    };
    struct SSHConfigHost {  // a Host alias of the user's ssh configuration
        std::string alias;
        bool operator==(const SSHConfigHost&) const = default;
    };
    using Value = std::variant<Profile, Unsaved, Quick, SSHConfigHost>;
    Value value;

    static ConnectRequest profile(filekitcore::Uuid id) { return {Profile{id}}; }
    static ConnectRequest unsaved(ConnectionProfile profile) { return {Unsaved{std::move(profile)}}; }
    static ConnectRequest quick(QuickConnectAddress address) { return {Quick{std::move(address)}}; }
    static ConnectRequest sshConfigHost(std::string alias) { return {SSHConfigHost{std::move(alias)}}; }
    bool operator==(const ConnectRequest&) const = default;
};

// What a saved profile said when its request was resolved.
struct ProfileTarget {
    std::string host;
    std::optional<std::string> user;
    std::optional<int> port;
    bool savesPassword = false;

    // The profile still names this host, user and port, and still saves passwords when this
    // target did: a password typed for the target may then be recorded on it.
    bool allowsAttach(const ConnectionProfile& profile) const;
    bool operator==(const ProfileTarget&) const = default;
};

// Ends one asynchronous operation early; an empty handle does nothing. Copies share the operation.
class OperationHandle {
public:
    OperationHandle() = default;
    explicit OperationHandle(std::function<void()> cancel)
        : cancel_(std::make_shared<std::function<void()>>(std::move(cancel))) {}
    // Main thread. The first call counts; later ones do nothing.
    void cancel() const {
        if (!cancel_ || !*cancel_) return;
        auto fn = std::exchange(*cancel_, nullptr);
        fn();
    }

private:
    std::shared_ptr<std::function<void()>> cancel_;
};

// A profile refused because a row of its path map breaks the rules: the first such row.
struct ProfilePathMapError final : filekitcore::ErrorOf<ProfilePathMapError> {
    filekitcore::ServerPathMapRules::Issue issue;
    explicit ProfilePathMapError(filekitcore::ServerPathMapRules::Issue i) : issue(i) {}
    std::optional<std::int32_t> errnoValue() const override { return EINVAL; }
    std::string describe() const override {
        return "path map row " + std::to_string(issue.row) + " is invalid";
    }
    bool operator==(const ProfilePathMapError&) const = default;
};

// A keyring call that failed while a saved password was let go.
struct KeychainOperationError final : filekitcore::ErrorOf<KeychainOperationError> {
    KeychainStoreError error;
    explicit KeychainOperationError(KeychainStoreError e) : error(e) {}
    std::string describe() const override { return "keyring status " + std::to_string(error.status); }
    bool operator==(const KeychainOperationError&) const = default;
};

class ConnectionControlling {
public:
    using ConnectResult = std::expected<filekitcore::FSPath, filekitcore::SSHConnectFailure>;
    using ConnectDone = std::function<void(ConnectResult)>;
    using TargetDone = std::function<void(std::expected<ConnectionTarget, filekitcore::SSHConnectFailure>)>;
    using Done = std::function<void()>;
    using ErrorDone = std::function<void(std::expected<void, filekitcore::AnyError>)>;
    using RemoveDone = std::function<void(std::expected<RemoveOutcome, filekitcore::AnyError>)>;
    using ConnectionsHandler = std::function<void(const std::vector<filekitcore::ConnectionSummary>&)>;
    using ProfilesHandler = std::function<void(const std::vector<ConnectionProfile>&)>;

    virtual ~ConnectionControlling() = default;

    // Every connection the manager keeps, in the order they were made.
    virtual const std::vector<filekitcore::ConnectionSummary>& connections() const = 0;
    // Called after every change of connections().
    [[nodiscard]] virtual filekitcore::Subscription observeConnections(ConnectionsHandler handler) = 0;
    // The saved SFTP profiles.
    virtual const std::vector<ConnectionProfile>& profiles() const = 0;
    [[nodiscard]] virtual filekitcore::Subscription observeProfiles(ProfilesHandler handler) = 0;

    // The folder to show on success; any failure is an SSHConnectFailure.
    virtual OperationHandle connect(const ConnectRequest& request, ConnectDone done) = 0;
    // unattended: no user waits, so nothing may be shown and only a saved password may answer.
    // This default refuses unattended connecting with cancelledByUser, reported at once.
    virtual OperationHandle connect(const ConnectRequest& request, bool unattended, ConnectDone done) {
        if (unattended) {
            done(std::unexpected(filekitcore::SSHConnectFailure::cancelledByUser()));
            return {};
        }
        return connect(request, std::move(done));
    }
    // Never fails; `done` runs once the connection reads closed and its file system was told (or
    // there was nothing to close). ssh may still be ending then.
    virtual void disconnect(const filekitcore::SFTPConnectionID& id, ErrorDone done) = 0;
    virtual OperationHandle reconnect(const filekitcore::SFTPConnectionID& id, ConnectDone done) = 0;
    // The target ssh would really use, asked strictly: a failing ssh -G is the answer.
    virtual OperationHandle resolveTarget(const ConnectRequest& request, TargetDone done) = 0;
    virtual void sshConfigHosts(std::function<void(SSHConfigHostList)> done) = 0;
    virtual void checkServerFolder(const std::string& path, const filekitcore::Uuid& profile,
                                   std::function<void(filekitcore::ServerFolderCheck)> done) = 0;
    virtual void saveProfile(const ConnectionProfile& profile, ErrorDone done) = 0;
    virtual void deleteProfile(const filekitcore::Uuid& profile, ErrorDone done) = 0;
    virtual void removeSavedPassword(const filekitcore::Uuid& profile, RemoveDone done) = 0;
    virtual bool isHeldByQuickConnection(const KeychainAccount& account) const = 0;
    virtual bool hasUnknownPasswordOwner(const KeychainAccount& account) const = 0;
    virtual bool isHeldByOtherEdition(const KeychainAccount& account) const = 0;
    virtual void removeSavedPasswordForAddress(const QuickConnectAddress& address, RemoveDone done) = 0;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::ConnectRequest> {
    std::size_t operator()(const zorvik::remotefs::ConnectRequest& r) const noexcept;
};
template <>
struct std::hash<zorvik::remotefs::ProfileTarget> {
    std::size_t operator()(const zorvik::remotefs::ProfileTarget& t) const noexcept;
};
