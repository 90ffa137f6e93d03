// Change polling of the SFTP backend: servers send no change notices, so each watched folder is
// listed again now and then and a fingerprint of its names, sizes and modification times is
// compared with the last one. One step per second lists at most one folder, the one due longest.

#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/Backend/RemoteFSWork.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

namespace zorvik::remotefs {

using filekitcore::ClockDuration;
using filekitcore::FSChange;
using filekitcore::TaskContext;
using filekitcore::YieldResult;

namespace {

constexpr ClockDuration pollStep = std::chrono::seconds(1) / RemoteFSLimits::pollBudgetPerSecond;
constexpr std::int64_t slowListingFactor = 10;

// 64-bit FNV-1a.
class Fingerprinter {
public:
    void bytes(const std::uint8_t* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            hash_ ^= data[i];
            hash_ *= 0x100000001b3ULL;
        }
    }
    template <class Integer>
    void integer(Integer value) {
        std::uint8_t raw[sizeof(Integer)];
        for (std::size_t i = 0; i < sizeof(Integer); ++i) raw[i] = static_cast<std::uint8_t>(value >> (8 * i));
        bytes(raw, sizeof raw);
    }
    template <class Integer>
    void optional(const std::optional<Integer>& value) {
        integer<std::uint8_t>(value ? 1 : 0);
        if (value) integer(*value);
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

ClockDuration pollInterval(ClockDuration listingTook) {
    if (listingTook <= RemoteFSLimits::pollSlowListingThreshold) return RemoteFSLimits::pollMinInterval;
    return std::clamp(listingTook * slowListingFactor, RemoteFSLimits::pollMinInterval, RemoteFSLimits::pollMaxInterval);
}

}  // namespace

filekitcore::Stream<FSChange> RemoteFS::watch(const FSPath& folder) {
    auto [stream, continuation] = filekitcore::makeStream<FSChange>(filekitcore::Buffering::newest(1));
    std::optional<std::string> wire;
    if (auto made = wirePath(folder)) wire = std::move(*made);
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        id = nextWatcherID_++;
        watchers_.emplace(id, PollWatcher{folder, std::move(wire), continuation, std::nullopt, uptime(), false});
    }
    continuation.onTermination([weak = weak_from_this(), id](filekitcore::StreamTermination) {
        if (auto self = weak.lock()) self->removeWatcher(id);
    });
    startPollLoopIfNeeded();
    return std::move(stream);
}

void RemoteFS::removeWatcher(std::uint64_t id) {
    std::optional<PollWatcher> removed;  // its continuation goes after the lock is released
    std::optional<PollLoop> loop;
    {
        std::lock_guard guard(lock_);
        if (auto node = watchers_.extract(id)) removed.emplace(std::move(node.mapped()));
        if (watchers_.empty()) loop = takePollLoopLocked();
    }
    stopPollLoop(std::move(loop));
}

std::size_t RemoteFS::watcherCount() const {
    std::lock_guard guard(lock_);
    return watchers_.size();
}

void RemoteFS::pausePolling() {
    std::lock_guard guard(lock_);
    pollPaused_ = true;
}

void RemoteFS::resumePolling() {
    {
        std::lock_guard guard(lock_);
        pollPaused_ = false;
    }
    startPollLoopIfNeeded();
}

bool RemoteFS::isPollingPaused() const {
    std::lock_guard guard(lock_);
    return pollPaused_;
}

bool RemoteFS::isPollLoopRunning() const {
    std::lock_guard guard(lock_);
    return pollLoop_.has_value();
}

void RemoteFS::startPollLoopIfNeeded() {
    std::lock_guard guard(lock_);
    if (pollDriver_ != PollDriver::clock || pollLoop_ || watchers_.empty()) return;
    startPollLoopLocked();
}

void RemoteFS::startPollLoopLocked() {
    PollLoop loop{TaskContext::makeRoot().withLane(filekitcore::RemoteRequestLane::background), {}};
    loop.thread = std::thread([weak = weak_from_this(), context = loop.context, &clock = clock_] {
        ::pthread_setname_np(::pthread_self(), "remotefs-poll");
        TaskContext::Scope scope(context);
        while (!context.stopRequested()) {
            if (!clock.sleepFor(pollStep, context.stopToken())) break;
            auto self = weak.lock();
            if (!self) break;
            self->pollTick();
        }
    });
    pollLoop_.emplace(std::move(loop));
}

std::optional<RemoteFS::PollLoop> RemoteFS::takePollLoopLocked() {
    std::optional<PollLoop> loop;
    loop.swap(pollLoop_);
    return loop;
}

void RemoteFS::stopPollLoop(std::optional<PollLoop> loop) {
    if (!loop) return;
    loop->context.requestStop();
    // The loop's own thread may drop the last reference to the backend: it ends by itself then.
    if (loop->thread.get_id() == std::this_thread::get_id()) {
        loop->thread.detach();
    } else {
        loop->thread.join();
    }
}

void RemoteFS::pollTick() {
    std::shared_ptr<SFTPSession> session;
    std::uint64_t id = 0;
    std::string wire;
    {
        std::lock_guard guard(lock_);
        if (pollPaused_ || !session_) return;
        session = session_;
        const auto now = uptime();
        const PollWatcher* due = nullptr;
        for (const auto& [watchID, watcher] : watchers_) {
            if (!watcher.wire || watcher.tooLarge || watcher.dueAt > now) continue;
            if (due == nullptr || watcher.dueAt < due->dueAt) {
                due = &watcher;
                id = watchID;
            }
        }
        if (due == nullptr) return;
        wire = *due->wire;
    }

    const auto start = uptime();
    const PollFingerprint result = fingerprint(wire, *session);
    const auto took = uptime() - start;

    std::optional<PollWatcher> ended;  // released after the lock
    std::lock_guard guard(lock_);
    const auto found = watchers_.find(id);
    if (found == watchers_.end() || session_ != session) return;
    PollWatcher& watcher = found->second;
    switch (result.kind) {
        case PollFingerprint::Kind::value:
            if (watcher.fingerprint && *watcher.fingerprint != result.value &&
                watcher.continuation.yield(FSChange::invalidated(watcher.path)) == YieldResult::terminated) {
                ended.emplace(std::move(watcher));
                watchers_.erase(found);
                return;
            }
            watcher.fingerprint = result.value;
            break;
        case PollFingerprint::Kind::tooLarge: watcher.tooLarge = true; break;
        case PollFingerprint::Kind::failed: break;
    }
    watcher.dueAt = uptime() + pollInterval(took);
}

PollFingerprint RemoteFS::fingerprint(std::string_view wire, SFTPSession& session) {
    constexpr auto priority = SFTPRequestPriority::background;
    auto handle = session.openDirectory(wire, priority);
    if (!handle) return PollFingerprint::failed();
    Fingerprinter hash;
    std::uint64_t entries = 0;
    std::int64_t replies = 0;
    PollFingerprint outcome = PollFingerprint::of(0);
    while (outcome.kind == PollFingerprint::Kind::value) {
        auto reply = session.readDirectory(*handle, priority);
        if (!reply) {
            outcome = PollFingerprint::failed();
            break;
        }
        if (!*reply) break;
        if (replies == RemoteFSLimits::pollMaxEntries) {
            outcome = PollFingerprint::tooLarge();
            break;
        }
        ++replies;
        for (const auto& entry : **reply) {
            const auto& name = entry.filename;
            if ((name.size() == 1 && name[0] == '.') || (name.size() == 2 && name[0] == '.' && name[1] == '.')) continue;
            hash.integer<std::uint64_t>(name.size());
            hash.bytes(name.data(), name.size());
            hash.optional(entry.attributes.size);
            hash.optional(entry.attributes.mtime);
            if (++entries > static_cast<std::uint64_t>(RemoteFSLimits::pollMaxEntries)) {
                outcome = PollFingerprint::tooLarge();
                break;
            }
        }
    }
    RemoteFSWork::jobs().submit(TaskContext(), [session = session.shared_from_this(), handle = std::move(*handle)] {
        (void)session->close(handle, priority);
    });
    if (outcome.kind != PollFingerprint::Kind::value) return outcome;
    hash.integer(entries);
    return PollFingerprint::of(hash.value());
}

void RemoteFS::invalidateWatchers() {
    std::vector<PollWatcher> ended;  // released after the lock
    std::lock_guard guard(lock_);
    const auto now = uptime();
    for (auto it = watchers_.begin(); it != watchers_.end();) {
        if (it->second.continuation.yield(FSChange::invalidated(it->second.path)) == YieldResult::terminated) {
            ended.push_back(std::move(it->second));
            it = watchers_.erase(it);
            continue;
        }
        it->second.fingerprint.reset();
        it->second.dueAt = now;
        ++it;
    }
}

}  // namespace zorvik::remotefs
