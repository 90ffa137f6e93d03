#include "AppShell/Connect/SMB/SMBConnector.h"

#include "AppShell/Connect/SMB/ResolutionMemo.h"
#include "AppShell/Connect/SMB/ServerPlaceResolver.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Remote/NetShareLimits.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Log.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"
#include "RemoteFS/Passwords/SavedPasswords.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <fmt/format.h>

namespace zorvik::appshell {

namespace smbconnector_detail {

std::string lower(std::string_view text) { return filekitcore::unicode::lowercased(text); }

std::string shareKey(std::string_view share) { return lower(filekitcore::unicode::nfc(share)); }

bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace smbconnector_detail

// ---------------------------------------------------------------------------------------------
// Result text

std::string SMBConnectResult::text() const {
    struct Visitor {
        std::string operator()(const Ready& r) const {
            return fmt::format("ready({}, {}{}{})", r.mountPoint, r.path, r.note ? ", note" : "", r.freshLogin ? ", fresh" : "");
        }
        std::string operator()(const Failed& f) const { return "failed(" + f.error.text() + ")"; }
        std::string operator()(const WrongAccount& w) const { return "wrongAccount(" + w.actual + ")"; }
        std::string operator()(const NeedsShare&) const { return "needsShare"; }
        std::string operator()(const NeedsPassword&) const { return "needsPassword"; }
    };
    return std::visit(Visitor{}, value);
}

// ---------------------------------------------------------------------------------------------
// Names and planning (pure; may block in the resolver)

bool SMBConnector::isAddressLiteral(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;
    for (const char ch : host) {
        if (ch != '.' && (ch < '0' || ch > '9')) return false;
    }
    return true;
}

std::string SMBConnector::nameKey(const std::string& host) {
    std::string key = smbconnector_detail::lower(host);
    while (!key.empty() && key.back() == '.') key.pop_back();
    for (const std::string_view suffix : {"._smb._tcp.local", "._smb._tcp", ".local"}) {
        if (smbconnector_detail::endsWith(key, suffix)) {
            key.resize(key.size() - suffix.size());
            break;
        }
    }
    return key;
}

std::string SMBConnector::secondNameNote(const std::string& name, const std::string& other, const std::string& user,
                                         const std::string& via) {
    return fmt::format("{} ist schon als {} verbunden; {} über {}", name, other, user, via);
}

SMBConnector::Plan SMBConnector::plan(const std::vector<netshares::MountedShare>& mounts, const std::string& host,
                                      const std::string& share, const std::string& user, const netshares::HostResolver& resolver) {
    Memo memo(resolver);
    const auto resolve = memo.resolver();
    std::vector<const netshares::MountedShare*> sameServer;
    for (const auto& m : mounts) {
        if (netshares::ServerAddress::sameServer(host, m.host, resolve)) sameServer.push_back(&m);
    }
    const auto account = netshares::SMBAccountName::normalized(user);
    const auto wantedShare = smbconnector_detail::shareKey(share);
    for (const auto* m : sameServer) {
        if (smbconnector_detail::shareKey(m->share) == wantedShare && netshares::SMBAccountName::normalized(m->user) == account) return {Plan::Reuse{*m}};
    }
    const netshares::MountedShare* firstOther = nullptr;
    for (const auto* m : sameServer) {
        if (netshares::SMBAccountName::normalized(m->user) != account) {
            firstOther = m;
            break;
        }
    }
    if (!firstOther) return {Plan::Mount{host, std::nullopt, std::nullopt}};

    const std::string other = firstOther->user.value_or("");
    std::set<std::string> taken;
    for (const auto* m : sameServer) taken.insert(nameKey(m->host));

    std::vector<std::string> candidates;
    if (isAddressLiteral(host)) {
        candidates.push_back(host);
    } else {
        for (const auto& address : memo.lookup(host)) {  // a std::set: ascending text order
            if (address.find(':') == std::string::npos) {
                candidates.push_back(address);
                break;
            }
        }
        if (!smbconnector_detail::endsWith(smbconnector_detail::lower(host), ".local")) {
            std::string_view rest = host;
            std::string label;
            while (label.empty() && !rest.empty()) {
                const auto dot = rest.find('.');
                label = std::string(rest.substr(0, dot));
                rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
            }
            if (!label.empty()) {
                const std::string local = label + ".local";
                if (netshares::ServerAddress::sameServer(local, host, resolve)) candidates.push_back(local);
            }
        }
    }
    for (const auto& candidate : candidates) {
        if (!taken.contains(nameKey(candidate))) return {Plan::Mount{candidate, candidate, other}};
    }
    return {Plan::Blocked{other}};
}

bool SMBConnector::sessionMayBeShared(const std::vector<netshares::MountedShare>& mounts, const std::string& host,
                                      const std::string& user, const netshares::HostResolver& resolver) {
    Memo memo(resolver);
    const auto resolve = memo.resolver();
    const auto account = netshares::SMBAccountName::normalized(user);
    for (const auto& m : mounts) {
        if (netshares::SMBAccountName::normalized(m.user) == account && netshares::ServerAddress::sameServer(host, m.host, resolve))
            return true;
    }
    return false;
}

bool SMBConnector::systemIsWritable(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

void SMBConnector::systemLog(const std::string& line) {
    static const platform::Log log("quintaris.zorvik.appshell", "smb");
    log.info("{}", platform::Private(line));
}

// ---------------------------------------------------------------------------------------------
// The connector

struct SMBConnector::Request {
    remotefs::SMBProfile profile;
    remotefs::ServerPlace place;
    bool interactive = false;
    Password provided;
    bool quickConnection = false;
    std::stop_token cancel;
    Done done;
    std::vector<netshares::MountedShare> mounts;  // as read before planning
    std::optional<std::string> note;
    bool sharedSession = false;
};

std::shared_ptr<SMBConnector> SMBConnector::make(Collaborators collaborators, filekitcore::MainQueue& mainQueue) {
    return std::shared_ptr<SMBConnector>(new SMBConnector(std::move(collaborators), mainQueue));
}

SMBConnector::SMBConnector(Collaborators collaborators, filekitcore::MainQueue& mainQueue)
    : c_(std::move(collaborators)), mainQueue_(mainQueue), workers_(std::make_unique<filekitcore::WorkerPool>("smb-connect", 8)) {
    if (!c_.log) c_.log = [](const std::string&) {};
}

SMBConnector::~SMBConnector() = default;

void SMBConnector::post(std::function<void()> fn) { mainQueue_.post(std::move(fn)); }

template <class T>
void SMBConnector::offMain(std::function<T()> work, std::function<void(SMBConnector&, T)> then) {
    // The worker never holds the connector itself: it is released on the main thread only.
    workers_->submit([weak = weak_from_this(), &mainQueue = mainQueue_, work = std::move(work), then = std::move(then)]() mutable {
        T value = work();
        mainQueue.post([weak, value = std::move(value), then = std::move(then)]() mutable {
            if (const auto self = weak.lock()) then(*self, std::move(value));
        });
    });
}

bool SMBConnector::cancelled(const Request& request) const { return quitting_ || request.cancel.stop_requested(); }

void SMBConnector::answer(const std::shared_ptr<Request>& request, SMBConnectResult result) {
    if (request->done) request->done(std::move(result));
}

void SMBConnector::connect(const remotefs::SMBProfile& profile, const std::optional<remotefs::ServerPlace>& place, bool interactive,
                           Password password, bool quickConnection, std::stop_token cancel, Done done) {
    if (!place || !place->share() || place->share()->empty()) {
        post([done = std::move(done)] { done({SMBConnectResult::NeedsShare{}}); });
        return;
    }
    if (quitting_) {
        post([done = std::move(done)] { done({SMBConnectResult::Failed{netshares::NetShareError::cancelled()}}); });
        return;
    }
    auto request = std::make_shared<Request>(Request{profile, *place, interactive, std::move(password), quickConnection,
                                                     std::move(cancel), std::move(done), {}, std::nullopt, false});
    request->mounts = c_.table ? c_.table->smbMounts() : std::vector<netshares::MountedShare>{};
    offMain<Plan>(
        [mounts = request->mounts, host = profile.host, share = *place->share(), user = profile.user, resolver = c_.resolver] {
            return plan(mounts, host, share, user, resolver);
        },
        [request](SMBConnector& self, Plan decided) { self.planned(request, request->mounts, std::move(decided)); });
}

void SMBConnector::planned(std::shared_ptr<Request> request, std::vector<netshares::MountedShare> mounts, Plan decided) {
    if (const auto* reuse = std::get_if<Plan::Reuse>(&decided.value)) {
        c_.log("smb reuse mount point " + reuse->mount.mountPoint);
        ready(request, reuse->mount.mountPoint, false, {});
        return;
    }
    if (const auto* blocked = std::get_if<Plan::Blocked>(&decided.value)) {
        c_.log("smb no free server name for " + request->profile.host);
        answer(request, {SMBConnectResult::WrongAccount{blocked->actual}});
        return;
    }
    const auto& target = std::get<Plan::Mount>(decided.value);
    if (target.via && target.other) {
        request->note = secondNameNote(request->profile.name, *target.other, request->profile.user, *target.via);
    }
    offMain<bool>(
        [mounts = std::move(mounts), host = target.host, user = request->profile.user, resolver = c_.resolver] {
            return sessionMayBeShared(mounts, host, user, resolver);
        },
        [request, host = target.host](SMBConnector& self, bool shared) {
            request->sharedSession = shared;
            self.resolvePassword(request, [weak = self.weak_from_this(), request, host](Password password) {
                const auto self = weak.lock();
                if (!self) return;
                if (!password && !request->profile.user.empty()) {
                    self->answer(request, {SMBConnectResult::NeedsPassword{}});
                    return;
                }
                self->mount(request, host, std::move(password));
            });
        });
}

void SMBConnector::resolvePassword(const std::shared_ptr<Request>& request, std::function<void(Password)> then) {
    if (request->provided) {
        then(request->provided);
        return;
    }
    const auto& profile = request->profile;
    const int port = profile.port.value_or(filekitcore::NetShareLimits::standard().defaultSMBPort);
    remotefs::KeychainAccount account{profile.host, profile.user, port, remotefs::ServerKind::smb};
    bool lookup = profile.savesPassword || profile.keychainAccount.has_value();
    if (!lookup && request->quickConnection && c_.passwords) {
        lookup = c_.passwords->owners().owners(account).contains(remotefs::PasswordOwner::quickConnection());
    }
    if (!lookup || !c_.passwords) {
        then(nullptr);
        return;
    }
    if (const auto& stored = profile.keychainAccount) {
        if (smbconnector_detail::lower(stored->server) != smbconnector_detail::lower(profile.host) || stored->user != profile.user || stored->port != port) {
            then(nullptr);
            return;
        }
        account = *stored;
    }
    c_.passwords->password(account, request->interactive, [weak = weak_from_this(), then = std::move(then)](remotefs::StoredSecret found) {
        const auto self = weak.lock();
        if (!self) return;
        if (!found) self->c_.log("smb keychain read gave no password");
        then(std::move(found));
    });
}

void SMBConnector::mount(std::shared_ptr<Request> request, std::string host, Password password) {
    if (cancelled(*request)) {
        answer(request, {SMBConnectResult::Failed{netshares::NetShareError::cancelled()}});
        return;
    }
    netshares::SMBMountRequest mountRequest{host, *request->place.share(), request->profile.user,
                                            request->profile.port ? std::optional<std::int64_t>(*request->profile.port) : std::nullopt,
                                            std::move(password)};
    ++mountsInFlight_;
    c_.log("smb mount start host " + host + " share " + mountRequest.share + " user " + request->profile.user);
    using Outcome = std::expected<netshares::MountedShare, netshares::NetShareError>;
    offMain<Outcome>(
        [mounter = c_.mounter, mountRequest = std::move(mountRequest), stop = request->cancel]() -> Outcome {
            if (!mounter) return std::unexpected(netshares::NetShareError::other(ENOTSUP));
            return mounter->mount(mountRequest, stop);
        },
        [request, host](SMBConnector& self, Outcome outcome) { self.mounted(request, host, std::move(outcome)); });
}

void SMBConnector::mounted(std::shared_ptr<Request> request, std::string host,
                           std::expected<netshares::MountedShare, netshares::NetShareError> result) {
    const auto settle = [this, &request](SMBConnectResult outcome) {
        mountEnded();
        answer(request, std::move(outcome));
    };
    const SMBConnectResult cancelledResult{SMBConnectResult::Failed{netshares::NetShareError::cancelled()}};
    if (result) {
        const auto mounts = c_.table ? c_.table->smbMounts() : std::vector<netshares::MountedShare>{};
        const auto listed =
            std::find_if(mounts.begin(), mounts.end(), [&](const auto& m) { return m.mountPoint == result->mountPoint; });
        if (listed == mounts.end()) {
            if (cancelled(*request)) return settle(cancelledResult);
            c_.log("smb mount missing in table");
            return settle({SMBConnectResult::Failed{netshares::NetShareError::other(ENOENT)}});
        }
        const auto& user = request->profile.user;
        if (!user.empty() && netshares::SMBAccountName::normalized(listed->user) != netshares::SMBAccountName::normalized(user)) {
            if (cancelled(*request)) return settle(cancelledResult);
            c_.log("smb mounted with another account");
            return settle({SMBConnectResult::WrongAccount{listed->user.value_or("")}});
        }
        if (c_.registry) c_.registry->record(*listed);
        if (cancelled(*request)) {
            c_.log("smb mount finished after cancel, recorded but not used");
            return settle(cancelledResult);
        }
        ready(request, listed->mountPoint, !request->sharedSession, [this] { mountEnded(); });
        return;
    }
    const auto error = result.error();
    if (error.kind == netshares::NetShareError::Kind::cancelled || quitting_) return settle(cancelledResult);
    const auto mounts = c_.table ? c_.table->smbMounts() : std::vector<netshares::MountedShare>{};
    offMain<Plan>(
        [mounts, host, share = *request->place.share(), user = request->profile.user, resolver = c_.resolver] {
            return plan(mounts, host, share, user, resolver);
        },
        [request, error](SMBConnector& self, Plan again) {
            if (const auto* reuse = std::get_if<Plan::Reuse>(&again.value)) {
                self.ready(request, reuse->mount.mountPoint, false, [&self] { self.mountEnded(); });
                return;
            }
            self.c_.log("smb mount failed");
            self.mountEnded();
            self.answer(request, {SMBConnectResult::Failed{error}});
        });
}

void SMBConnector::ready(std::shared_ptr<Request> request, std::string mountPoint, bool freshLogin, std::function<void()> settled) {
    offMain<std::string>([mountPoint, place = request->place] { return ServerPlaceResolver::path(mountPoint, place); },
                         [request, mountPoint, freshLogin, settled = std::move(settled)](SMBConnector& self, std::string folder) {
                             if (settled) settled();
                             self.answer(request, {SMBConnectResult::Ready{mountPoint, std::move(folder), request->note, freshLogin}});
                         });
}

void SMBConnector::existingMount(const remotefs::SMBProfile& profile, const remotefs::ServerPlace& place, ExistingDone done) {
    if (!place.share() || place.share()->empty()) {
        post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    auto mounts = c_.table ? c_.table->smbMounts() : std::vector<netshares::MountedShare>{};
    using Found = std::optional<std::pair<std::string, std::string>>;
    offMain<Found>(
        [mounts = std::move(mounts), host = profile.host, share = *place.share(), user = profile.user, resolver = c_.resolver,
         place]() -> Found {
            const auto decided = plan(mounts, host, share, user, resolver);
            const auto* reuse = std::get_if<Plan::Reuse>(&decided.value);
            if (!reuse) return std::nullopt;
            return std::pair{reuse->mount.mountPoint, ServerPlaceResolver::path(reuse->mount.mountPoint, place)};
        },
        [done = std::move(done)](SMBConnector&, Found found) { done(std::move(found)); });
}

void SMBConnector::cancelForQuit() {
    quitting_ = true;
    if (c_.mounter) c_.mounter->cancel();
}

void SMBConnector::awaitMountsSettled(std::function<void()> done) {
    if (mountsInFlight_ < 1) {
        done();
        return;
    }
    mountsSettledWaiters_.push_back(std::move(done));
}

void SMBConnector::mountEnded() {
    if (mountsInFlight_ > 0) --mountsInFlight_;
    if (mountsInFlight_ != 0) return;
    auto waiters = std::move(mountsSettledWaiters_);
    mountsSettledWaiters_.clear();
    for (auto& waiter : waiters) waiter();
}

}  // namespace zorvik::appshell
