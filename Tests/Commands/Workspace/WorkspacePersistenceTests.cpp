#include "Commands/Workspace/WorkspacePersistence.h"

#include "FileKitCore/Paths/FSPath.h"
#include "Platform/Log.h"
#include "Platform/TempFolder.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using filekitcore::FSPath;

class WorkspacePersistenceTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    platform::UserDefaults defaults = *platform::UserDefaults::open(temp.path() / "defaults.json");
    std::vector<std::string> logged;
    platform::LogCapture capture{[this](const platform::LogLine& line) {
        if (line.category == "lifecycle") logged.push_back(line.message);
    }};
};

TEST_F(WorkspacePersistenceTest, StoresOneJSONTextAndReadsItBack) {
    EXPECT_EQ(WorkspacePersistence::load(defaults), std::nullopt);
    auto snapshot = WorkspaceSnapshot::initial(FSPath::local("/home/anna"));
    snapshot.quickViewSide = PaneSide::right;
    ASSERT_TRUE(WorkspacePersistence::save(defaults, snapshot));
    EXPECT_EQ(defaults.string("workspaceSnapshot"), snapshot.encodedText());
    EXPECT_EQ(WorkspacePersistence::load(*platform::UserDefaults::open(defaults.file())), snapshot);
    EXPECT_TRUE(logged.empty());
}

TEST_F(WorkspacePersistenceTest, UnreadableSnapshotChangesNothing) {
    ASSERT_TRUE(defaults.set("workspaceSnapshot", R"({"left":{}})"));
    EXPECT_EQ(WorkspacePersistence::load(defaults), std::nullopt);
    EXPECT_EQ(defaults.string("workspaceSnapshot"), R"({"left":{}})");
    EXPECT_EQ(logged, (std::vector<std::string>{"Gespeicherter Arbeitsbereich unlesbar — Rueckfall auf Home"}));
}

// One folder name that is not UTF-8 must not cost the whole layout.
TEST_F(WorkspacePersistenceTest, FolderWithBadBytesIsSavedAsItsAncestorAndTheRestIsKept) {
    auto snapshot = WorkspaceSnapshot::initial(FSPath::local("/home/anna"));
    snapshot.left.tabs.push_back(std::string("/home/anna/caf\xE9"));
    snapshot.left.activeTab = 1;
    snapshot.right.tabs = {"/srv"};
    ASSERT_TRUE(WorkspacePersistence::save(defaults, snapshot));

    auto loaded = WorkspacePersistence::load(*platform::UserDefaults::open(defaults.file()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->left.tabs, (std::vector<std::string>{"/home/anna", "/home/anna"}));
    EXPECT_EQ(loaded->left.activeTab, 1);
    EXPECT_EQ(loaded->right.tabs, (std::vector<std::string>{"/srv"}));
    EXPECT_EQ(logged, (std::vector<std::string>{"1 Pfade ohne gueltiges UTF-8 als Elternordner gespeichert"}));
}

TEST_F(WorkspacePersistenceTest, ExistingFolderTest) {
    fs::create_directories(temp.path() / "dir");
    std::ofstream(temp.path() / "file") << "x";
    fs::create_directory_symlink(temp.path() / "dir", temp.path() / "link");
    const std::vector<std::pair<std::string, bool>> cases{
        {"dir", true}, {"link", true}, {"file", false}, {"missing", false}};
    for (const auto& [name, folder] : cases) {
        EXPECT_EQ(WorkspacePersistence::isExistingFolder(FSPath::local((temp.path() / name).string())), folder) << name;
    }
}

TEST_F(WorkspacePersistenceTest, StartSnapshot) {
    const FSPath home = FSPath::local((temp.path() / "home").string());
    EXPECT_EQ(WorkspacePersistence::startSnapshot(std::nullopt, home), WorkspaceSnapshot::initial(home));

    fs::create_directories(temp.path() / "kept");
    PaneSnapshot pane;
    pane.tabs = {(temp.path() / "gone").string(), (temp.path() / "kept").string()};
    pane.sort = SortSpec{SortKey::name, true};
    const auto start = WorkspacePersistence::startSnapshot(WorkspaceSnapshot(pane, pane, PaneSide::right), home);
    EXPECT_EQ(start.left.tabs, std::vector<std::string>{(temp.path() / "kept").string()});
    EXPECT_EQ(start.activeSide, PaneSide::right);
}

TEST_F(WorkspacePersistenceTest, HangingReachabilityTestTimesOutAsUnreachable) {
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        std::atomic<bool> entered{false};
    };
    auto gate = std::make_shared<Gate>();
    auto isReachable = [gate](const FSPath& p) {
        if (p.posix() != "/dead-mount") return true;
        gate->entered = true;
        std::unique_lock lock(gate->m);
        gate->cv.wait(lock, [&] { return gate->open; });
        return true;
    };
    PaneSnapshot left;
    left.tabs = {"/a", "/dead-mount", "/c"};
    left.activeTab = 2;
    left.sort = SortSpec{SortKey::name, true};
    PaneSnapshot right = left;
    right.tabs = {"/c"};
    right.activeTab = 0;

    filekitcore::ManualClock clock;
    std::jthread timer([&] {
        while (!gate->entered) std::this_thread::yield();
        clock.waitForSleepers(1);
        clock.advance(2s);
    });
    const auto start = WorkspacePersistence::startSnapshot(WorkspaceSnapshot(left, right, PaneSide::left),
                                                           FSPath::local("/home/anna"), isReachable, clock);
    // Answered in time: kept. The hung one and those after it: unreachable.
    EXPECT_EQ(start.left.tabs, std::vector<std::string>{"/a"});
    EXPECT_EQ(start.left.activeTab, 0);
    EXPECT_EQ(start.right.tabs, std::vector<std::string>{"/home/anna"});
    {
        std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
}

}  // namespace
}  // namespace zorvik::commands
