#include "LocalFS/Watching/EventStreamWatcher.h"

#include "LocalFS/Watching/MountTableMonitor.h"
#include "LocalFS/Watching/PollingWatcher.h"
#include "Platform/Log.h"

#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <stop_token>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

const platform::Log& watchLog() {
    static const platform::Log log("quintaris.zorvik.localfs", "listing");
    return log;
}

// The folder itself and its direct entries, in every way that a listing can show.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// A direct subfolder: only entries coming and going inside it.
constexpr std::uint32_t kSubfolderMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr std::uint32_t kAlwaysRelevant = IN_Q_OVERFLOW | IN_UNMOUNT;
constexpr std::uint32_t kEntryComesOrGoes = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// exFAT's f_type (not in every kernel header).
constexpr long kExfatMagic = 0x2011BAB0;
// Reads per round before the round decides; what is left waits for the next round.
constexpr int kReadsPerRound = 16;

bool isAtOrBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether the entry is the trigger of an automount. Examining it does not mount it; watching it
// would (a watch on a folder resolves the folder), and a disconnected share then stalls the watcher.
bool isAutomountPoint(int dirfd, const char* name) {
    struct statx stx {};
    if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &stx) != 0) return false;
    return (stx.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) && (stx.stx_attributes & STATX_ATTR_AUTOMOUNT);
}

std::uint64_t nanoseconds(const struct statx_timestamp& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000ULL + t.tv_nsec;
}

std::optional<std::string> realPath(const std::string& posix) {
    char* resolved = ::realpath(posix.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

}  // namespace

bool EventStreamWatcher::concernsWatchedDirectory(const WatchEvent& event) {
    if (event.mask & kAlwaysRelevant) return true;
    switch (event.origin) {
        case EventOrigin::folder:
            return true;
        case EventOrigin::subfolder:
            return (event.mask & kEntryComesOrGoes) != 0;
        case EventOrigin::other:
            return false;
    }
    return false;
}

std::uint64_t EventStreamWatcher::currentEventID() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

struct EventStreamWatcher::State {
    explicit State(WatchSink::Continuation continuation) : out(std::move(continuation)) {}

    FSPath path;
    std::string posix;
    ClockDuration latency;
    std::optional<std::uint64_t> since;
    Clock* clock;
    std::size_t subfolderWatchLimit;
    std::shared_ptr<WatchArming::Ticket> arming;
    WatchSink::Continuation out;
    std::stop_source stop;
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool started = false;
    bool stopped = false;
    bool armed = false;
    std::uint64_t rounds = 0;
    std::vector<std::string> mountChanges;
    std::shared_ptr<PollingWatcher> companion;
    std::thread thread;

    ~State() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
    void drainWake() const {
        std::uint64_t value = 0;
        [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
    }
};

// The watcher's thread: owns the kernel instance and the bookkeeping of subfolder watches.
class EventStreamWatcher::Runner {
public:
    explicit Runner(std::shared_ptr<State> state) : state_(std::move(state)), s_(*state_) {}
    ~Runner() { closeInstance(); }

    void run() {
        const std::stop_token token = s_.stop.get_token();
        resolved_ = realPath(s_.posix);
        std::weak_ptr<State> weak = state_;
        mounts_ = MountTableMonitor::shared().subscribe(
            [weak, resolved = resolved_](const std::vector<std::string>& points) {
                std::vector<std::string> below;
                for (const auto& point : points) {
                    if (!resolved || isAtOrBelow(point, *resolved)) below.push_back(point);
                }
                if (below.empty()) return;
                if (auto state = weak.lock()) {
                    {
                        std::lock_guard lock(state->mutex);
                        state->mountChanges.insert(state->mountChanges.end(), below.begin(), below.end());
                    }
                    state->wake();
                }
            });

        if (s_.wakeFd < 0) {
            // Nothing could wake this thread for its stop: polling takes over.
            watchLog().error("Überwachung nicht möglich, Abfrage übernimmt: kein Weckdeskriptor");
            s_.arming.reset();
            mounts_.reset();
            startCompanion(true);
            markArmed();
            return;
        }
        if (!arm()) {
            s_.arming.reset();
            mounts_.reset();
            startCompanion(true);
            markArmed();
            return;
        }
        // A listing that reads only from now on sees whatever came before.
        const bool listingFollows = s_.arming && s_.arming->armed();
        s_.arming.reset();
        if (!listingFollows) checkSince();
        markArmed();

        for (;;) {
            // Asked before every wait: a stop is requested before its wake-up is sent, so a stop
            // whose wake-up a drain below took on the way here is seen, not slept through.
            if (token.stop_requested()) return;
            std::array<pollfd, 2> fds{pollfd{s_.wakeFd, POLLIN, 0}, pollfd{fd_, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                watchLog().error("Überwachung beendet: poll fehler={}", platform::Public(errno));
                return;
            }
            if (token.stop_requested()) return;
            s_.drainWake();
            // The first change after a quiet spell goes out at once; later ones once per latency.
            for (bool delivered = round(); delivered; delivered = round()) {
                if (folderLost_) return;
                if (!s_.clock->sleepUntil(lastDelivery_ + s_.latency, token)) return;
                s_.drainWake();
            }
            if (folderLost_) return;
        }
    }

private:
    // Sets the watches on the folder and its subfolders; false when the folder cannot be watched.
    bool arm() {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) {
            watchLog().error("Überwachung nicht möglich, Abfrage übernimmt: fehler={}", platform::Public(errno));
            return false;
        }
        rootWd_ = ::inotify_add_watch(fd_, s_.posix.c_str(), kFolderMask);
        if (rootWd_ < 0) {
            const int error = errno;
            closeInstance();
            if (error != ENOENT && error != ENOTDIR) {
                watchLog().notice("Ordner nicht überwachbar, Abfrage übernimmt: {} fehler={}",
                                  platform::Private(s_.posix), platform::Public(error));
            }
            return false;
        }
        const int dirFd = ::open(s_.posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
        if (!dir) {
            if (dirFd >= 0) ::close(dirFd);
            markIncomplete();
            return true;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            bool isDir = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
                        S_ISDIR(st.st_mode);
            }
            if (isDir) addSubfolder(std::string(name), ::dirfd(dir));
        }
        ::closedir(dir);
        return true;
    }

    void closeInstance() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        rootWd_ = -1;
        subfolderByWd_.clear();
        wdBySubfolder_.clear();
    }

    void rearm() {
        closeInstance();
        if (!arm()) folderLost_ = true;
    }

    // `dirfd`: the watched folder when open, else AT_FDCWD (the name is then taken below its path).
    void addSubfolder(const std::string& name, int dirfd = AT_FDCWD) {
        if (wdBySubfolder_.contains(name)) return;
        if (wdBySubfolder_.size() >= s_.subfolderWatchLimit) return markIncomplete();
        const std::string child = s_.posix == "/" ? "/" + name : s_.posix + "/" + name;
        if (isAutomountPoint(dirfd, dirfd == AT_FDCWD ? child.c_str() : name.c_str())) return;
        const int wd = ::inotify_add_watch(fd_, child.c_str(), kSubfolderMask);
        if (wd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) return;  // gone again, or not a folder
            if (errno == ENOSPC) watchLog().notice("Grenze der Überwachungen erreicht, Abfrage übernimmt");
            return markIncomplete();
        }
        if (wd == rootWd_) return;
        subfolderByWd_[wd] = name;
        wdBySubfolder_[name] = wd;
    }

    void removeSubfolder(const std::string& name) {
        auto it = wdBySubfolder_.find(name);
        if (it == wdBySubfolder_.end()) return;
        ::inotify_rm_watch(fd_, it->second);
        subfolderByWd_.erase(it->second);
        wdBySubfolder_.erase(it);
    }

    void markIncomplete() {
        if (incomplete_) return;
        incomplete_ = true;
        startCompanion(false);
    }

    // A poll beside (or instead of) the kernel watches.
    void startCompanion(bool reportsMissingAtStart) {
        std::shared_ptr<PollingWatcher> poller;
        {
            std::lock_guard lock(s_.mutex);
            if (s_.stopped || s_.companion) return;
            poller = std::make_shared<PollingWatcher>(
                s_.path, fallbackPollInterval,
                PollingWatcher::Options{.clock = s_.clock, .output = s_.out, .reportsMissingAtStart = reportsMissingAtStart});
            s_.companion = poller;
        }
        poller->start();
    }

    void markArmed() {
        std::lock_guard lock(s_.mutex);
        s_.armed = true;
        s_.changed.notify_all();
    }

    // Reports a change made between the caller's listing (at `since`) and the arming: of the
    // folder's own entries (its change time), or inside one of its entries (a write into a file,
    // an entry coming or going in a subfolder: their change times). Times are compared with
    // `since` less the volume's time granularity; a FAT root keeps no times and decides nothing.
    void checkSince() {
        if (!s_.since) return;
        const int fd = ::open(s_.posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENOTDIR) deliver();
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        struct statfs volume {};
        const bool fat = ::fstatfs(fd, &volume) == 0 && (volume.f_type == MSDOS_SUPER_MAGIC || volume.f_type == kExfatMagic);
        const std::uint64_t granularity = fat ? 2'000'000'000ULL : 0;
        const std::uint64_t threshold = *s_.since > granularity ? *s_.since - granularity : 0;
        auto changedSince = [&](const char* name, int flags) {
            struct statx stx {};
            if (::statx(fd, name, flags | AT_NO_AUTOMOUNT, STATX_CTIME, &stx) != 0) return false;
            return stx.stx_ctime.tv_sec > 0 && nanoseconds(stx.stx_ctime) >= threshold;
        };
        bool changed = changedSince("", AT_EMPTY_PATH);
        while (!changed) {
            const dirent* entry = ::readdir(dir);
            if (!entry) break;
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            changed = changedSince(entry->d_name, AT_SYMLINK_NOFOLLOW);
        }
        ::closedir(dir);
        if (changed) deliver();
    }

    void deliver() {
        lastDelivery_ = s_.clock->now();  // before the notice leaves: its reader may move the clock on
        s_.out.yield(FSChange::invalidated(s_.path));
    }

    // Reads what is queued, settles the bookkeeping and sends at most one notice; true when it
    // sent one. A folder that is gone is reported, and polling takes over.
    bool round() {
        bool relevant = takeMountChanges();
        if (fd_ >= 0 && !folderLost_) relevant = readEvents() || relevant;
        if (relevant || folderLost_) deliver();
        if (folderLost_) {
            closeInstance();
            mounts_.reset();
            startCompanion(false);
        }
        std::lock_guard lock(s_.mutex);
        ++s_.rounds;
        s_.changed.notify_all();
        return relevant || folderLost_;
    }

    bool takeMountChanges() {
        std::vector<std::string> points;
        {
            std::lock_guard lock(s_.mutex);
            points.swap(s_.mountChanges);
        }
        bool relevant = false;
        bool rebuild = false;
        for (const auto& point : points) {
            relevant = true;
            // A mount on the folder or on a direct subfolder hides the node that is watched.
            if (resolved_ && (point == *resolved_ || parentOf(point) == *resolved_)) rebuild = true;
        }
        if (rebuild) rearm();
        return relevant;
    }

    bool readEvents() {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
        bool relevant = false;
        bool rescan = false;
        for (int reads = 0; reads < kReadsPerRound; ++reads) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();

                EventOrigin origin = EventOrigin::other;
                if (event->wd == rootWd_) {
                    origin = EventOrigin::folder;
                } else if (subfolderByWd_.contains(event->wd)) {
                    origin = EventOrigin::subfolder;
                }
                if (concernsWatchedDirectory({origin, event->mask})) relevant = true;

                if (event->mask & IN_Q_OVERFLOW) rescan = true;
                if (origin == EventOrigin::folder) {
                    if (event->mask & kFolderGone) {
                        folderLost_ = true;
                    } else if ((event->mask & IN_ISDIR) && !name.empty()) {
                        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) removeSubfolder(name);
                        if (event->mask & (IN_CREATE | IN_MOVED_TO)) addSubfolder(name);
                    }
                } else if (origin == EventOrigin::subfolder && (event->mask & IN_IGNORED)) {
                    auto it = subfolderByWd_.find(event->wd);
                    wdBySubfolder_.erase(it->second);
                    subfolderByWd_.erase(it);
                }
            }
        }
        if (rescan && !folderLost_) rearm();
        return relevant;
    }

    std::shared_ptr<State> state_;
    State& s_;
    std::optional<std::string> resolved_;
    MountTableMonitor::Subscription mounts_;
    int fd_ = -1;
    int rootWd_ = -1;
    std::unordered_map<int, std::string> subfolderByWd_;
    std::unordered_map<std::string, int> wdBySubfolder_;
    bool incomplete_ = false;
    bool folderLost_ = false;
    ClockInstant lastDelivery_{};
};

EventStreamWatcher::EventStreamWatcher(FSPath path, ClockDuration latency, std::optional<std::uint64_t> since)
    : EventStreamWatcher(std::move(path), latency, since, {}) {}

EventStreamWatcher::EventStreamWatcher(FSPath path, ClockDuration latency, std::optional<std::uint64_t> since,
                                       Options options)
    : path_(std::move(path)), sink_(std::move(options.output)) {
    state_ = std::make_shared<State>(sink_.continuation());
    state_->path = path_;
    state_->posix = path_.posix();
    state_->latency = latency;
    state_->since = since;
    state_->clock = options.clock ? options.clock : &ContinuousClock::shared();
    state_->subfolderWatchLimit = options.subfolderWatchLimit;
    state_->arming = std::move(options.arming);
}

EventStreamWatcher::~EventStreamWatcher() {
    stop();
    std::thread thread;
    std::shared_ptr<PollingWatcher> companion;
    {
        std::lock_guard lock(state_->mutex);
        thread = std::move(state_->thread);
        companion = std::move(state_->companion);
    }
    if (thread.joinable()) thread.join();
}

void EventStreamWatcher::start() {
    std::lock_guard lock(state_->mutex);
    if (state_->started || state_->stopped) return;
    state_->started = true;
    state_->thread = std::thread([state = state_] {
        pthread_setname_np(pthread_self(), "zv.evstream");
        Runner(state).run();
        std::lock_guard lock(state->mutex);
        state->armed = true;  // also when it ended early
        state->changed.notify_all();
    });
}

void EventStreamWatcher::stop() {
    std::shared_ptr<PollingWatcher> companion;
    std::shared_ptr<WatchArming::Ticket> unarmed;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        companion = state_->companion;
        if (!state_->started) unarmed = std::move(state_->arming);  // no thread reads it
    }
    state_->stop.request_stop();
    state_->wake();
    if (companion) companion->stop();
    sink_.finishOwn();
}

bool EventStreamWatcher::waitUntilArmed(std::chrono::milliseconds guard) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, guard, [&] { return state_->armed; });
}

std::uint64_t EventStreamWatcher::roundsCompleted() const {
    std::lock_guard lock(state_->mutex);
    return state_->rounds;
}

bool EventStreamWatcher::waitForRounds(std::uint64_t rounds, std::chrono::milliseconds guard) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, guard, [&] { return state_->rounds >= rounds; });
}

bool EventStreamWatcher::isPolling() const {
    std::lock_guard lock(state_->mutex);
    return state_->companion != nullptr;
}

}  // namespace zorvik::localfs
