// The connection window's profile and password operations and its questions: saving and deleting
// profiles, letting saved passwords go, whether a folder exists on a server, and the host aliases
// of the user's ssh configuration. Profile writes and password releases pass the one profile gate
// in arrival order; none of them touches a live connection.

#include "RemoteFS/Connections/Manager/ConnectionManager.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/Connections/FirstResult.h"

#include <algorithm>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::ConnectionState;
using filekitcore::ServerFolderCheck;
using filekitcore::Uuid;

// The caller hears the result later on the main thread, never inside its own call, even when the
// gate was free and nothing had to wait.
void ConnectionManager::gated(std::function<void(std::function<void()> leave)> body) {
    if (!passwords_) return body([] {});
    passwords_->gate().enter(guarded([this, body = std::move(body)]() mutable {
        // Leaving after the manager went still lets the next writer in.
        body([passwords = passwords_] { passwords->gate().leave(); });
    }));
}

void ConnectionManager::storeProfiles(std::vector<ConnectionProfile> profiles) {
    store_.save(profiles);
    setProfiles(std::move(profiles));
}

void ConnectionManager::saveProfile(const ConnectionProfile& profile, ErrorDone done) {
    gated([this, profile, done = std::move(done)](std::function<void()> leave) mutable {
        performSaveProfile(std::move(profile), [this, leave = std::move(leave), done = std::move(done)](auto result) {
            leave();
            later([done, result = std::move(result)] { done(result); });
        });
    });
}

void ConnectionManager::deleteProfile(const Uuid& id, ErrorDone done) {
    gated([this, id, done = std::move(done)](std::function<void()> leave) mutable {
        performDeleteProfile(id, [this, leave = std::move(leave), done = std::move(done)](auto result) {
            leave();
            later([done, result = std::move(result)] { done(result); });
        });
    });
}

void ConnectionManager::removeSavedPassword(const Uuid& id, RemoveDone done) {
    gated([this, id, done = std::move(done)](std::function<void()> leave) mutable {
        performRemoveSavedPassword(id, [this, leave = std::move(leave), done = std::move(done)](auto result) {
            leave();
            later([done, result = std::move(result)] { done(result); });
        });
    });
}

void ConnectionManager::performSaveProfile(ConnectionProfile profile, ErrorDone done) {
    if (auto issue = filekitcore::ServerPathMapRules::firstIssue(profile.pathMap)) {
        return later([done = std::move(done), issue = *issue] { done(std::unexpected(ProfilePathMapError(issue))); });
    }
    std::optional<KeychainAccount> previous;
    if (const auto* saved = this->profile(profile.id)) previous = saved->keychainAccount;

    auto store = guarded([this](ConnectionProfile p, ErrorDone finished) {
        auto list = profiles_;
        auto found = std::find_if(list.begin(), list.end(), [&](const auto& q) { return q.id == p.id; });
        if (found != list.end()) {
            *found = std::move(p);
        } else {
            list.push_back(std::move(p));
        }
        storeProfiles(std::move(list));
        finished({});
    });

    const auto owner = PasswordOwner::profile(profile.id);
    if (!profile.savesPassword) {
        const auto account = profile.keychainAccount ? profile.keychainAccount : previous;
        if (!account || !passwords_) {
            profile.keychainAccount.reset();
            store(std::move(profile), std::move(done));
            return;
        }
        passwords_->release(*account, owner,
                            [profile = std::move(profile), store, done = std::move(done)](
                                KeychainResult<RemoveOutcome> released) mutable {
                                if (!released) return done(std::unexpected(KeychainOperationError(released.error())));
                                profile.keychainAccount.reset();
                                store(std::move(profile), std::move(done));
                            });
        return;
    }
    if (!profile.keychainAccount) profile.keychainAccount = previous;
    if (profile.keychainAccount && passwords_) passwords_->noteOwner(owner, *profile.keychainAccount);
    store(std::move(profile), std::move(done));
}

void ConnectionManager::performDeleteProfile(const Uuid& id, ErrorDone done) {
    const auto* saved = profile(id);
    if (!saved) return later([done = std::move(done)] { done({}); });
    auto remove = guarded([this, id](ErrorDone finished) {
        auto list = profiles_;
        std::erase_if(list, [&](const auto& p) { return p.id == id; });
        storeProfiles(std::move(list));
        finished({});
    });
    if (!passwords_) return remove(std::move(done));
    const auto owner = PasswordOwner::profile(id);
    auto releaseRest = [passwords = passwords_, owner, remove](ErrorDone finished) mutable {
        passwords->releaseAll(owner, [remove, finished = std::move(finished)]() mutable { remove(std::move(finished)); });
    };
    if (!saved->keychainAccount) return releaseRest(std::move(done));
    passwords_->release(*saved->keychainAccount, owner,
                        [releaseRest, done = std::move(done)](KeychainResult<RemoveOutcome> released) mutable {
                            if (!released) return done(std::unexpected(KeychainOperationError(released.error())));
                            releaseRest(std::move(done));
                        });
}

void ConnectionManager::performRemoveSavedPassword(const Uuid& id, RemoveDone done) {
    const auto* saved = profile(id);
    if (!saved || !saved->keychainAccount || !passwords_) {
        return later([done = std::move(done)] { done(RemoveOutcome::nothingThere); });
    }
    passwords_->release(*saved->keychainAccount, PasswordOwner::profile(id),
                        guarded([this, id, done = std::move(done)](KeychainResult<RemoveOutcome> released) mutable {
                            if (!released) return done(std::unexpected(KeychainOperationError(released.error())));
                            auto list = profiles_;
                            auto found =
                                std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.id == id; });
                            if (found != list.end()) found->keychainAccount.reset();
                            storeProfiles(std::move(list));
                            done(*released);
                        }));
}

void ConnectionManager::removeSavedPasswordForAddress(const QuickConnectAddress& address, RemoveDone done) {
    auto context = life_.child();
    resolve(ConnectRequest::quick(address), true, context,
            [this, done = std::move(done)](ResolveResult resolved) mutable {
                if (!resolved) return done(std::unexpected(AnyError(resolved.error())));
                if (!passwords_) return done(RemoveOutcome::nothingThere);
                const KeychainAccount account{resolved->target.hostname, resolved->target.user, resolved->target.port,
                                              ServerKind::sftp};
                passwords_->remove(account, PasswordOwner::quickConnection(),
                                   [done = std::move(done)](KeychainResult<RemoveOutcome> removed) {
                                       if (!removed) return done(std::unexpected(KeychainOperationError(removed.error())));
                                       done(*removed);
                                   });
            });
}

void ConnectionManager::checkServerFolder(const std::string& path, const Uuid& profileID,
                                          std::function<void(ServerFolderCheck)> done) {
    std::shared_ptr<ConnectionRecord> found;
    for (const auto& id : order_) {
        const auto& r = records_.at(id);
        if (r->profileID == profileID && r->state.kind() == ConnectionState::Kind::connected) {
            found = r;
            break;
        }
    }
    if (!found) return later([done = std::move(done)] { done(ServerFolderCheck::unknown); });
    const filekitcore::FSPath folder(filekitcore::FSEndpoint::sftp(found->id), path);
    offMain(life_.child(), [this, fileSystem = found->fileSystem, folder,
                            done = std::move(done)]() mutable -> std::function<void()> {
        const auto answer = FirstResult::of(
            [fileSystem, folder] { return filekitcore::ServerFolderProbe::check(folder, *fileSystem); },
            serverFolderCheckLimit, clock_, ServerFolderCheck::unknown);
        return [done = std::move(done), answer] { done(answer); };
    });
}

void ConnectionManager::sshConfigHosts(std::function<void(SSHConfigHostList)> done) {
    if (!sshConfigPath_) return later([done = std::move(done)] { done(SSHConfigHostList{}); });
    offMain(life_.child(), [read = seams_.readSSHConfig, path = *sshConfigPath_,
                            done = std::move(done)]() mutable -> std::function<void()> {
        auto hosts = read(path);
        return [done = std::move(done), hosts = std::move(hosts)]() mutable { done(std::move(hosts)); };
    });
}

}  // namespace zorvik::remotefs
