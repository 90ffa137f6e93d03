#pragma once
// A search window store over the workspace fixture's temp trees: runs come from a scripted engine
// the test feeds, or from the real engine. Pumping runs the store's main queue and Qt's posted
// events until a condition holds.

#include "AppShell/Settings/AppSettings.h"
#include "Commands/Search/SearchWindowStore.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace zorvik::appshell::testing {

class SearchWindowFixture : public testsupport::WorkspaceFixture {
protected:
    std::shared_ptr<filekitcore::ManualClock> ticks = std::make_shared<filekitcore::ManualClock>();
    std::vector<filekitcore::StreamContinuation<search::SearchEvent>> feeds;
    std::shared_ptr<commands::SearchWindowStore> search;
    platform::UserDefaults defaults = platform::UserDefaults::inMemory();
    AppSettings settings{defaults};

    void make(bool scripted = true) {
        buildDefault();
        commands::SearchWindowStore::Config c;
        c.workspace = store;
        c.fileSystem = local;
        c.mainQueue = &queue;
        c.clock = ticks;
        if (scripted) {
            c.engine = [this](const search::SearchQuery&, const std::shared_ptr<filekitcore::FileSystem>&) {
                auto [stream, feed] = filekitcore::makeStream<search::SearchEvent>();
                feeds.push_back(feed);
                return std::move(stream);
            };
        }
        search = commands::SearchWindowStore::make(std::move(c));
    }
    void TearDown() override {
        for (auto& feed : feeds) feed.finish();
        if (search) {
            EXPECT_TRUE(pump([&] { return search->state().kind != commands::SearchWindowStore::State::Kind::running; }));
        }
        settleUI();
    }
    ~SearchWindowFixture() override {
        search.reset();
        queue.drain();
    }
    filekitcore::StreamContinuation<search::SearchEvent>& feed() { return feeds.back(); }

    // Runs the main queue and Qt's events until `done` (bounded).
    bool pump(const std::function<bool()>& done, int rounds = 2000) {
        for (int i = 0; i < rounds; ++i) {
            queue.drain();
            QCoreApplication::processEvents();
            if (done()) return true;
            queue.waitForWork(std::chrono::milliseconds(5));
        }
        return done();
    }
    // Pumps until nothing is left to do for a few rounds.
    void settleUI() {
        for (int quiet = 0; quiet < 3;) {
            const bool worked = queue.drain() > 0;
            QCoreApplication::processEvents();
            quiet = worked ? 0 : quiet + 1;
        }
    }
    bool settledAs(commands::SearchWindowStore::State::Kind kind) {
        return pump([&] { return search->state().kind == kind; });
    }

public:
    static search::SearchHit hit(const filekitcore::FSPath& root, std::vector<std::string> relative,
                                 std::int64_t size = 0, std::int64_t seconds = 0) {
        search::SearchHit h;
        h.path = root;
        for (const auto& name : relative) h.path = h.path.appending(name);
        h.item.name = relative.back();
        h.item.id = filekitcore::FileID::inode(1, std::hash<std::string>{}(h.path.posix()));
        h.item.logicalSize = size;
        h.item.modified.seconds = seconds;
        h.relativePath = std::move(relative);
        h.depth = static_cast<std::int64_t>(h.relativePath.size());
        return h;
    }
protected:
    // Feeds hits to the running run and waits until the store holds `total`.
    bool deliver(const std::vector<search::SearchHit>& hits, std::size_t total) {
        for (const auto& h : hits) feed().yield(h);
        return pump([&] { return search->hits().size() == total; });
    }
};

}  // namespace zorvik::appshell::testing
