// The applier: one pass for a burst of key maps, in a fixed order, never while a menu or a
// modal dialog is up.

#include "AppShell/Keymap/KeymapApplier.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"

#include <QMenuBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::CommandID;
using commands::Keymap;
using commands::KeyChord;

Keymap mapWith(const char* chord) {
    Keymap keymap;
    keymap.bindings[*KeyChord::parse(chord)] = CommandID::quickConnect;
    return keymap;
}

struct Counting {
    std::vector<std::string> calls;
    std::vector<Keymap> applied;
    std::vector<QMenuBar*> menus;
    QMenuBar* menuBar = nullptr;
    bool busy = false;
    std::function<void()> duringPass;

    KeymapApplier::Targets targets() {
        KeymapApplier::Targets t;
        t.setKeymap = [this](const Keymap& keymap) {
            calls.push_back("setKeymap");
            applied.push_back(keymap);
            if (duringPass) std::exchange(duringPass, nullptr)();
        };
        t.mainMenu = [this] { return menuBar; };
        t.rebind = [this](QMenuBar* menu, const Keymap&) {
            calls.push_back("rebind");
            menus.push_back(menu);
        };
        t.refreshShortcutHints = [this] { calls.push_back("hints"); };
        t.refreshForKeymap = [this] { calls.push_back("functionBar"); };
        return t;
    }
};

class KeymapApplierTest : public ::testing::Test {
public:
    filekitcore::ManualMainQueue queue;
    filekitcore::ManualClock clock;
    Counting fake;
    std::shared_ptr<KeymapApplier> applier =
        KeymapApplier::make(fake.targets(), {&queue, &clock, [this] { return fake.busy; }});
    const std::vector<std::string> onePass{"setKeymap", "rebind", "hints", "functionBar"};
};

TEST_F(KeymapApplierTest, BurstBecomesOnePassWithTheNewestMap) {
    QMenuBar menuBar;
    fake.menuBar = &menuBar;
    applier->schedule(mapWith("cmd+opt+shift+1"));
    applier->schedule(mapWith("cmd+opt+shift+2"));
    applier->schedule(mapWith("cmd+opt+shift+3"));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.drain();
    EXPECT_EQ(fake.calls, onePass);
    EXPECT_EQ(fake.applied, std::vector<Keymap>{mapWith("cmd+opt+shift+3")});
    EXPECT_EQ(fake.menus, std::vector<QMenuBar*>{&menuBar});
    EXPECT_FALSE(applier->isScheduled());
}

TEST_F(KeymapApplierTest, ScheduleDuringThePassGetsASecondPass) {
    fake.duringPass = [this] { applier->schedule(mapWith("cmd+opt+shift+2")); };
    applier->schedule(mapWith("cmd+opt+shift+1"));
    queue.drain();
    auto twice = onePass;
    twice.insert(twice.end(), onePass.begin(), onePass.end());
    EXPECT_EQ(fake.calls, twice);
    EXPECT_EQ(fake.applied, (std::vector<Keymap>{mapWith("cmd+opt+shift+1"), mapWith("cmd+opt+shift+2")}));
    // Without a menu bar the other three still run, and the menu is asked with none.
    EXPECT_EQ(fake.menus, (std::vector<QMenuBar*>{nullptr, nullptr}));
}

TEST_F(KeymapApplierTest, WaitsWhileAMenuIsOpen) {
    fake.busy = true;
    applier->schedule(mapWith("cmd+opt+shift+1"));
    queue.drain();
    EXPECT_TRUE(fake.calls.empty());
    // Still busy 50 ms later: it looks again later.
    clock.advance(KeymapApplier::retryDelay);
    ASSERT_TRUE(filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(10)));
    queue.drain();
    EXPECT_TRUE(fake.calls.empty());
    applier->schedule(mapWith("cmd+opt+shift+2"));
    EXPECT_EQ(queue.pendingCount(), 0u) << "the waiting pass will apply it";

    fake.busy = false;
    clock.advance(KeymapApplier::retryDelay);
    ASSERT_TRUE(filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(10)));
    queue.drain();
    EXPECT_EQ(fake.calls, onePass);
    EXPECT_EQ(fake.applied, std::vector<Keymap>{mapWith("cmd+opt+shift+2")});
}

TEST_F(KeymapApplierTest, PassAfterTheApplierIsGoneDoesNothing) {
    applier->schedule(mapWith("cmd+opt+shift+1"));
    applier.reset();
    queue.drain();
    EXPECT_TRUE(fake.calls.empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
