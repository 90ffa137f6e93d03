#include "Commands/Visits/VisitStore.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneStoreTypes.h"
#include "FileKitCore/ByteSum.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "Platform/Log.h"


#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <limits>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::Clock;
using filekitcore::FSPath;
using filekitcore::MainQueue;
namespace unicode = filekitcore::unicode;

namespace {

const platform::Log& visitsLog() {
    static const platform::Log log("quintaris.zorvik.commands", "visits");
    return log;
}

struct CanonicalHash {
    std::size_t operator()(const std::string& s) const noexcept { return unicode::canonicalHash(s); }
};
struct CanonicalEqual {
    bool operator()(const std::string& a, const std::string& b) const noexcept {
        return unicode::canonicallyEqual(a, b);
    }
};

std::string lowered(std::string_view text) { return unicode::lowercased(unicode::nfc(text)); }

// Each component in NFC, then lower-cased.
FSPath folded(const FSPath& path) {
    std::vector<std::string> components;
    components.reserve(path.components().size());
    for (const auto& c : path.components()) components.push_back(lowered(c));
    return FSPath(path.endpoint(), std::move(components), path.isAbsolute());
}

bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 32 || b == 127;
    });
}

bool containsSequence(const std::vector<std::string>& components, std::initializer_list<std::string_view> run) {
    if (components.size() < run.size()) return false;
    for (std::size_t i = 0; i + run.size() <= components.size(); ++i) {
        if (std::equal(run.begin(), run.end(), components.begin() + static_cast<std::ptrdiff_t>(i))) return true;
    }
    return false;
}

std::optional<std::string> realPath(const std::string& text) {
    char* resolved = ::realpath(text.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Threads that sleep on a clock and then fire; all are stopped and joined with their owner.
class TimerThreads {
public:
    std::stop_source start(Clock& clock, filekitcore::ClockDuration delay, std::function<void()> fire) {
        std::erase_if(threads_, [](const Entry& e) { return e.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        const auto deadline = clock.now() + delay;
        std::jthread thread([&clock, deadline, fire = std::move(fire), done](std::stop_token stop) {
            if (clock.sleepUntil(deadline, stop)) fire();
            done->store(true);
        });
        auto source = thread.get_stop_source();
        threads_.push_back(Entry{std::move(thread), std::move(done)});
        return source;
    }

private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Entry> threads_;
};

struct RecentVisit {
    std::string key;
    VisitSource source;
    VisitStore::Date at;
};

struct FlushGate {
    bool expired = false;
    bool delivered = false;
    std::function<void()> done;
    std::stop_source timer;
};

// How long ago `last` was, in floating seconds: two dates far apart (a visit read back from 1700)
// would overflow the clock's own nanoseconds.
std::chrono::duration<double> ageAt(std::chrono::system_clock::time_point now,
                                    std::chrono::system_clock::time_point last) {
    using Seconds = std::chrono::duration<double>;
    return Seconds(now.time_since_epoch()) - Seconds(last.time_since_epoch());
}

}  // namespace

struct VisitStore::State {
    enum class LoadState { pending, loaded, unreadable };

    State(VisitStorage s, FSPath h, Clock& save, Clock& flush, MainQueue& m, Options o)
        : storage(std::move(s)), home(std::move(h)), saveClock(save), flushClock(flush), main(m),
          clock(std::move(o.clock)), resolveLink(o.resolveLink ? std::move(o.resolveLink) : realPath) {}

    VisitStorage storage;
    FSPath home;
    Clock& saveClock;
    Clock& flushClock;
    MainQueue& main;
    std::function<Date()> clock;
    std::function<std::optional<std::string>(const std::string&)> resolveLink;

    std::vector<FSPath> linkedSecretRoots;
    bool rootsReady = false;
    LoadState loadState = LoadState::pending;
    bool loadStarted = false;
    bool loadFinished = false;
    bool isLoading = false;
    std::vector<std::function<void()>> loadWaiters;
    std::unordered_map<std::string, Visit, CanonicalHash, CanonicalEqual> entries;
    std::vector<RecentVisit> recent;
    bool isDirty = false;
    std::unordered_set<std::string, CanonicalHash, CanonicalEqual> removedBeforeLoad;
    std::int64_t generation = 0;
    std::optional<std::uint64_t> saveTimer;
    std::uint64_t timerSerial = 0;
    std::stop_source saveTimerStop;
    int pendingWrites = 0;
    std::vector<std::function<void()>> settleWaiters;

    // Declared last: destroyed first, so no worker outlives the state it reads.
    filekitcore::WorkerPool writer{"zorvik.visits", 1};
    TimerThreads timers;

    // Stronger: higher strength, then the later visit, then the path that sorts first.
    static bool isStronger(const Visit& a, const Visit& b, Date now) {
        const double sa = static_cast<double>(a.count) * weight(ageAt(now, a.last));
        const double sb = static_cast<double>(b.count) * weight(ageAt(now, b.last));
        if (sa != sb) return sa > sb;
        if (a.last != b.last) return a.last > b.last;
        return a.path < b.path;
    }
};

std::shared_ptr<VisitStore> VisitStore::make(VisitStorage storage, FSPath home, Clock& saveClock, MainQueue& main,
                                             Options options) {
    return std::shared_ptr<VisitStore>(
        new VisitStore(std::move(storage), std::move(home), saveClock, main, std::move(options)));
}

VisitStore::VisitStore(VisitStorage storage, FSPath home, Clock& saveClock, MainQueue& main, Options options) {
    Clock& flushClock = options.flushClock ? *options.flushClock : filekitcore::ContinuousClock::shared();
    state_ = std::make_unique<State>(std::move(storage), std::move(home), saveClock, flushClock, main,
                                     std::move(options));
}

VisitStore::~VisitStore() = default;

std::string VisitStore::key(const FSPath& path) { return FSPath::local(path.components(), true).posix(); }

double VisitStore::weight(std::chrono::duration<double> age) {
    const double seconds = age.count();
    if (seconds < 3600) return 4;
    if (seconds < 86400) return 2;
    if (seconds < 604800) return 1;
    return 0.25;
}

std::vector<std::string> VisitStore::privateFolders(const FSPath& home) {
    auto below = [&](std::initializer_list<const char*> names) {
        FSPath p = home;
        for (const char* n : names) p = p.appending(n);
        return p.posix();
    };
    return {below({".ssh"}),           below({".gnupg"}),
            below({"Library", "Keychains"}), below({".local", "share", "keyrings"}),
            below({".password-store"}), below({".pki"})};
}

bool VisitStore::isRecordable(const FSPath& path, const std::vector<FSPath>& secretRoots) {
    if (!path.isLocal() || !path.isAbsolute()) return false;
    for (const auto& c : path.components()) {
        if (c == "." || c == "..") return false;
        // A name that is not UTF-8 could not be written to the history file.
        if (hasControlCharacter(c) || !unicode::isValidUTF8(c)) return false;
    }
    const FSPath f = folded(path);
    const auto& parts = f.components();
    for (const auto& c : parts) {
        if (c == ".ssh" || c == ".gnupg" || c == ".password-store" || c == ".pki") return false;
    }
    if (containsSequence(parts, {"library", "keychains"}) || containsSequence(parts, {".local", "share", "keyrings"}))
        return false;
    return std::none_of(secretRoots.begin(), secretRoots.end(),
                        [&](const FSPath& root) { return f.isDescendant(root, true); });
}

void VisitStore::setEnabled(bool enabled) {
    if (enabled == isEnabled_) return;
    isEnabled_ = enabled;
    if (!enabled) wipe();
}

void VisitStore::attach(PaneStore& pane) {
    const auto& location = pane.pane().location;
    pane.addLocationObserver(paneObserver(location.isVirtual() ? std::nullopt : std::optional(location.path)));
}

std::function<void(const LocationChange&)> VisitStore::paneObserver(std::optional<FSPath> shown) {
    // The last plain folder the pane showed, moved also by tab and terminal changes.
    auto trail = std::make_shared<std::optional<FSPath>>(std::move(shown));
    return [trail, weak = weak_from_this()](const LocationChange& change) {
        if (change.isVirtual) return;
        const std::optional<FSPath> previous = std::exchange(*trail, change.path);
        if (change.cause != LocationChangeCause::navigation) return;
        if (previous && *previous == change.path) return;
        if (auto self = weak.lock()) self->record(change.path, VisitSource::pane);
    };
}

void VisitStore::record(const FSPath& path, VisitSource source) {
    auto& s = *state_;
    if (!isEnabled_ || !s.rootsReady || !isRecordable(path, s.linkedSecretRoots)) return;
    const std::string k = key(path);
    const Date now = s.clock();
    std::erase_if(s.recent, [&](const RecentVisit& r) {
        const auto distance = now > r.at ? now - r.at : r.at - now;
        return distance >= crossSourceWindow;
    });
    const bool seenFromOtherSource = std::any_of(s.recent.begin(), s.recent.end(), [&](const RecentVisit& r) {
        return r.source != source && unicode::canonicallyEqual(r.key, k);
    });
    if (seenFromOtherSource) return;
    s.recent.push_back(RecentVisit{k, source, now});

    auto [it, inserted] = s.entries.try_emplace(k, Visit{k, 0, now});
    Visit& visit = it->second;
    visit.count = filekitcore::ByteSum::clamped(visit.count, 1);
    visit.last = now;
    trimToCapacity(&k);
    s.isDirty = true;
    scheduleSave();
}

std::vector<Visit> VisitStore::ranked(int limit) const {
    if (limit < 1) return {};
    const auto& s = *state_;
    const Date now = s.clock();
    std::vector<Visit> all;
    all.reserve(s.entries.size());
    for (const auto& [k, v] : s.entries) all.push_back(v);
    std::sort(all.begin(), all.end(), [&](const Visit& a, const Visit& b) { return State::isStronger(a, b, now); });
    if (all.size() > static_cast<std::size_t>(limit)) all.resize(static_cast<std::size_t>(limit));
    return all;
}

double VisitStore::strength(const std::string& path) const {
    const auto& s = *state_;
    auto it = s.entries.find(path);
    if (it == s.entries.end()) return 0;
    return static_cast<double>(it->second.count) * weight(ageAt(s.clock(), it->second.last));
}

void VisitStore::remove(const std::string& path) {
    auto& s = *state_;
    if (s.loadState == State::LoadState::pending) s.removedBeforeLoad.insert(path);
    std::erase_if(s.recent, [&](const RecentVisit& r) { return unicode::canonicallyEqual(r.key, path); });
    if (s.entries.erase(path) > 0) {
        s.isDirty = true;
        scheduleSave();
    }
}

void VisitStore::forget() { wipe(); }

void VisitStore::wipe() {
    auto& s = *state_;
    ++s.generation;
    s.entries.clear();
    s.recent.clear();
    s.removedBeforeLoad.clear();
    s.isDirty = false;
    s.loadState = State::LoadState::loaded;
    cancelSaveTimer();
    enqueue([](const VisitStorage& storage) { return storage.remove(); }, nullptr);
}

bool VisitStore::trimToCapacity(const std::string* keeping) {
    auto& s = *state_;
    if (s.entries.size() <= capacity) return false;
    const Date now = s.clock();
    std::vector<const Visit*> candidates;
    for (const auto& [k, v] : s.entries) {
        if (keeping == nullptr || !unicode::canonicallyEqual(k, *keeping)) candidates.push_back(&v);
    }
    std::sort(candidates.begin(), candidates.end(),
              [&](const Visit* a, const Visit* b) { return State::isStronger(*b, *a, now); });
    const std::size_t excess = std::min(s.entries.size() - capacity, candidates.size());
    std::vector<std::string> doomed;
    for (std::size_t i = 0; i < excess; ++i) doomed.push_back(candidates[i]->path);
    for (const auto& k : doomed) s.entries.erase(k);
    return true;
}

// Loading

void VisitStore::load(std::function<void()> done) {
    auto& s = *state_;
    if (s.loadFinished) {
        if (done) done();
        return;
    }
    if (done) s.loadWaiters.push_back(std::move(done));
    if (!s.loadStarted) {
        s.loadStarted = true;
        performLoad();
    }
}

void VisitStore::performLoad() {
    auto& s = *state_;
    s.isLoading = true;
    auto self = shared_from_this();  // the load holds the store
    filekitcore::WorkerPool::general().submit(
        [self, folders = privateFolders(s.home), resolve = s.resolveLink, main = &s.main]() mutable {
            std::vector<std::string> resolved;
            for (const auto& folder : folders) {
                if (auto real = resolve(folder)) resolved.push_back(std::move(*real));
            }
            // The last reference must end on the main thread, never on a worker.
            main->post([self = std::move(self), resolved = std::move(resolved)] { self->rootsResolved(resolved); });
        });
}

void VisitStore::rootsResolved(const std::vector<std::string>& resolved) {
    auto& s = *state_;
    s.linkedSecretRoots.clear();
    for (const auto& text : resolved) s.linkedSecretRoots.push_back(folded(FSPath::local(text)));
    s.rootsReady = true;
    if (!isEnabled_) {
        finishLoad();
        return;
    }
    // The writer runs queued saves and deletes first.
    s.writer.submit([self = shared_from_this(), storage = s.storage, generation = s.generation,
                     main = &s.main]() mutable {
        auto result = storage.read();
        main->post([self = std::move(self), generation, result = std::move(result)]() mutable {
            self->fileRead(generation, std::move(result));
        });
    });
}

void VisitStore::fileRead(std::int64_t generation, VisitStorage::ReadResult result) {
    auto& s = *state_;
    if (!isEnabled_ || generation != s.generation) {
        finishLoad();
        return;
    }
    using Kind = VisitStorage::ReadResult::Kind;
    switch (result.kind) {
        case Kind::unreadable:
            visitsLog().error("Besuchsliste nicht lesbar, diese Sitzung schreibt sie nicht");
            s.loadState = State::LoadState::unreadable;
            break;
        case Kind::visits:
            merge(std::move(result.visits));
            s.loadState = State::LoadState::loaded;
            break;
        case Kind::missing:
        case Kind::broken:
            s.loadState = State::LoadState::loaded;
            break;
    }
    s.removedBeforeLoad.clear();
    if (s.isDirty && s.loadState == State::LoadState::loaded) scheduleSave();
    finishLoad();
}

void VisitStore::finishLoad() {
    auto& s = *state_;
    s.isLoading = false;
    s.loadFinished = true;
    auto waiters = std::exchange(s.loadWaiters, {});
    for (auto& w : waiters) w();
}

void VisitStore::merge(std::vector<Visit> visits) {
    auto& s = *state_;
    decltype(s.entries) result;
    bool dropped = false;
    for (auto& v : visits) {
        if (!isRecordable(FSPath::local(v.path), s.linkedSecretRoots) || s.removedBeforeLoad.contains(v.path)) {
            dropped = true;
            continue;
        }
        const std::string k = v.path;
        result.insert_or_assign(k, std::move(v));
    }
    s.removedBeforeLoad.clear();
    for (auto& [k, mine] : s.entries) {
        auto it = result.find(k);
        if (it == result.end()) {
            result.emplace(k, mine);
            continue;
        }
        Visit merged = mine;
        merged.count = filekitcore::ByteSum::clamped(mine.count, it->second.count);
        merged.last = it->second.last > mine.last ? it->second.last : mine.last;
        it->second = std::move(merged);
    }
    s.entries = std::move(result);
    const bool trimmed = trimToCapacity(nullptr);
    if (dropped || trimmed) s.isDirty = true;
}

// Saving

void VisitStore::scheduleSave() {
    auto& s = *state_;
    if (s.saveTimer) return;
    const std::uint64_t id = ++s.timerSerial;
    s.saveTimer = id;
    s.saveTimerStop = s.timers.start(s.saveClock, saveInterval, [weak = weak_from_this(), id, main = &s.main] {
        main->post([weak, id] {
            auto self = weak.lock();
            if (!self) return;
            auto& st = *self->state_;
            if (st.saveTimer != id) return;  // cancelled after it fired
            st.saveTimer.reset();
            if (st.isDirty && st.loadState == State::LoadState::loaded && !st.isLoading) self->writeNow();
        });
    });
}

void VisitStore::cancelSaveTimer() {
    auto& s = *state_;
    if (!s.saveTimer) return;
    s.saveTimerStop.request_stop();
    s.saveTimer.reset();
}

void VisitStore::writeNow() {
    auto& s = *state_;
    s.isDirty = false;
    std::vector<Visit> snapshot;
    snapshot.reserve(s.entries.size());
    for (const auto& [k, v] : s.entries) snapshot.push_back(v);
    std::sort(snapshot.begin(), snapshot.end(), [](const Visit& a, const Visit& b) { return a.path < b.path; });
    enqueue([snapshot = std::move(snapshot)](const VisitStorage& storage) { return storage.save(snapshot); },
            [weak = weak_from_this(), generation = s.generation] {
                auto self = weak.lock();
                if (self && self->state_->generation == generation && self->isEnabled_) self->state_->isDirty = true;
            });
}

void VisitStore::enqueue(std::function<std::expected<void, AnyError>(const VisitStorage&)> operation,
                         std::function<void()> onFailure) {
    auto& s = *state_;
    ++s.pendingWrites;
    s.writer.submit([weak = weak_from_this(), storage = s.storage, operation = std::move(operation),
                     onFailure = std::move(onFailure), main = &s.main] {
        auto outcome = operation(storage);
        std::optional<std::string> failure;
        if (!outcome) failure = outcome.error().describe();
        main->post([weak, failure = std::move(failure), onFailure] {
            const bool failed = failure.has_value();
            if (failed) visitsLog().error("Besuchsliste nicht geschrieben: {}", platform::Private(*failure));
            auto self = weak.lock();
            if (!self) return;
            auto& st = *self->state_;
            --st.pendingWrites;
            if (failed && onFailure) onFailure();
            if (st.pendingWrites == 0) {
                auto waiters = std::exchange(st.settleWaiters, {});
                for (auto& w : waiters) w();
            }
        });
    });
}

void VisitStore::afterWrites(std::function<void()> then) {
    auto& s = *state_;
    if (s.pendingWrites == 0) {
        then();
    } else {
        s.settleWaiters.push_back(std::move(then));
    }
}

void VisitStore::writeAndSettle(std::function<void()> then) {
    auto& s = *state_;
    cancelSaveTimer();
    if (s.isDirty && s.loadState == State::LoadState::loaded && !s.isLoading) writeNow();
    afterWrites(std::move(then));
}

void VisitStore::flush(std::function<void()> done) {
    auto& s = *state_;
    auto gate = std::make_shared<FlushGate>();
    gate->done = std::move(done);
    auto deliver = [gate](bool settled) {
        if (gate->delivered) return;
        gate->delivered = true;
        gate->timer.request_stop();
        if (!settled)
            visitsLog().error("Besuchsliste beim Beenden nicht abgewartet: Laden oder Sichern kam nicht zurueck");
        if (gate->done) gate->done();
    };
    gate->timer = s.timers.start(s.flushClock, flushGrace, [gate, deliver, main = &s.main] {
        main->post([gate, deliver] {
            gate->expired = true;
            deliver(false);
        });
    });
    auto writer = [weak = weak_from_this(), gate, deliver] {
        auto self = weak.lock();
        if (!self || gate->expired) {
            deliver(true);
            return;
        }
        self->writeAndSettle([deliver] { deliver(true); });
    };
    if (s.loadStarted && !s.loadFinished) {
        s.loadWaiters.push_back(std::move(writer));
    } else {
        writer();
    }
}

}  // namespace zorvik::commands
