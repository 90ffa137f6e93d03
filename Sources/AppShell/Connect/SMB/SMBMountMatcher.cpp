#include "AppShell/Connect/SMB/SMBMountMatcher.h"

#include "AppShell/Connect/SMB/ResolutionMemo.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>

namespace zorvik::appshell {

std::shared_ptr<SMBMountMatcher> SMBMountMatcher::make(Inputs inputs, filekitcore::MainQueue& mainQueue,
                                                       filekitcore::WorkerPool& workers) {
    return std::shared_ptr<SMBMountMatcher>(new SMBMountMatcher(std::move(inputs), mainQueue, workers));
}

SMBMountMatcher::SMBMountMatcher(Inputs inputs, filekitcore::MainQueue& mainQueue, filekitcore::WorkerPool& workers)
    : inputs_(std::move(inputs)), mainQueue_(mainQueue), workers_(workers) {}

std::string SMBMountMatcher::cacheKey(const filekitcore::Uuid& profile, const std::string& mountHost) {
    return profile.upperText() + "|" + filekitcore::unicode::lowercased(mountHost);
}

std::optional<bool> SMBMountMatcher::cachedMatch(const filekitcore::Uuid& profile, const std::string& mountHost) const {
    const auto found = serverMatchCache_.find(cacheKey(profile, mountHost));
    if (found == serverMatchCache_.end()) return std::nullopt;
    return found->second;
}

std::optional<netshares::MountedShare> SMBMountMatcher::smbOwner(const std::string& path) const {
    if (!inputs_.mounts) return std::nullopt;
    std::optional<netshares::MountedShare> owner;
    for (const auto& mount : inputs_.mounts()) {
        const auto& point = mount.mountPoint;
        if (point.empty() || point == "/") continue;
        const bool below = path == point || (path.size() > point.size() && path.starts_with(point) && path[point.size()] == '/');
        if (below && (!owner || point.size() > owner->mountPoint.size())) owner = mount;
    }
    return owner;
}

std::vector<remotefs::SMBProfile> SMBMountMatcher::candidates(const netshares::MountedShare& mount) const {
    std::vector<remotefs::SMBProfile> found;
    if (!inputs_.profiles) return found;
    const auto account = netshares::SMBAccountName::normalized(mount.user);
    for (auto& profile : inputs_.profiles()) {
        if (netshares::SMBAccountName::normalized(profile.user) == account) found.push_back(std::move(profile));
    }
    return found;
}

std::optional<remotefs::SMBProfile> SMBMountMatcher::smbProfile(const netshares::MountedShare& mount) const {
    const auto candidates = this->candidates(mount);
    if (inputs_.mountProfile) {
        if (const auto id = inputs_.mountProfile(mount.mountPoint)) {
            const auto tab = std::find_if(candidates.begin(), candidates.end(), [&](const auto& p) { return p.id == *id; });
            if (tab != candidates.end()) return *tab;
        }
    }
    const auto host = filekitcore::unicode::lowercased(mount.host);
    for (const auto& profile : candidates) {
        if (filekitcore::unicode::lowercased(profile.host) == host) return profile;
    }
    for (const auto& profile : candidates) {
        if (cachedMatch(profile.id, mount.host) == true) return profile;
    }
    return std::nullopt;
}

void SMBMountMatcher::warmServerMatch(const netshares::MountedShare& mount) {
    const auto candidates = this->candidates(mount);
    if (candidates.empty()) return;
    if (std::any_of(candidates.begin(), candidates.end(), [&](const auto& p) { return cachedMatch(p.id, mount.host).has_value(); }))
        return;
    if (!warming_.insert(mount.mountPoint).second) return;
    resolveSMBProfile(mount, [weak = weak_from_this(), point = mount.mountPoint](const std::optional<remotefs::SMBProfile>&) {
        if (const auto self = weak.lock()) self->warming_.erase(point);
    });
}

void SMBMountMatcher::resolveSMBProfile(const netshares::MountedShare& mount, ProfileDone done) {
    if (auto instant = smbProfile(mount)) {
        done(std::move(instant));
        return;
    }
    std::vector<std::pair<filekitcore::Uuid, std::string>> pairs;
    for (const auto& profile : candidates(mount)) pairs.emplace_back(profile.id, profile.host);
    if (pairs.empty()) {
        done(std::nullopt);
        return;
    }
    workers_.submit([weak = weak_from_this(), &mainQueue = mainQueue_, resolver = inputs_.resolver, pairs, mountHost = mount.host,
                     done = std::move(done)]() mutable {
        ResolutionMemo memo(resolver);
        std::optional<filekitcore::Uuid> found;
        for (const auto& [id, host] : pairs) {
            if (netshares::ServerAddress::sameServer(host, mountHost, memo.resolver())) {
                found = id;
                break;
            }
        }
        mainQueue.post([weak, pairs = std::move(pairs), mountHost = std::move(mountHost), found, done = std::move(done)] {
            const auto self = weak.lock();
            if (!self) {
                done(std::nullopt);
                return;
            }
            const auto current = self->inputs_.profiles ? self->inputs_.profiles() : std::vector<remotefs::SMBProfile>{};
            for (const auto& profile : current) {
                const bool asked = std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) { return pair.first == profile.id; });
                if (asked) self->serverMatchCache_[cacheKey(profile.id, mountHost)] = found && *found == profile.id;
            }
            if (found) {
                const auto match = std::find_if(current.begin(), current.end(), [&](const auto& p) { return p.id == *found; });
                if (match != current.end()) {
                    done(*match);
                    return;
                }
            }
            done(std::nullopt);
        });
    });
}

}  // namespace zorvik::appshell
