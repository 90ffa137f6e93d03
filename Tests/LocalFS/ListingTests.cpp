#include "LocalFS/DirectoryReader.h"
#include "LocalFS/ListingStats.h"
#include "LocalFS/LocalFS.h"
#include "LocalFSTestSupport.h"
#include "Platform/Log.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>

using namespace zorvik::filekitcore;
using namespace zorvik::localfs;
using namespace zorvik::localfs::testing;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

std::shared_ptr<ManualClock> manualClock() { return std::make_shared<ManualClock>(); }

// A clock that moves forward by `step` every time it is read.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(ClockDuration step) : step_(step) {}
    ClockInstant now() const override { return ClockInstant{} + step_ * calls_.fetch_add(1); }
    bool sleepUntil(ClockInstant, std::stop_token) override { return true; }

private:
    ClockDuration step_;
    mutable std::atomic<std::int64_t> calls_{0};
};

// A clock that stands still and holds the listing once `threshold` entries were read, until released.
class GatedClock final : public Clock {
public:
    GatedClock(std::shared_ptr<ListingStats> stats, std::int64_t threshold) : stats_(std::move(stats)), threshold_(threshold) {}
    ClockInstant now() const override {
        if (stats_->entriesRead() >= threshold_) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        return {};
    }
    bool sleepUntil(ClockInstant, std::stop_token) override { return true; }
    void waitUntilHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::shared_ptr<ListingStats> stats_;
    std::int64_t threshold_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool held_ = false;
    bool released_ = false;
};

TEST(LocalFSListing, EmptyFolderGivesOnlyTheEnd) {
    TempFolder temp;
    auto stats = std::make_shared<ListingStats>();
    LocalFS fs(nullptr, 2000, 33ms, stats, nullptr, manualClock());
    auto result = drain(fs.list(pathOf(temp.path())));
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.batchSizes.empty());
    ASSERT_EQ(result.endCount, 1);
    EXPECT_EQ(*result.end, ListingSummary());
    EXPECT_EQ(stats->listingsStarted(), 1);
    EXPECT_EQ(stats->listingsFinished(), 1);
    EXPECT_EQ(stats->endsEmitted(), 1);
}

// Without time passing, batches are cut by size alone.
TEST(LocalFSListing, BatchesAreCutAtTheBatchSize) {
    struct Case {
        int entries;
        std::vector<std::size_t> batches;
    };
    for (const Case& c : {Case{2000, {2000}}, Case{2001, {2000, 1}}, Case{4500, {2000, 2000, 500}}}) {
        TempFolder temp;
        makeFiles(temp.path(), c.entries);
        auto stats = std::make_shared<ListingStats>();
        LocalFS fs(nullptr, 2000, 33ms, stats, nullptr, manualClock());
        auto result = drain(fs.list(pathOf(temp.path())));
        EXPECT_FALSE(result.error) << c.entries;
        EXPECT_EQ(result.batchSizes, c.batches) << c.entries;
        EXPECT_EQ(result.endCount, 1) << c.entries;
        EXPECT_EQ(stats->entriesRead(), c.entries);
    }
}

TEST(LocalFSListing, SlowEntriesAreDeliveredAfterTheFlushInterval) {
    TempFolder temp;
    makeFiles(temp.path(), 10);
    // Every reading of the clock is 10 ms later: a batch is due with every fourth entry or so.
    LocalFS fs(nullptr, 2000, 33ms, nullptr, nullptr, std::make_shared<SteppingClock>(10ms));
    auto result = drain(fs.list(pathOf(temp.path())));
    ASSERT_FALSE(result.error);
    EXPECT_GT(result.batchSizes.size(), 1u);
    for (std::size_t size : result.batchSizes) EXPECT_LE(size, 4u);
    EXPECT_EQ(std::accumulate(result.batchSizes.begin(), result.batchSizes.end(), std::size_t{0}), 10u);
    EXPECT_EQ(result.endCount, 1);
}

TEST(LocalFSListing, EntriesAreDescribedByteExactWithoutDotEntries) {
    TempFolder temp;
    const std::string odd = "caf\xe9-\xff\xfe";  // not UTF-8
    writeFile(temp.path() / odd, "abc");
    ::mkdir((temp.path() / "sub").c_str(), 0755);
    ::symlink("nowhere", (temp.path() / "link").c_str());
    ::mkfifo((temp.path() / "pipe").c_str(), 0644);

    LocalFS fs(nullptr);
    auto result = drain(fs.list(pathOf(temp.path())));
    ASSERT_FALSE(result.error);
    std::map<std::string, FileItem> byName;
    for (auto& item : result.items) byName[item.name] = item;
    ASSERT_EQ(byName.size(), 4u);
    ASSERT_TRUE(byName.contains(odd));
    EXPECT_EQ(byName[odd].kind, FileKind::file);
    EXPECT_EQ(byName[odd].logicalSize, 3);
    EXPECT_EQ(byName["sub"].kind, FileKind::directory);
    EXPECT_EQ(byName["link"].kind, FileKind::symlink);
    EXPECT_EQ(byName["pipe"].kind, FileKind::other);

    // The listed name leads back to its file.
    auto item = fs.stat(pathOf(temp.path()).appending(odd));
    ASSERT_TRUE(item) << item.error().describe();
    EXPECT_EQ(item->name, odd);
    EXPECT_EQ(item->id, byName[odd].id);
}

TEST(LocalFSListing, LinksTellWhatTheyLeadTo) {
    TempFolder temp;
    ::mkdir((temp.path() / "folder").c_str(), 0755);
    writeFile(temp.path() / "file.txt", "abc");
    ::mkfifo((temp.path() / "pipe").c_str(), 0644);
    struct Case {
        const char* name;
        const char* target;
        LinkTarget expected;
    };
    const std::vector<Case> cases = {
        {"to-folder", "folder", LinkTarget::directory},
        {"to-link-to-folder", "to-folder", LinkTarget::directory},
        {"to-file", "file.txt", LinkTarget::file},
        {"to-pipe", "pipe", LinkTarget::other},
        {"broken", "nowhere", LinkTarget::broken},
        {"loop", "loop", LinkTarget::broken},
    };
    for (const Case& c : cases) ASSERT_EQ(::symlink(c.target, (temp.path() / c.name).c_str()), 0) << c.name;

    LocalFS fs(nullptr);
    std::vector<std::string> names;
    for (const Case& c : cases) names.emplace_back(c.name);
    names.emplace_back("folder");
    const auto entries = fs.statEntries(pathOf(temp.path()), names);
    ASSERT_TRUE(entries);
    for (std::size_t parallelism : {std::size_t{1}, DirectoryReader::maxParallelism}) {
        std::map<std::string, FileItem> byName;
        auto read = DirectoryReader::read(
            pathOf(temp.path()), nullptr,
            [&](FileItem&& item) {
                byName[item.name] = std::move(item);
                return true;
            },
            parallelism);
        ASSERT_TRUE(read.has_value());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            EXPECT_EQ(byName[c.name].kind, FileKind::symlink) << c.name;
            EXPECT_EQ(byName[c.name].linkTarget, c.expected) << c.name << " parallelism " << parallelism;
            // Examining one entry describes it as the listing does.
            auto single = fs.stat(pathOf(temp.path()).appending(c.name));
            ASSERT_TRUE(single) << c.name;
            EXPECT_EQ(*single, byName[c.name]) << c.name;
            ASSERT_TRUE((*entries)[i]) << c.name;
            EXPECT_EQ(*(*entries)[i], byName[c.name]) << c.name;
        }
        EXPECT_EQ(byName["folder"].linkTarget, LinkTarget::unknown);
        EXPECT_TRUE(byName["folder"].leadsToFolder());
        EXPECT_TRUE(byName["to-folder"].leadsToFolder());
        EXPECT_FALSE(byName["to-file"].leadsToFolder());
    }
}

TEST(LocalFSListing, ParallelExaminationKeepsOrderItemsAndEnds) {
    TempFolder temp;
    for (int i = 0; i < 700; ++i) writeFile(temp.path() / ("f" + std::to_string(i)), std::string(i % 7, 'x'));
    ::mkdir((temp.path() / "sub").c_str(), 0755);
    ::symlink("nowhere", (temp.path() / "link").c_str());
    auto readAll = [&](std::size_t parallelism, std::size_t stopAfter) {
        std::vector<FileItem> items;
        auto result = DirectoryReader::read(
            pathOf(temp.path()), nullptr,
            [&](FileItem&& item) {
                items.push_back(std::move(item));
                return items.size() < stopAfter;
            },
            parallelism);
        EXPECT_TRUE(result.has_value());
        return items;
    };
    const auto serial = readAll(1, SIZE_MAX);
    ASSERT_EQ(serial.size(), 702u);
    EXPECT_EQ(readAll(DirectoryReader::maxParallelism, SIZE_MAX), serial);
    EXPECT_EQ(readAll(3, SIZE_MAX), serial);
    // A handler that ends the read ends it at that entry.
    const auto stopped = readAll(DirectoryReader::maxParallelism, 300);
    ASSERT_EQ(stopped.size(), 300u);
    EXPECT_TRUE(std::equal(stopped.begin(), stopped.end(), serial.begin()));
}

// Entries the caller does not examine come with their name and kind alone, in the order and among
// the entries of a full listing; every other entry is described as a full listing describes it.
TEST(LocalFSListing, EntriesTheCallerDoesNotExamineComeWithNameAndKindAlone) {
    TempFolder temp;
    for (int i = 0; i < 300; ++i) writeFile(temp.path() / ("f" + std::to_string(i) + (i % 3 ? ".dat" : ".txt")), "xy");
    ::mkdir((temp.path() / "sub.dat").c_str(), 0755);
    ::symlink("nowhere", (temp.path() / "link.dat").c_str());
    ::symlink("f0.txt", (temp.path() / "link.txt").c_str());
    ::mkfifo((temp.path() / "pipe.dat").c_str(), 0644);
    std::vector<std::pair<std::string, FileKind>> asked;
    std::mutex askedMutex;
    const ListingOptions::EntryFilter examines = [&](std::string_view name, FileKind kind) {
        std::lock_guard lock(askedMutex);
        asked.emplace_back(std::string(name), kind);
        return kind == FileKind::directory || name.ends_with(".txt");
    };
    auto unexamined = [](const FileItem& full) {
        FileItem bare;
        bare.name = full.name;
        bare.kind = full.kind;
        return bare;
    };

    LocalFS fs(nullptr);
    const auto full = drain(fs.list(pathOf(temp.path())));
    ASSERT_FALSE(full.error);
    ASSERT_EQ(full.items.size(), 304u);
    std::vector<FileItem> expected;
    for (const FileItem& item : full.items) {
        const bool examined = item.kind == FileKind::directory || item.name.ends_with(".txt");
        expected.push_back(examined ? item : unexamined(item));
    }

    ListingOptions options;
    options.examines = examines;
    const auto listed = drain(fs.list(pathOf(temp.path()), options));
    ASSERT_FALSE(listed.error);
    EXPECT_EQ(listed.items, expected);
    // Each entry was asked about once, with the kind its examination gives.
    ASSERT_EQ(asked.size(), full.items.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].first, full.items[i].name);
        EXPECT_EQ(asked[i].second, full.items[i].kind) << asked[i].first;
    }

    // Examined on several threads, the same; also where the caller asks for more at once.
    for (std::size_t parallelism : {std::size_t{3}, DirectoryReader::maxParallelism}) {
        std::vector<FileItem> items;
        auto read = DirectoryReader::read(
            pathOf(temp.path()), nullptr,
            [&](FileItem&& item) {
                items.push_back(std::move(item));
                return true;
            },
            parallelism, examines);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(items, expected) << "parallelism " << parallelism;

        ListingOptions atOnce = options;
        atOnce.examinedAtOnce = parallelism;
        const auto listedAtOnce = drain(fs.list(pathOf(temp.path()), atOnce));
        ASSERT_FALSE(listedAtOnce.error);
        EXPECT_EQ(listedAtOnce.items, expected) << "at once " << parallelism;
        atOnce.examines = nullptr;
        EXPECT_EQ(drain(fs.list(pathOf(temp.path()), atOnce)).items, full.items) << "at once " << parallelism;
    }
}

TEST(LocalFSListing, FolderThatCannotBeOpenedFailsWithoutEvents) {
    TempFolder temp;
    LocalFS fs(nullptr);
    const auto missing = pathOf(temp.path() / "missing");
    auto result = drain(fs.list(missing));
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.endCount, 0);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, AnyError(DirectoryReaderError::openFailed(missing.posix(), ENOENT)));

    writeFile(temp.path() / "file", "");
    auto notFolder = drain(fs.list(pathOf(temp.path() / "file")));
    ASSERT_TRUE(notFolder.error);
    EXPECT_EQ(notFolder.error->errnoValue(), ENOTDIR);

    const FSPath remote(FSEndpoint::sftp(SFTPConnectionID()), "/x");
    auto other = drain(fs.list(remote));
    ASSERT_TRUE(other.error);
    EXPECT_EQ(*other.error, AnyError(ReadError::posix(EINVAL, remote)));
}

TEST(LocalFSListing, CancellingAfterTheFirstBatchStopsAtTheNextEntry) {
    TempFolder temp;
    makeFiles(temp.path(), 5000);
    auto stats = std::make_shared<ListingStats>();
    auto clock = std::make_shared<GatedClock>(stats, 2000);
    LocalFS fs(nullptr, 2000, 33ms, stats, nullptr, clock);
    {
        auto stream = fs.list(pathOf(temp.path()));
        auto first = stream.next();
        ASSERT_TRUE(first && first->has_value());
        ASSERT_NE((*first)->items(), nullptr);
        EXPECT_EQ((*first)->items()->size(), 2000u);
        clock->waitUntilHeld();
    }  // the consumer leaves
    clock->release();
    ASSERT_TRUE(eventually([&] { return stats->listingsFinished() == 1; }));
    EXPECT_EQ(stats->entriesRead(), 2000);
    EXPECT_EQ(stats->endsEmitted(), 0);
}

TEST(LocalFSListing, SidecarMarkingNeedsPartnerAndSignature) {
    TempFolder temp;
    const std::string magic("\x00\x05\x16\x07", 4);
    writeFile(temp.path() / "doc", "x");
    writeFile(temp.path() / "._doc", magic + "rest");          // marked
    writeFile(temp.path() / "._gone", magic + "rest");         // no partner
    writeFile(temp.path() / "other", "x");
    writeFile(temp.path() / "._other", "ABCDrest");            // other bytes
    writeFile(temp.path() / "._", magic);                       // no partner name
    ::mkdir((temp.path() / "dir").c_str(), 0755);
    ::mkdir((temp.path() / "._dir").c_str(), 0755);            // a folder is never marked
    writeFile(temp.path() / "short", "x");
    writeFile(temp.path() / "._short", std::string("\x00\x05", 2));  // too short

    LocalFS fs(nullptr);
    auto listed = drain(fs.list(pathOf(temp.path())));
    ASSERT_FALSE(listed.error);
    auto stats = std::make_shared<ListingStats>();
    LocalFS::markAppleDoubleSidecars(listed.items, pathOf(temp.path()), 0x00051607, stats.get());
    std::vector<std::string> marked;
    for (const auto& item : listed.items)
        if (item.isAppleDoubleSidecar) marked.push_back(item.name);
    EXPECT_EQ(marked, std::vector<std::string>{"._doc"});
    EXPECT_EQ(listed.items.size(), 10u);  // marking never removes an item
    EXPECT_EQ(stats->headReads(), 3);     // the files with a partner: ._doc, ._other, ._short
}

TEST(LocalFSListing, NoSidecarMarkingOffSidecarVolumes) {
    TempFolder temp;
    writeFile(temp.path() / "doc", "x");
    writeFile(temp.path() / "._doc", std::string("\x00\x05\x16\x07", 4));
    LocalFS fs(nullptr);
    for (bool detect : {false, true}) {
        auto listed = drain(fs.list(pathOf(temp.path()), ListingOptions{detect}));
        ASSERT_FALSE(listed.error);
        for (const auto& item : listed.items) EXPECT_FALSE(item.isAppleDoubleSidecar) << item.name;
    }
}

// A walk lists thousands of folders of one volume: the volume's mount is looked up once, not once per folder.
TEST(LocalFSListing, FoldersOfOneVolumeLookTheirMountUpOnce) {
    TempFolder temp;
    std::atomic<int> lookups{0};
    LocalFS fs(countingTopology(lookups));
    constexpr int folders = 20;
    for (int i = 0; i < folders; ++i) {
        std::filesystem::create_directory(temp.path() / std::to_string(i));
        writeFile(temp.path() / std::to_string(i) / "f", "x");
    }
    for (int i = 0; i < folders; ++i) {
        auto listed = drain(fs.list(pathOf(temp.path() / std::to_string(i))));
        ASSERT_FALSE(listed.error);
        EXPECT_EQ(listed.items.size(), 1u);
    }
    EXPECT_EQ(lookups.load(), 1) << "mount lookups for " << folders << " listings";
}

}  // namespace ZORVIK_UNITY_ID
