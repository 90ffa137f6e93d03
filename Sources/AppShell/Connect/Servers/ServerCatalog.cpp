#include "AppShell/Connect/Servers/ServerCatalog.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Text/ASCIICase.h"
#include "NetShares/GioMountTable.h"
#include "NetShares/ServiceBrowsing.h"
#include "NetShares/ShareListing.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Passwords/PasswordStore.h"

#include <algorithm>

namespace zorvik::appshell {

using remotefs::KeychainAccount;
using remotefs::PasswordOwner;
using remotefs::RemoveOutcome;
using remotefs::SMBProfile;

namespace server_catalog_detail {

class InertBrowser final : public netshares::ServiceBrowsing {
public:
    void start(const std::vector<std::string>&, OnChange, OnIssue) override {}
    void stop() override {}
};

class InertLister final : public netshares::ShareListing {
public:
    std::optional<std::vector<std::string>> shares(const std::string&, const std::string&) override { return std::nullopt; }
};

}  // namespace server_catalog_detail

ServerCatalog::ServerCatalog(platform::UserDefaults& defaults, std::unique_ptr<platform::UserDefaults> owned,
                             Services services, std::shared_ptr<remotefs::SavedPasswords> passwords,
                             filekitcore::MainQueue& mainQueue, OffMain offMain)
    : ownedDefaults_(std::move(owned)),
      defaults_(defaults),
      profileStore_(defaults, std::string(remotefs::SMBProfileStore::defaultKey)),
      placeStore_(defaults, std::string(remotefs::ServerPlaceStore::defaultKey)),
      recentStore_(defaults, std::string(remotefs::RecentServerAddresses::defaultKey)),
      passwords_(std::move(passwords)),
      services_(std::move(services)),
      mainQueue_(mainQueue),
      offMain_(std::move(offMain)) {
    if (!services_.browser) services_.browser = std::make_shared<server_catalog_detail::InertBrowser>();
    if (!services_.shareLister) services_.shareLister = std::make_shared<server_catalog_detail::InertLister>();
    if (!services_.mounts) services_.mounts = [] { return std::vector<netshares::MountedShare>{}; };
    if (!services_.resolver) services_.resolver = [](const std::string&) { return std::set<std::string>{}; };
    if (!services_.knownHosts) services_.knownHosts = [] { return std::vector<remotefs::KnownHostSuggestion>{}; };
    if (!offMain_) offMain_ = [](std::function<void()> job) { filekitcore::WorkerPool::general().submit(std::move(job)); };
}

ServerCatalog::~ServerCatalog() = default;

std::shared_ptr<ServerCatalog> ServerCatalog::make(platform::UserDefaults& defaults, Services services,
                                                   std::shared_ptr<remotefs::SavedPasswords> passwords,
                                                   filekitcore::MainQueue& mainQueue, OffMain offMain) {
    std::shared_ptr<ServerCatalog> catalog(
        new ServerCatalog(defaults, nullptr, std::move(services), std::move(passwords), mainQueue, std::move(offMain)));
    catalog->reload();
    catalog->adoptOwners();
    return catalog;
}

std::shared_ptr<ServerCatalog> ServerCatalog::detached(filekitcore::MainQueue& mainQueue) {
    auto owned = std::make_unique<platform::UserDefaults>(platform::UserDefaults::inMemory());
    auto& defaults = *owned;
    std::shared_ptr<ServerCatalog> catalog(
        new ServerCatalog(defaults, std::move(owned), Services{}, nullptr, mainQueue, {}));
    catalog->reload();
    return catalog;
}

ServerCatalog::Services ServerCatalog::systemServices(filekitcore::MainQueue& mainQueue,
                                                      std::shared_ptr<remotefs::PasswordStore> store,
                                                      const std::filesystem::path& identityHome) {
    Services services;
    services.browser = std::make_shared<netshares::AvahiServiceBrowser>(mainQueue);
    const int smbPort = filekitcore::NetShareLimits::active().defaultSMBPort;
    services.shareLister = std::make_shared<netshares::SmbclientShareLister>(
        [store, smbPort](const std::string& host, const std::string& user) -> std::shared_ptr<const filekitcore::SecretBytes> {
            if (!store || user.empty()) return nullptr;
            auto found = store->password(KeychainAccount{host, user, smbPort, remotefs::ServerKind::smb}, false);
            return found ? *found : nullptr;
        });
    services.mounts = [] { return netshares::GioMountTable().smbMounts(); };
    services.resolver = &netshares::ServerAddress::systemResolver;
    services.knownHosts = knownHosts(identityHome);
    return services;
}

ServerCatalog::KnownHostsSource ServerCatalog::knownHosts(const std::filesystem::path& home) {
    const auto folder = home / ".ssh";
    return [config = (folder / "config").string(), knownHostsFile = (folder / "known_hosts").string()] {
        return remotefs::KnownHostsSuggestions().suggestions(config, knownHostsFile);
    };
}

std::optional<SMBProfile> ServerCatalog::smbProfile(const filekitcore::Uuid& id) const {
    auto found = std::ranges::find(smbProfiles_, id, &SMBProfile::id);
    if (found == smbProfiles_.end()) return std::nullopt;
    return *found;
}

void ServerCatalog::setSMBProfiles(std::vector<SMBProfile> profiles) {
    if (profiles == smbProfiles_) return;
    smbProfiles_ = std::move(profiles);
    changed_.notify(Change::smbProfiles);
}

void ServerCatalog::setRecents(std::vector<remotefs::RecentServerAddress> recents) {
    if (recents == recents_) return;
    recents_ = std::move(recents);
    changed_.notify(Change::recents);
}

void ServerCatalog::setKnownHosts(std::vector<remotefs::KnownHostSuggestion> hosts) {
    if (hosts == knownHosts_) return;
    knownHosts_ = std::move(hosts);
    changed_.notify(Change::knownHosts);
}

void ServerCatalog::bumpPlacesRevision() {
    ++placesRevision_;
    changed_.notify(Change::placesRevision);
}

std::vector<SMBProfile> ServerCatalog::storeReplacing(const SMBProfile& profile, bool appendWhenMissing) {
    auto stored = profileStore_.loadChecked().profiles;
    auto found = std::ranges::find(stored, profile.id, &SMBProfile::id);
    if (found != stored.end()) {
        *found = profile;
    } else if (appendWhenMissing) {
        stored.push_back(profile);
    }
    profileStore_.save(stored);
    return stored;
}

bool ServerCatalog::saveSMB(const SMBProfile& profile, const std::vector<remotefs::ServerPlace>& places) {
    if (profile.keychainAccount && passwords_) {
        passwords_->owners().adoptProfiles({{profile.id, *profile.keychainAccount}});
    }
    auto stored = storeReplacing(profile, true);
    const bool placesStored = placeStore_.setPlaces(places, profile.id);
    setSMBProfiles(std::move(stored));
    bumpPlacesRevision();
    return placesStored;
}

void ServerCatalog::gated(std::function<void(std::function<void()> leave)> body) {
    if (passwords_) {
        passwords_->serialized(std::move(body));
    } else {
        body([] {});
    }
}

void ServerCatalog::removeSavedPassword(const filekitcore::Uuid& id, RemoveDone done) {
    std::weak_ptr<ServerCatalog> weak = weak_from_this();
    gated([weak, id, done = std::move(done)](std::function<void()> leave) {
        auto self = weak.lock();
        if (!self) {
            leave();
            done(RemoveOutcome::nothingThere);
            return;
        }
        auto profile = self->smbProfile(id);
        if (!profile || !profile->keychainAccount) {
            leave();
            done(RemoveOutcome::nothingThere);
            return;
        }
        auto clear = [weak](const SMBProfile& before) {
            auto self = weak.lock();
            if (!self) return;
            SMBProfile changed = before;
            changed.keychainAccount.reset();
            changed.savesPassword = false;
            self->setSMBProfiles(self->storeReplacing(changed, false));
        };
        if (!self->passwords_) {
            clear(*profile);
            leave();
            done(RemoveOutcome::nothingThere);
            return;
        }
        self->passwords_->release(*profile->keychainAccount, PasswordOwner::profile(id),
                                  [profile = *profile, clear, leave, done](remotefs::KeychainResult<RemoveOutcome> outcome) {
                                      if (outcome) clear(profile);
                                      leave();
                                      done(std::move(outcome));
                                  });
    });
}

void ServerCatalog::deleteSMB(const filekitcore::Uuid& id, DeleteDone done) {
    std::weak_ptr<ServerCatalog> weak = weak_from_this();
    gated([weak, id, done = std::move(done)](std::function<void()> leave) {
        auto self = weak.lock();
        if (!self || !self->smbProfile(id)) {
            leave();
            done({});
            return;
        }
        auto removeProfile = [weak, id, leave, done] {
            if (auto self = weak.lock()) {
                auto stored = self->profileStore_.loadChecked().profiles;
                std::erase_if(stored, [&](const SMBProfile& p) { return p.id == id; });
                self->profileStore_.save(stored);
                (void)self->placeStore_.removeAll(id);
                self->setSMBProfiles(self->profileStore_.loadChecked().profiles);
                self->bumpPlacesRevision();
            }
            leave();
            done({});
        };
        if (!self->passwords_) {
            removeProfile();
            return;
        }
        auto passwords = self->passwords_;
        const auto owner = PasswordOwner::profile(id);
        auto releaseRest = [passwords, owner, removeProfile] { passwords->releaseAll(owner, removeProfile); };
        const auto account = self->smbProfile(id)->keychainAccount;
        if (!account) {
            releaseRest();
            return;
        }
        passwords->release(*account, owner, [releaseRest, leave, done](remotefs::KeychainResult<RemoveOutcome> outcome) {
            if (!outcome) {
                leave();
                done(std::unexpected(outcome.error()));
                return;
            }
            releaseRest();
        });
    });
}

bool ServerCatalog::noteSavedPassword(const filekitcore::Uuid& id, const KeychainAccount& account) {
    auto profile = smbProfile(id);
    if (!profile) return false;
    const int port = profile->port.value_or(filekitcore::NetShareLimits::standard().defaultSMBPort);
    if (filekitcore::lowercasedASCII(account.server) != filekitcore::lowercasedASCII(profile->host) || account.user != profile->user || account.port != port) {
        return false;
    }
    profile->keychainAccount = account;
    profile->savesPassword = true;
    setSMBProfiles(storeReplacing(*profile, false));
    return true;
}

void ServerCatalog::reload() {
    setSMBProfiles(profileStore_.loadChecked().profiles);
    setRecents(recentStore_.list());
    bumpPlacesRevision();
}

void ServerCatalog::adoptOwners() {
    if (!passwords_) return;
    auto loaded = profileStore_.loadChecked();
    std::vector<std::pair<filekitcore::Uuid, std::optional<KeychainAccount>>> pairs;
    pairs.reserve(loaded.profiles.size());
    for (const auto& profile : loaded.profiles) pairs.emplace_back(profile.id, profile.keychainAccount);
    passwords_->owners().adoptAtStart(pairs, remotefs::ServerKind::smb, loaded.complete);
}

void ServerCatalog::loadKnownHosts(std::function<void()> done) {
    std::weak_ptr<ServerCatalog> weak = weak_from_this();
    offMain_([weak, source = services_.knownHosts, &queue = mainQueue_, done = std::move(done)]() mutable {
        auto hosts = source();
        queue.post([weak, hosts = std::move(hosts), done = std::move(done)]() mutable {
            if (auto self = weak.lock()) self->setKnownHosts(std::move(hosts));
            if (done) done();
        });
    });
}

}  // namespace zorvik::appshell
