#include "Terminal/Probe/TerminalTargetProbe.h"

#include "Platform/FileSystemTypes.h"
#include "VolumeTopology/MountInfo.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <unordered_set>

namespace zorvik::terminal::TerminalTargetProbe {

using filekitcore::FSPath;

namespace {

constexpr std::string_view gvfsType = "fuse.gvfsd-fuse";

// The running share probes of the process, by share.
struct NetworkProbeGate {
    std::mutex lock;
    std::unordered_set<std::string> active;
};

NetworkProbeGate& inFlight() {
    // Never destroyed: an abandoned probe thread may still leave the gate while the process ends.
    static auto* gate = new NetworkProbeGate;
    return *gate;
}

std::atomic<std::size_t> liveThreads{0};

// One share probe, shared by the waiting caller and the probe thread. An answer of none (nothing
// there) differs from no answer yet.
struct NetworkProbeBox {
    std::mutex lock;
    std::optional<std::optional<TargetKind>> answer;
    std::stop_source answered;
};

// Whether `components` lie at or below the root `mount` (byte comparison).
bool holds(const std::vector<std::string>& mount, std::span<const std::string> components) {
    if (mount.size() > components.size()) return false;
    for (std::size_t i = 0; i < mount.size(); ++i) {
        if (mount[i] != components[i]) return false;
    }
    return true;
}

const Mount* longest(std::span<const std::string> components, const std::vector<Mount>& mounts) {
    const Mount* best = nullptr;
    for (const Mount& m : mounts) {
        const auto& root = m.root.components();
        if (best && root.size() <= best->root.components().size()) continue;
        if (holds(root, components)) best = &m;
    }
    return best;
}

// The gate key of the SMB share `components` lie on, given the mount holding them; none when it
// is no SMB share.
std::optional<std::string> shareKey(const Mount& m, std::span<const std::string> components) {
    if (m.isLocal) return std::nullopt;
    if (platform::isSMBFileSystemType(m.fsTypeName)) return m.point;
    if (m.fsTypeName != gvfsType) return std::nullopt;
    const std::size_t depth = m.root.components().size();
    if (components.size() <= depth || !components[depth].starts_with(gvfsSharePrefix)) return std::nullopt;
    return (m.point == "/" ? std::string() : m.point) + "/" + components[depth];
}

// Whether the walk may stand at `components`: a local file system, or with shares allowed an SMB
// share (and the gvfs folder that holds the shares, on the way to one).
bool usable(std::span<const std::string> components, const std::vector<Mount>& mounts, bool allowingNetworkShares) {
    const Mount* m = longest(components, mounts);
    if (!m) return false;
    if (m->isLocal) return true;
    if (!allowingNetworkShares) return false;
    if (shareKey(*m, components)) return true;
    return m->fsTypeName == gvfsType && components.size() == m->root.components().size();
}

std::optional<std::string> linkText(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::vector<Mount> mounts(const std::vector<volumetopology::MountInfo>& infos) {
    std::vector<Mount> out;
    out.reserve(infos.size());
    for (const auto& info : infos) {
        const std::string point = info.mountPoint.posix();
        out.push_back(Mount{point, info.isLocal, info.fsTypeName, FSPath::local(point)});
    }
    return out;
}

std::vector<Mount> currentMounts() {
    // The table is read again only after the kernel reported a change of it (the mount table
    // file polls as changed once per change of its namespace), or after a switch of namespace.
    struct Cache {
        std::mutex lock;
        int fd = -1;
        ino_t namespaceInode = 0;
        bool valid = false;
        std::vector<Mount> mounts;
    };
    static auto* cache = new Cache;
    std::lock_guard lock(cache->lock);
    struct stat ns {};
    const ino_t inode = ::stat("/proc/self/ns/mnt", &ns) == 0 ? ns.st_ino : 0;
    if (cache->fd < 0 || inode != cache->namespaceInode) {
        if (cache->fd >= 0) ::close(cache->fd);
        cache->fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        cache->namespaceInode = inode;
        cache->valid = false;
    }
    bool changed = !cache->valid || cache->fd < 0 || inode == 0;
    if (!changed) {
        pollfd p{cache->fd, POLLPRI, 0};
        changed = ::poll(&p, 1, 0) != 0;
    }
    if (changed) {
        auto infos = volumetopology::MountInfo::allMounts();
        cache->valid = infos.has_value();
        cache->mounts = infos ? mounts(*infos) : std::vector<Mount>{};
    }
    return cache->mounts;
}

std::optional<Mount> longestMount(const FSPath& path, const std::vector<Mount>& mounts) {
    if (!path.isLocal() || !path.isAbsolute()) return std::nullopt;
    const Mount* m = longest(path.components(), mounts);
    if (!m) return std::nullopt;
    return *m;
}

std::optional<FSPath> locallyResolvedPath(const FSPath& path, const std::vector<Mount>& mounts,
                                          bool allowingNetworkShares) {
    if (!path.isLocal() || !path.isAbsolute()) return std::nullopt;
    std::vector<std::string> resolved;
    if (!usable(resolved, mounts, allowingNetworkShares)) return std::nullopt;

    std::string text;  // resolved as a path text; empty for the root
    // The first `verified` components of `resolved` passed the mount check and are no links; after
    // a link, `known` keeps them, so that a walk starting again at the root does not ask again.
    std::size_t verified = 0;
    std::vector<std::string> known;
    std::vector<std::string> pending = path.components();
    std::size_t next = 0;
    int hops = 0;
    while (next < pending.size()) {
        std::string& component = pending[next++];
        if (component == ".") continue;
        if (component == "..") {
            if (!resolved.empty()) {
                resolved.pop_back();
                text.resize(text.rfind('/'));
                verified = std::min(verified, resolved.size());
            }
            continue;
        }
        const std::size_t depth = resolved.size();
        const bool wasChecked = verified == depth && depth < known.size() && known[depth] == component;
        text += '/';
        text += component;
        resolved.push_back(std::move(component));
        if (wasChecked) {
            ++verified;
            continue;
        }
        const Mount* m = longest(resolved, mounts);
        if (!m) return std::nullopt;
        if (!m->isLocal) {
            if (!allowingNetworkShares) return std::nullopt;
            const bool gvfsRoot = m->fsTypeName == gvfsType && resolved.size() == m->root.components().size();
            if (!shareKey(*m, resolved) && !gvfsRoot) return std::nullopt;
        }
        struct stat st {};
        const bool isLink = ::lstat(text.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        const auto destination = isLink ? linkText(text) : std::nullopt;
        if (!destination) {
            if (verified == depth) ++verified;
            continue;
        }
        // The link's folder, then its destination: an absolute destination starts at the root.
        const FSPath target = FSPath::local(*destination);
        std::vector<std::string> hop;
        if (!target.isAbsolute()) hop.assign(resolved.begin(), resolved.end() - 1);
        hop.insert(hop.end(), target.components().begin(), target.components().end());
        if (hops >= maxLinkHops) return std::nullopt;
        hop.insert(hop.end(), std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(next)),
                   std::make_move_iterator(pending.end()));
        known.assign(std::make_move_iterator(resolved.begin()),
                     std::make_move_iterator(resolved.begin() + static_cast<std::ptrdiff_t>(verified)));
        pending = std::move(hop);
        next = 0;
        resolved.clear();
        text.clear();
        verified = 0;
        if (!usable(resolved, mounts, allowingNetworkShares)) return std::nullopt;
        ++hops;
    }
    return FSPath::local(std::move(resolved), true);
}

std::optional<TargetKind> diskExistence(const FSPath& path) {
    const auto text = path.localPOSIX();
    if (!text) return std::nullopt;
    struct stat st {};
    if (::stat(text->c_str(), &st) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode) ? TargetKind::directory : TargetKind::other;
}

std::optional<TargetKind> probe(const FSPath& path, const std::vector<Mount>& mounts, filekitcore::ClockDuration deadline,
                                const Existence& existence, filekitcore::Clock& clock) {
    if (!path.isLocal()) return TargetKind::unreachable;
    const Mount* m = path.isAbsolute() ? longest(path.components(), mounts) : nullptr;
    const auto key = m ? shareKey(*m, path.components()) : std::nullopt;
    if (!key) {
        const auto resolved = locallyResolvedPath(path, mounts, false);
        return resolved ? existence(*resolved) : TargetKind::unreachable;
    }

    NetworkProbeGate& gate = inFlight();
    {
        std::lock_guard lock(gate.lock);
        // A probe of this share still runs: its server may hang, so no second thread joins it.
        if (!gate.active.insert(*key).second) return TargetKind::unreachable;
    }
    auto box = std::make_shared<NetworkProbeBox>();
    const std::stop_token answered = box->answered.get_token();
    liveThreads.fetch_add(1);
    try {
        std::thread([box, share = *key, path, mounts, existence] {
            ::pthread_setname_np(::pthread_self(), "terminal-probe");
            const auto resolved = locallyResolvedPath(path, mounts, true);
            const std::optional<TargetKind> answer = resolved ? existence(*resolved) : TargetKind::unreachable;
            {
                std::lock_guard lock(box->lock);
                box->answer = answer;
            }
            {
                NetworkProbeGate& g = inFlight();
                std::lock_guard lock(g.lock);
                g.active.erase(share);
            }
            box->answered.request_stop();
            liveThreads.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the share is not probed now.
        liveThreads.fetch_sub(1);
        std::lock_guard lock(gate.lock);
        gate.active.erase(*key);
        return TargetKind::unreachable;
    }
    if (clock.sleepUntil(clock.now() + deadline, answered)) return TargetKind::unreachable;
    std::lock_guard lock(box->lock);
    return box->answer.value_or(TargetKind::unreachable);
}

bool probeRunning(const std::string& share) {
    NetworkProbeGate& gate = inFlight();
    std::lock_guard lock(gate.lock);
    return gate.active.contains(share);
}

std::size_t liveProbeThreads() { return liveThreads.load(); }

}  // namespace zorvik::terminal::TerminalTargetProbe
