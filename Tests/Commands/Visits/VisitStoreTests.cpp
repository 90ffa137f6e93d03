#include "Commands/Visits/VisitStore.h"

#include "Commands/Pane/PaneStoreTypes.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "Platform/Log.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace std::chrono_literals;
using filekitcore::FSPath;
using Date = VisitStore::Date;

constexpr auto maxCount = std::numeric_limits<std::int64_t>::max();

// Holds a worker until the test opens it.
class Latch {
public:
    std::atomic<bool> entered{false};
    void wait() {
        entered = true;
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

class VisitStoreTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    filekitcore::ManualMainQueue main;
    filekitcore::ManualClock saveClock;
    filekitcore::ManualClock flushClock;
    Date now = chr::sys_days(chr::year(2025) / 3 / 1) + 12h;
    VisitStorage storage{temp.path() / "data"};
    FSPath home = FSPath::local((temp.path() / "home").string());
    std::shared_ptr<VisitStore> store;

    void SetUp() override { fs::create_directories(home.posix()); }

    void makeStore() {
        VisitStore::Options options;
        options.clock = [this] { return now; };
        options.flushClock = &flushClock;
        store = VisitStore::make(storage, home, saveClock, main, options);
    }

    // Runs main-queue work until `done` holds (at most a few seconds of real time).
    bool pump(const std::function<bool()>& done) {
        for (int i = 0; i < 500; ++i) {
            main.drain();
            if (done()) return true;
            main.waitForWork(10ms);
        }
        return false;
    }

    void loadStore() {
        if (!store) makeStore();
        bool loaded = false;
        store->load([&] { loaded = true; });
        ASSERT_TRUE(pump([&] { return loaded; }));
    }

    void advanceSaveClock(chr::seconds by, const std::function<bool()>& until) {
        saveClock.advance(by);
        ASSERT_TRUE(pump(until));
    }

    void visit(const std::string& path, VisitSource source = VisitSource::pane) {
        store->record(FSPath::local(path), source);
    }

    std::int64_t countOf(const std::string& path) {
        for (const auto& v : store->ranked(1000)) {
            if (v.path == path) return v.count;
        }
        return 0;
    }

    std::vector<std::string> rankedPaths(int limit = 1000) {
        std::vector<std::string> out;
        for (const auto& v : store->ranked(limit)) out.push_back(v.path);
        return out;
    }

    std::vector<std::string> filePaths() {
        std::vector<std::string> out;
        for (const auto& v : storage.load()) out.push_back(v.path);
        return out;
    }

    void writeFile(const std::vector<Visit>& visits) { ASSERT_TRUE(storage.save(visits)); }
};

TEST(VisitStoreRules, RecordablePaths) {
    const std::vector<FSPath> roots{FSPath::local("/srv/geheim")};
    struct Case {
        FSPath path;
        bool recordable;
    };
    const std::vector<Case> cases{
        {FSPath::local("/home/a/Projekte"), true},
        {FSPath::local("/"), true},
        {FSPath::local("/home/a/Library/Mail/Keychains"), true},
        {FSPath::local("/home/a/.local/share/keyrings-old"), true},
        {FSPath::local("/srv/geheimnis"), true},
        {FSPath::local("home/a"), false},
        {FSPath(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/home/a"), false},
        {FSPath(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), "/a"), false},
        {FSPath::local("/home/a/../b"), false},
        {FSPath::local("/home/a/./b"), false},
        {FSPath::local("/home/a\tb"), false},
        {FSPath::local("/home/a\x7f"), false},
        {FSPath::local("/home/caf\xE9"), false},
        {FSPath::local("/home/a/.ssh"), false},
        {FSPath::local("/x/.SSH/keys"), false},
        {FSPath::local("/home/a/.GnuPG"), false},
        {FSPath::local("/Users/a/LIBRARY/keychains/x"), false},
        {FSPath::local("/home/a/.local/share/keyrings"), false},
        {FSPath::local("/home/a/.LOCAL/Share/Keyrings/login"), false},
        {FSPath::local("/home/a/.password-store/web"), false},
        {FSPath::local("/home/a/.pki/nssdb"), false},
        {FSPath::local("/srv/geheim"), false},
        {FSPath::local("/SRV/Geheim/sub"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VisitStore::isRecordable(c.path, roots), c.recordable) << c.path.posix();
    }
    const auto folders = VisitStore::privateFolders(FSPath::local("/home/a"));
    EXPECT_EQ(folders, (std::vector<std::string>{"/home/a/.ssh", "/home/a/.gnupg", "/home/a/Library/Keychains",
                                                 "/home/a/.local/share/keyrings", "/home/a/.password-store",
                                                 "/home/a/.pki"}));
}

TEST(VisitStoreRules, Weights) {
    const std::vector<std::pair<chr::seconds, double>> table{
        {-10s, 4}, {0s, 4}, {3599s, 4}, {3600s, 2}, {86399s, 2}, {86400s, 1}, {604799s, 1}, {604800s, 0.25}};
    for (auto [age, weight] : table) EXPECT_EQ(VisitStore::weight(age), weight) << age.count();
}

TEST_F(VisitStoreTest, VisitsBeforeTheLoadOrWhileDisabledAreNotCounted) {
    makeStore();
    visit("/a");
    loadStore();
    EXPECT_EQ(countOf("/a"), 0);

    store->setEnabled(false);
    visit("/a");
    EXPECT_EQ(countOf("/a"), 0);
    store->setEnabled(true);
    visit("/a");
    EXPECT_EQ(countOf("/a"), 1);
}

TEST_F(VisitStoreTest, SameArrivalFromPaneAndTerminalCountsOnce) {
    loadStore();
    struct Case {
        VisitSource second;
        chr::milliseconds after;
        std::int64_t count;
    };
    const std::vector<Case> cases{{VisitSource::terminal, 4900ms, 1},
                                  {VisitSource::terminal, 5000ms, 2},
                                  {VisitSource::pane, 1000ms, 2}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "/folder" + std::to_string(n++);
        visit(path, VisitSource::pane);
        now += c.after;
        visit(path, c.second);
        EXPECT_EQ(countOf(path), c.count) << path;
        now += 1h;
    }
}

TEST_F(VisitStoreTest, PaneVisitsCountOnlyNavigationToAnotherFolder) {
    loadStore();
    auto observe = store->paneObserver(FSPath::local("/start"));
    auto change = [](std::string path, LocationChangeCause cause, bool isVirtual = false) {
        return LocationChange{FSPath::local(path), isVirtual, cause};
    };
    using C = LocationChangeCause;
    struct Step {
        LocationChange change;
        std::int64_t visitsOfThird;
        std::size_t folders;
    };
    const std::vector<Step> steps{
        {change("/start", C::navigation), 0, 0},          // the folder already shown
        {change("/results", C::navigation, true), 0, 0},  // a result list or a comparison
        {change("/third", C::tab), 0, 0},                 // opening or switching a tab
        {change("/third", C::navigation), 0, 0},          // now already shown
        {change("/other", C::tab), 0, 0},
        {change("/third", C::navigation), 1, 1},          // navigating on to another folder
        {change("/shell", C::terminal), 1, 1},            // following the shell moves the trail only
        {change("/gone", C::relocation), 1, 1},
        {change("/third", C::navigation), 2, 1},
    };
    for (const auto& step : steps) {
        observe(step.change);
        now += 10s;
        EXPECT_EQ(countOf("/third"), step.visitsOfThird) << step.change.path.posix();
        EXPECT_EQ(rankedPaths().size(), step.folders) << step.change.path.posix();
    }
}

TEST_F(VisitStoreTest, LinkedPrivateFolderIsNotRecorded) {
    const fs::path elsewhere = temp.path() / "elsewhere";
    fs::create_directories(elsewhere / "sub");
    fs::create_directory_symlink(elsewhere, fs::path(home.posix()) / ".ssh");
    loadStore();
    visit((elsewhere / "sub").string());
    visit(elsewhere.string());
    visit(home.posix());
    EXPECT_EQ(rankedPaths(), std::vector<std::string>{home.posix()});
}

TEST_F(VisitStoreTest, RankingAndStrength) {
    loadStore();
    const Date start = now;
    auto visitAt = [&](const std::string& path, int times, chr::seconds ago) {
        now = start - ago;
        for (int i = 0; i < times; ++i) {
            visit(path);
            now += 6s;  // beyond the cross-source window, still the same age band
        }
    };
    visitAt("/three-an-hour-ago", 3, 3600s + 18s);
    visitAt("/one-a-minute-ago", 1, 60s);
    visitAt("/ten-eight-days-ago", 10, chr::hours(24 * 8) + 60s);
    visitAt("/b-thirty-minutes", 1, 1800s);
    visitAt("/a-thirty-minutes", 1, 1800s);
    now = start;

    EXPECT_EQ(store->strength("/three-an-hour-ago"), 6);
    EXPECT_EQ(store->strength("/ten-eight-days-ago"), 2.5);
    EXPECT_EQ(store->strength("/nowhere"), 0);
    EXPECT_EQ(rankedPaths(), (std::vector<std::string>{"/three-an-hour-ago", "/one-a-minute-ago", "/a-thirty-minutes",
                                                       "/b-thirty-minutes", "/ten-eight-days-ago"}));
    EXPECT_EQ(rankedPaths(2).size(), 2u);
    EXPECT_TRUE(store->ranked(0).empty());
    EXPECT_TRUE(store->ranked(-1).empty());
}

// A visit at the clock's far end is older than the clock's own ticks can tell from now.
TEST_F(VisitStoreTest, VisitFromLongAgoRanksWithoutOverflow) {
    writeFile({Visit{"/old", 4, Date(chr::sys_days(chr::year(1700) / 1 / 1))}});
    loadStore();
    EXPECT_EQ(store->strength("/old"), 1);
    EXPECT_EQ(rankedPaths(), std::vector<std::string>{"/old"});
}

TEST_F(VisitStoreTest, CapacityDropsTheWeakestOtherEntry) {
    loadStore();
    char name[16];
    for (int i = 0; i < 500; ++i) {
        std::snprintf(name, sizeof name, "/f%03d", i);
        visit(name);
    }
    visit("/zzz");  // as strong and recent as all others, and sorts last: still kept
    const auto paths = rankedPaths();
    EXPECT_EQ(paths.size(), 500u);
    EXPECT_EQ(countOf("/zzz"), 1);
    EXPECT_EQ(countOf("/f499"), 0);
    EXPECT_EQ(countOf("/f498"), 1);
}

TEST_F(VisitStoreTest, CountsSaturate) {
    writeFile({{"/full", maxCount, now - 1h}});
    loadStore();
    visit("/full");
    EXPECT_EQ(countOf("/full"), maxCount);
}

TEST_F(VisitStoreTest, MergeAddsCountsAndKeepsTheLaterVisit) {
    writeFile({{"/both", 3, now + 1h}, {"/file-only", 2, now - 1h}, {"/sat", maxCount, now}, {"/x/.ssh/in", 5, now}});
    Latch reading;
    storage.readProbe = [&] { reading.wait(); };
    makeStore();
    bool loaded = false;
    store->load([&] { loaded = true; });
    // The private folders are resolved before the read: visits count from then on.
    ASSERT_TRUE(pump([&] { return reading.entered.load(); }));
    visit("/both");
    visit("/sat");
    visit("/memory-only");
    reading.open();
    ASSERT_TRUE(pump([&] { return loaded; }));

    const auto all = store->ranked(10);
    EXPECT_NE(std::find(all.begin(), all.end(), Visit{"/both", 4, now + 1h}), all.end());
    EXPECT_EQ(countOf("/file-only"), 2);
    EXPECT_EQ(countOf("/sat"), maxCount);
    EXPECT_EQ(countOf("/memory-only"), 1);
    EXPECT_EQ(countOf("/x/.ssh/in"), 0);
    advanceSaveClock(30s, [&] { return filePaths().at(2) == "/memory-only"; });
    EXPECT_EQ(filePaths(), (std::vector<std::string>{"/both", "/file-only", "/memory-only", "/sat"}));
}

TEST_F(VisitStoreTest, SavesThirtySecondsAfterTheFirstChange) {
    loadStore();
    visit("/a");
    saveClock.advance(20s);
    visit("/b");  // does not restart the delay
    main.drain();
    EXPECT_FALSE(fs::exists(storage.fileURL));
    advanceSaveClock(10s, [&] { return fs::exists(storage.fileURL); });
    EXPECT_EQ(filePaths(), (std::vector<std::string>{"/a", "/b"}));
}

TEST_F(VisitStoreTest, BrokenFileIsReplacedByTheNextSave) {
    fs::create_directories(storage.fileURL.parent_path());
    std::ofstream(storage.fileURL) << "{kaputt";
    loadStore();
    EXPECT_TRUE(rankedPaths().empty());
    visit("/a");
    advanceSaveClock(30s, [&] { return storage.read().kind == VisitStorage::ReadResult::Kind::visits; });
    EXPECT_EQ(filePaths(), std::vector<std::string>{"/a"});
}

TEST_F(VisitStoreTest, UnreadableFileIsNeverOverwritten) {
    fs::create_directories(storage.fileURL.parent_path());
    ASSERT_EQ(::mkfifo(storage.fileURL.c_str(), 0600), 0);
    std::vector<std::string> logged;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.category == "visits") logged.push_back(line.message);
    });
    loadStore();
    visit("/a");
    EXPECT_EQ(countOf("/a"), 1);  // still counted in memory
    saveClock.advance(30s);
    bool flushed = false;
    store->flush([&] { flushed = true; });
    ASSERT_TRUE(pump([&] { return flushed; }));
    main.drain();
    EXPECT_TRUE(fs::is_fifo(storage.fileURL));
    EXPECT_EQ(logged, std::vector<std::string>{"Besuchsliste nicht lesbar, diese Sitzung schreibt sie nicht"});
}

TEST_F(VisitStoreTest, RemovedWhileLoadingIsDroppedFromTheFile) {
    writeFile({{"/a", 1, now}, {"/b", 1, now}});
    Latch reading;
    storage.readProbe = [&] { reading.wait(); };
    makeStore();
    bool loaded = false;
    store->load([&] { loaded = true; });
    store->remove("/a");
    reading.open();
    ASSERT_TRUE(pump([&] { return loaded; }));
    EXPECT_EQ(rankedPaths(), std::vector<std::string>{"/b"});
    advanceSaveClock(30s, [&] { return filePaths().size() == 1; });
    EXPECT_EQ(filePaths(), std::vector<std::string>{"/b"});
}

TEST_F(VisitStoreTest, SwitchingOffDeletesTheFileAndDiscardsARunningLoad) {
    writeFile({{"/a", 1, now}});
    Latch reading;
    storage.readProbe = [&] { reading.wait(); };
    makeStore();
    bool loaded = false;
    store->load([&] { loaded = true; });
    ASSERT_TRUE(pump([&] { return reading.entered.load(); }));
    store->setEnabled(false);
    reading.open();
    ASSERT_TRUE(pump([&] { return loaded && !fs::exists(storage.fileURL); }));
    EXPECT_TRUE(rankedPaths().empty());

    store->setEnabled(true);  // an empty history, saved as usual
    visit("/b");
    advanceSaveClock(30s, [&] { return fs::exists(storage.fileURL); });
    EXPECT_EQ(filePaths(), std::vector<std::string>{"/b"});
}

TEST_F(VisitStoreTest, FlushWritesAtOnceAndGivesUpOnAHungLoad) {
    std::vector<std::string> logged;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.category == "visits") logged.push_back(line.message);
    });
    makeStore();
    bool flushed = false;
    store->flush([&] { flushed = true; });
    EXPECT_TRUE(flushed);  // nothing to write, no load: at once

    loadStore();
    visit("/a");
    flushed = false;
    store->flush([&] { flushed = true; });
    ASSERT_TRUE(pump([&] { return flushed; }));
    EXPECT_EQ(filePaths(), std::vector<std::string>{"/a"});
    EXPECT_TRUE(logged.empty());

    // A second store whose read never returns.
    Latch reading;
    VisitStorage hung = storage;
    hung.readProbe = [&] { reading.wait(); };
    VisitStore::Options options;
    options.flushClock = &flushClock;
    auto other = VisitStore::make(hung, home, saveClock, main, options);
    other->load();
    flushed = false;
    other->flush([&] { flushed = true; });
    main.drain();
    EXPECT_FALSE(flushed);
    flushClock.advance(2s);
    ASSERT_TRUE(pump([&] { return flushed; }));
    EXPECT_EQ(logged,
              std::vector<std::string>{"Besuchsliste beim Beenden nicht abgewartet: Laden oder Sichern kam nicht zurueck"});
    reading.open();
    std::weak_ptr<VisitStore> gone = other;
    other.reset();
    EXPECT_TRUE(pump([&] { return gone.expired(); }));
}

TEST_F(VisitStoreTest, FailedSaveIsRetriedByTheFlush) {
    std::vector<std::string> logged;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.category == "visits") logged.push_back(line.message);
    });
    loadStore();
    fs::create_directories(storage.fileURL / "block");  // a folder in the file's place: the rename fails
    visit("/a");
    advanceSaveClock(30s, [&] { return !logged.empty(); });
    EXPECT_TRUE(logged.at(0).starts_with("Besuchsliste nicht geschrieben: "));

    fs::remove_all(storage.fileURL);
    bool flushed = false;
    store->flush([&] { flushed = true; });
    ASSERT_TRUE(pump([&] { return flushed; }));
    EXPECT_EQ(filePaths(), std::vector<std::string>{"/a"});
}

}  // namespace
}  // namespace zorvik::commands
