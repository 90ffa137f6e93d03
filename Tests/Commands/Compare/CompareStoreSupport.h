#pragma once
// What the compare store's tests share: rows made from a path and a state, a scripted runner that
// hands its emit to the test and ends when told, and a store over a manual main queue.

#include "Commands/Compare/CompareStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stop_token>

namespace zorvik::testsupport::comparestore {

using namespace zorvik::commands;
using filekitcore::AnyError;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;
using Kind = CompareState::Kind;

inline std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream in(path);
    for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
    return parts;
}

inline FileItem item(const std::string& name, FileKind kind) {
    FileItem i;
    i.name = name;
    i.kind = kind;
    i.logicalSize = 1;
    return i;
}

inline CompareState stateOf(Kind kind) {
    return kind == Kind::notCompared ? CompareState::notCompared(CompareSkipReason::noAnswer) : CompareState{kind, {}};
}

// A row at `path` ("a/b"), present on the sides its state implies, files unless `folder`.
inline CompareRow row(const std::string& path, Kind kind, bool folder = false,
                      std::optional<CompareDirection> direction = std::nullopt, std::int64_t variant = 0) {
    CompareRow r;
    r.id = CompareRowID{split(path), variant};
    r.relativePath = r.id.relativePath;
    r.state = stateOf(kind);
    r.isFolder = folder;
    const FileKind k = folder ? FileKind::directory : FileKind::file;
    if (kind != Kind::onlyRight) r.left = item(r.relativePath.back(), k);
    if (kind != Kind::onlyLeft) r.right = item(r.relativePath.back(), k);
    r.direction = direction;
    return r;
}

inline CompareEvent rowsEvent(std::vector<CompareRow> rows) { return CompareEvent{CompareEvent::Rows{std::move(rows)}}; }
inline CompareEvent endEvent(bool complete, std::optional<CompareEndReason> reason = std::nullopt) {
    return CompareEvent{CompareEvent::End{complete, std::move(reason)}};
}

// A runner that gives the test its emit and returns `result` once finish() is called (or at once
// when `events` were given up front, after sending them).
class ScriptedRunner {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<CompareStore::Emit> emit;
        bool finished = false;
        bool returned = false;
        int calls = 0;
        bool stopSeen = false;
        std::expected<void, AnyError> result;
    };

    explicit ScriptedRunner(std::vector<CompareEvent> events = {}, std::expected<void, AnyError> result = {},
                            bool waitForFinish = false)
        : state_(std::make_shared<State>()), events_(std::move(events)), waitForFinish_(waitForFinish) {
        state_->result = std::move(result);
    }

    CompareStore::Runner runner() {
        return [state = state_, events = events_, wait = waitForFinish_](const CompareOptions&,
                                                                          const CompareStore::Emit& emit) {
            for (const auto& e : events) emit(e);
            const auto stop = filekitcore::TaskContext::current().stopToken();
            std::stop_callback wake(stop, [state] {
                std::lock_guard wakeLock(state->mutex);
                state->changed.notify_all();
            });
            std::unique_lock lock(state->mutex);
            ++state->calls;
            state->emit = emit;
            state->changed.notify_all();
            if (wait) {
                state->changed.wait_for(lock, std::chrono::seconds(30), [&] {
                    return state->finished || stop.stop_requested();
                });
                state->stopSeen = stop.stop_requested();
            }
            state->returned = true;
            state->changed.notify_all();
            return state->result;
        };
    }

    // Waits (bounded) until the runner was called.
    CompareStore::Emit emit() {
        std::unique_lock lock(state_->mutex);
        EXPECT_TRUE(state_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state_->emit.has_value(); }));
        return state_->emit.value_or(CompareStore::Emit([](const CompareEvent&) {}));
    }
    void finish() {
        std::lock_guard lock(state_->mutex);
        state_->finished = true;
        state_->changed.notify_all();
    }
    bool waitReturned() {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state_->returned; });
    }
    std::shared_ptr<State> state() const { return state_; }
    int calls() const {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    bool stopSeen() const {
        std::lock_guard lock(state_->mutex);
        return state_->stopSeen;
    }

private:
    std::shared_ptr<State> state_;
    std::vector<CompareEvent> events_;
    bool waitForFinish_;
};

class StoreFixture : public ::testing::Test {
public:
    std::shared_ptr<CompareStore> makeStore(CompareStore::Runner runner, FSPath left = FSPath::local("/l"),
                                            FSPath right = FSPath::local("/r")) {
        CompareStore::Setup setup;
        setup.left = std::move(left);
        setup.right = std::move(right);
        setup.mainQueue = &main;
        setup.runner = std::move(runner);
        return CompareStore::make(std::move(setup));
    }

    // Runs posted work until `done` holds (bounded by real time, not by a guess of speed).
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (!main.runOne()) main.waitForWork(std::chrono::milliseconds(200));
        }
        return true;
    }
    // Runs exactly the next posted function, waiting (bounded) for it.
    bool runNext() {
        if (main.pendingCount() == 0 && !main.waitForWork(std::chrono::seconds(30))) return false;
        return main.runOne();
    }

    // A store whose run stays open; the test sends events through `emit`. The fixture holds it
    // until its run has ended, unless `released`: then the test waits for its engine itself.
    std::shared_ptr<CompareStore> openStore(ScriptedRunner& scripted, bool released = false) {
        auto store = makeStore(scripted.runner());
        if (!released) open.emplace_back(scripted, store);
        store->start();
        emit = scripted.emit();
        return store;
    }
    void send(const CompareEvent& e) { emit(e); }
    void sendAndApply(const CompareEvent& e) {
        emit(e);
        EXPECT_TRUE(runNext());
    }

    void TearDown() override {
        // Every engine thread ends and is joined by its settle step, and no display build is left
        // to post into this queue.
        for (auto& [scripted, store] : open) {
            scripted.finish();
            EXPECT_TRUE(scripted.waitReturned());
            EXPECT_TRUE(runUntil([&] { return !store->isRunning() && !store->isBuildRunning(); }));
        }
        open.clear();
        main.drain();
    }

    filekitcore::ManualMainQueue main;
    CompareStore::Emit emit;
    std::vector<std::pair<ScriptedRunner, std::shared_ptr<CompareStore>>> open;  // copies share the state
};

}  // namespace zorvik::testsupport::comparestore
