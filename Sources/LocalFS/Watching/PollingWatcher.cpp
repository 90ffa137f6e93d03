#include "LocalFS/Watching/PollingWatcher.h"

#include "FileKitCore/Listing.h"
#include "LocalFS/DirectoryReader.h"

#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <stop_token>
#include <string_view>
#include <thread>

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

// FNV-1a over the fed bytes, with a final avalanche so that nearby inputs spread.
class FingerprintHasher {
public:
    void feed(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            state_ ^= bytes[i];
            state_ *= 0x100000001b3ULL;
        }
    }
    template <class T>
    void feedValue(T value) {
        feed(&value, sizeof value);
    }
    void feedString(std::string_view s) {
        feedValue<std::uint64_t>(s.size());
        feed(s.data(), s.size());
    }
    std::int64_t finish() const {
        std::uint64_t z = state_ + 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<std::int64_t>(z ^ (z >> 31));
    }

private:
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace

struct PollingWatcher::State {
    State(FSPath p, ClockDuration i, Clock* c, WatchSink::Continuation o, bool reports)
        : path(std::move(p)), interval(i), clock(c), out(std::move(o)), reportsMissingAtStart(reports) {}

    FSPath path;
    ClockDuration interval;
    Clock* clock;
    WatchSink::Continuation out;
    bool reportsMissingAtStart;
    std::stop_source stop;

    std::mutex mutex;
    bool started = false;
    bool stopped = false;
    bool reading = false;  // the thread is inside fingerprint()
    std::thread thread;
};

PollingWatcher::PollingWatcher(FSPath path, ClockDuration interval) : PollingWatcher(std::move(path), interval, {}) {}

PollingWatcher::PollingWatcher(FSPath path, ClockDuration interval, Options options)
    : path_(std::move(path)), interval_(interval), sink_(std::move(options.output)) {
    state_ = std::make_shared<State>(path_, interval_, options.clock ? options.clock : &ContinuousClock::shared(),
                                     sink_.continuation(), options.reportsMissingAtStart);
}

PollingWatcher::~PollingWatcher() {
    stop();
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->thread.joinable()) return;
        if (state_->reading) {
            state_->thread.detach();  // it sees `stopped` when the read returns and ends
            return;
        }
        thread = std::move(state_->thread);
    }
    thread.join();
}

void PollingWatcher::start() {
    std::lock_guard lock(state_->mutex);
    if (state_->started || state_->stopped) return;
    state_->started = true;
    state_->thread = std::thread(&PollingWatcher::run, state_);
}

void PollingWatcher::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
    }
    state_->stop.request_stop();
    sink_.finishOwn();
}

void PollingWatcher::run(std::shared_ptr<State> state) {
    pthread_setname_np(pthread_self(), "zv.poll");
    const std::stop_token token = state->stop.get_token();

    // Reads the folder unless stopped; none when stopped.
    auto take = [&]() -> std::optional<std::optional<std::int64_t>> {
        {
            std::lock_guard lock(state->mutex);
            if (state->stopped) return std::nullopt;
            state->reading = true;
        }
        auto value = fingerprint(state->path);
        std::lock_guard lock(state->mutex);
        state->reading = false;
        if (state->stopped) return std::nullopt;
        return value;
    };

    auto first = take();
    if (!first) return;
    std::optional<std::int64_t> previous = *first;
    if (!previous && state->reportsMissingAtStart) state->out.yield(FSChange::invalidated(state->path));

    for (;;) {
        if (token.stop_requested()) return;
        state->clock->sleepUntil(state->clock->now() + state->interval, token);
        if (token.stop_requested()) return;
        auto current = take();
        if (!current) return;
        if (*current != previous) state->out.yield(FSChange::invalidated(state->path));
        previous = *current;
    }
}

std::optional<std::int64_t> PollingWatcher::fingerprint(const FSPath& path) {
    FingerprintHasher hasher;
    std::int64_t count = 0;
    auto read = DirectoryReader::read(path, nullptr, [&](FileItem&& item) {
        hasher.feedString(item.name);
        hasher.feedValue<std::int64_t>(item.logicalSize);
        hasher.feedValue<std::int64_t>(item.modified.seconds);
        hasher.feedValue<std::uint32_t>(static_cast<std::uint32_t>(item.modified.nanoseconds));
        ++count;
        return true;
    });
    // A folder that is not there is absent; any other failure leaves what was read so far.
    if (!read && read.error().kind == DirectoryReaderError::Kind::openFailed &&
        (read.error().code == ENOENT || read.error().code == ENOTDIR)) {
        return std::nullopt;
    }
    hasher.feedValue(count);
    return hasher.finish();
}

}  // namespace zorvik::localfs
