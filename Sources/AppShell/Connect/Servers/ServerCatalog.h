#pragma once
// The saved SMB side of the server connections, for the views: the saved SMB profiles, the recent
// server addresses, host suggestions from the user's ssh files and a revision counter that tells
// that the places of some profile may have changed. It owns the writes that must keep the stored
// profile list, the places of a profile and the owner book of saved passwords consistent, and it
// carries the network services the connection window and the mount matching use, so that a
// detached or offline configuration can put inert ones in their place.
//
// A main-thread model. It shows no message and writes no log entry: callers turn its results into
// messages. Every write loads the stored list afresh, so elements it cannot read, and changes that
// other code wrote, survive. Made with make() or detached(): work it hands out holds it weakly.

#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Uuid.h"
#include "NetShares/NetShareNames.h"
#include "NetShares/ShareMounting.h"
#include "RemoteFS/Connections/KnownHostsSuggestions.h"
#include "RemoteFS/Connections/RecentServerAddresses.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlaceStore.h"
#include "RemoteFS/Passwords/SavedPasswords.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}
namespace zorvik::platform {
class UserDefaults;
}
namespace zorvik::netshares {
class ServiceBrowsing;
class ShareListing;
}

namespace zorvik::appshell {

class ServerCatalog : public std::enable_shared_from_this<ServerCatalog> {
public:
    using Mounts = std::function<std::vector<netshares::MountedShare>()>;
    using KnownHostsSource = std::function<std::vector<remotefs::KnownHostSuggestion>()>;
    // Runs a job away from the main thread.
    using OffMain = std::function<void(std::function<void()>)>;

    // Which published value changed.
    enum class Change : std::uint8_t { smbProfiles, recents, knownHosts, placesRevision };

    struct Services {
        std::shared_ptr<netshares::ServiceBrowsing> browser;
        std::shared_ptr<netshares::ShareListing> shareLister;
        Mounts mounts;                     // any thread
        netshares::HostResolver resolver;  // any thread
        KnownHostsSource knownHosts;       // any thread
    };

    // The user-defaults prefix of a detached catalog's own store (followed by a new UUID).
    static constexpr std::string_view detachedSuitePrefix = "quintaris.zorvik.detached-catalog-";

    // Loaded at once (placesRevision is 1 afterwards) and, with `passwords`, the owner book of SMB
    // accounts brought in line with the stored profiles. `defaults` must outlive the catalog.
    static std::shared_ptr<ServerCatalog> make(platform::UserDefaults& defaults, Services services,
                                               std::shared_ptr<remotefs::SavedPasswords> passwords,
                                               filekitcore::MainQueue& mainQueue, OffMain offMain = {});
    // The production services: browsing through Avahi, shares through smbclient (answered by the
    // saved passwords of the password store), the gvfs and kernel mount table, the system resolver
    // and the ssh files under `identityHome`.
    static Services systemServices(filekitcore::MainQueue& mainQueue, std::shared_ptr<remotefs::PasswordStore> store,
                                   const std::filesystem::path& identityHome);
    // A catalog over a new in-memory store of its own, with inert services and no saved passwords:
    // it never reads or writes the user's defaults.
    static std::shared_ptr<ServerCatalog> detached(filekitcore::MainQueue& mainQueue);
    // Reads host suggestions from <home>/.ssh/known_hosts, only while <home>/.ssh/config does not exist.
    static KnownHostsSource knownHosts(const std::filesystem::path& home);

    ~ServerCatalog();
    ServerCatalog(const ServerCatalog&) = delete;
    ServerCatalog& operator=(const ServerCatalog&) = delete;

    // Published values.
    const std::vector<remotefs::SMBProfile>& smbProfiles() const { return smbProfiles_; }
    const std::vector<remotefs::RecentServerAddress>& recents() const { return recents_; }
    const std::vector<remotefs::KnownHostSuggestion>& knownHostSuggestions() const { return knownHosts_; }
    std::int64_t placesRevision() const { return placesRevision_; }
    // Called after each change of a published value; assigning an equal value notifies nobody.
    [[nodiscard]] filekitcore::Subscription observe(std::function<void(Change)> handler) {
        return changed_.subscribe(std::move(handler));
    }

    // Assigned from outside: after a successful connection (the store's new list) and when the
    // connection window clears the recent addresses.
    void setRecents(std::vector<remotefs::RecentServerAddress> recents);
    // Every writer of places calls this afterwards.
    void bumpPlacesRevision();

    // The stores, over the catalog's defaults.
    const remotefs::SMBProfileStore& profileStore() const { return profileStore_; }
    const remotefs::ServerPlaceStore& placeStore() const { return placeStore_; }
    const remotefs::RecentServerAddresses& recentStore() const { return recentStore_; }
    const std::shared_ptr<remotefs::SavedPasswords>& passwords() const { return passwords_; }

    // Services.
    netshares::ServiceBrowsing& browser() const { return *services_.browser; }
    netshares::ShareListing& shareLister() const { return *services_.shareLister; }
    const Mounts& mounts() const { return services_.mounts; }
    const netshares::HostResolver& resolver() const { return services_.resolver; }
    const KnownHostsSource& knownHostsSource() const { return services_.knownHosts; }

    // The first profile in smbProfiles() with the id.
    std::optional<remotefs::SMBProfile> smbProfile(const filekitcore::Uuid& id) const;

    // Saves the profile (replacing the stored one with its id in place, else appending it) and its
    // places. False when the places could not be stored; the profile is saved all the same and the
    // places revision grows either way.
    bool saveSMB(const remotefs::SMBProfile& profile, const std::vector<remotefs::ServerPlace>& places);

    using RemoveDone = std::function<void(remotefs::KeychainResult<remotefs::RemoveOutcome>)>;
    using DeleteDone = std::function<void(remotefs::KeychainResult<void>)>;
    // Inside the profile gate: releases the profile's saved password and clears its account and
    // save flag. A failed release changes nothing and is passed on. `done` runs on the main thread.
    void removeSavedPassword(const filekitcore::Uuid& profile, RemoveDone done);
    // Inside the profile gate: releases the profile's passwords, then removes the profile and its
    // places. A failed release of its account changes nothing and is passed on.
    void deleteSMB(const filekitcore::Uuid& profile, DeleteDone done);
    // Records the account under which a password was just saved for the profile, when the account
    // names the profile's server (host without case), user (exactly) and port (445 when none).
    bool noteSavedPassword(const filekitcore::Uuid& profile, const remotefs::KeychainAccount& account);

    // Loads the profiles and recents afresh and bumps the places revision.
    void reload();
    // Reads the host suggestions off the main thread and publishes them; `done` runs afterwards.
    void loadKnownHosts(std::function<void()> done = {});

private:
    ServerCatalog(platform::UserDefaults& defaults, std::unique_ptr<platform::UserDefaults> owned, Services services,
                  std::shared_ptr<remotefs::SavedPasswords> passwords, filekitcore::MainQueue& mainQueue, OffMain offMain);

    void setSMBProfiles(std::vector<remotefs::SMBProfile> profiles);
    void setKnownHosts(std::vector<remotefs::KnownHostSuggestion> hosts);
    // Replaces the first stored element with the profile's id; appends only when asked.
    std::vector<remotefs::SMBProfile> storeReplacing(const remotefs::SMBProfile& profile, bool appendWhenMissing);
    // Runs the body inside the profile gate when there are saved passwords, else directly.
    void gated(std::function<void(std::function<void()> leave)> body);
    void adoptOwners();

    std::unique_ptr<platform::UserDefaults> ownedDefaults_;
    platform::UserDefaults& defaults_;
    remotefs::SMBProfileStore profileStore_;
    remotefs::ServerPlaceStore placeStore_;
    remotefs::RecentServerAddresses recentStore_;
    std::shared_ptr<remotefs::SavedPasswords> passwords_;
    Services services_;
    filekitcore::MainQueue& mainQueue_;
    OffMain offMain_;

    std::vector<remotefs::SMBProfile> smbProfiles_;
    std::vector<remotefs::RecentServerAddress> recents_;
    std::vector<remotefs::KnownHostSuggestion> knownHosts_;
    std::int64_t placesRevision_ = 0;
    filekitcore::Observable<Change> changed_;
};

}  // namespace zorvik::appshell
