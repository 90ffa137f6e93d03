#include "FileKitCore/Remote/NetShareLimits.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/LocalFSReading.h"
#include "LocalFSTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <thread>

using namespace zorvik::filekitcore;
using namespace zorvik::localfs;
using namespace zorvik::localfs::testing;

namespace ZORVIK_UNITY_ID {

// A network reader whose first read blocks until released; it then gives one block and the end.
class BlockingReader final : public BlockReading {
public:
    ReadOutcome readOneBlock() override {
        std::unique_lock lock(mutex_);
        if (done_) return ReadOutcome::end();
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        done_ = true;
        return ReadOutcome::block({1, 2, 3});
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void waitUntilEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
    bool done_ = false;
};

// Every path counts as a file on the share `key` (or of an unknown mount when `key` is none);
// the readers are handed out in order.
std::shared_ptr<NetworkReadSeam> seamFor(std::optional<std::string> key,
                                         std::vector<std::shared_ptr<BlockReading>> readers) {
    auto seam = std::make_shared<NetworkReadSeam>();
    seam->networkMount = [key](const FSPath&) -> std::expected<std::optional<std::string>, AnyError> {
        if (!key) return std::unexpected(AnyError(PosixError(ETIMEDOUT)));
        return key;
    };
    auto queue = std::make_shared<std::vector<std::shared_ptr<BlockReading>>>(std::move(readers));
    auto mutex = std::make_shared<std::mutex>();
    seam->makeReader = [queue, mutex](const FSPath&) {
        std::lock_guard lock(*mutex);
        auto reader = queue->front();
        queue->erase(queue->begin());
        return reader;
    };
    return seam;
}

const ClockDuration kDeadline = NetShareLimits::active().networkReadDeadline;

TEST(LocalFSReading, BlocksAreAtMost256KiB) {
    TempFolder temp;
    writeFile(temp.path() / "big", std::string(600 * 1024, 'z'));
    writeFile(temp.path() / "empty", "");
    auto stats = std::make_shared<ReadStats>();
    LocalFS fs(nullptr, 2000, LocalFS::standardFlushInterval, nullptr, stats);

    auto big = drain(fs.readContents(pathOf(temp.path() / "big")));
    EXPECT_FALSE(big.error);
    EXPECT_EQ(big.sizes, (std::vector<std::size_t>{262144, 262144, 90112}));
    EXPECT_EQ(stats->blocksRead(), 3);

    auto empty = drain(fs.readContents(pathOf(temp.path() / "empty")));
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.sizes.empty());
}

// Only regular files are read: nothing here may block the reader or stream without end.
TEST(LocalFSReading, WhatIsNotARegularFileIsRefusedAtOnce) {
    TempFolder temp;
    writeFile(temp.path() / "target", "abc");
    ::symlink("target", (temp.path() / "link").c_str());
    ::mkdir((temp.path() / "folder").c_str(), 0755);
    ::mkfifo((temp.path() / "fifo").c_str(), 0644);
    LocalFS fs(nullptr);

    struct Case {
        FSPath path;
        int code;
    };
    const FSPath remote(FSEndpoint::archive(ArchiveID()), "/a/b");
    for (const Case& c : {Case{pathOf(temp.path() / "link"), ELOOP}, Case{pathOf(temp.path() / "folder"), EISDIR},
                          Case{pathOf(temp.path() / "fifo"), ENOTSUP}, Case{FSPath::local("/dev/zero"), ENOTSUP},
                          Case{pathOf(temp.path() / "missing"), ENOENT}, Case{remote, EINVAL}}) {
        auto result = drain(fs.readContents(c.path));
        EXPECT_TRUE(result.sizes.empty()) << c.path.posix();
        ASSERT_TRUE(result.error) << c.path.posix();
        EXPECT_EQ(*result.error, AnyError(ReadError::posix(c.code, c.path))) << result.error->describe();
    }
    // A link earlier in the path is followed.
    ::symlink("folder", (temp.path() / "via").c_str());
    writeFile(temp.path() / "folder" / "inner", "12345");
    auto inner = drain(fs.readContents(pathOf(temp.path() / "via" / "inner")));
    EXPECT_FALSE(inner.error);
    EXPECT_EQ(inner.sizes, std::vector<std::size_t>{5});
}

// Read on the caller's thread: the stream's blocks, opening rules and errors; none where the
// file is not the backend's to read that way.
TEST(LocalFSReading, DirectReadsGiveTheStreamsBlocksAndErrors) {
    TempFolder temp;
    writeFile(temp.path() / "big", std::string(600 * 1024, 'z'));
    writeFile(temp.path() / "target", "abc");
    ::symlink("target", (temp.path() / "link").c_str());
    ::mkdir((temp.path() / "folder").c_str(), 0755);
    ::mkfifo((temp.path() / "fifo").c_str(), 0644);
    auto stats = std::make_shared<ReadStats>();
    LocalFS fs(nullptr, 2000, LocalFS::standardFlushInterval, nullptr, stats);

    std::vector<std::size_t> sizes;
    std::string bytes;
    auto all = fs.readDirectly(pathOf(temp.path() / "big"), [&](std::span<const std::uint8_t> block) {
        sizes.push_back(block.size());
        bytes.append(block.begin(), block.end());
        return true;
    });
    ASSERT_TRUE(all);
    EXPECT_TRUE(*all);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{262144, 262144, 90112}));
    EXPECT_EQ(bytes, std::string(600 * 1024, 'z'));
    EXPECT_EQ(stats->blocksRead(), 3);

    int taken = 0;
    auto stopped = fs.readDirectly(pathOf(temp.path() / "big"), [&](std::span<const std::uint8_t>) {
        ++taken;
        return false;
    });
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(*stopped);
    EXPECT_EQ(taken, 1);

    struct Case {
        FSPath path;
        int code;
    };
    for (const Case& c : {Case{pathOf(temp.path() / "link"), ELOOP}, Case{pathOf(temp.path() / "folder"), EISDIR},
                          Case{pathOf(temp.path() / "fifo"), ENOTSUP}, Case{FSPath::local("/dev/zero"), ENOTSUP},
                          Case{pathOf(temp.path() / "missing"), ENOENT}}) {
        bool called = false;
        auto result = fs.readDirectly(c.path, [&](std::span<const std::uint8_t>) { return called = true; });
        ASSERT_TRUE(result) << c.path.posix();
        EXPECT_FALSE(called) << c.path.posix();
        ASSERT_FALSE(*result) << c.path.posix();
        EXPECT_EQ(result->error(), AnyError(ReadError::posix(c.code, c.path))) << result->error().describe();
    }

    const auto never = [](std::span<const std::uint8_t>) {
        ADD_FAILURE() << "read although not the backend's to read directly";
        return false;
    };
    EXPECT_FALSE(fs.readDirectly(FSPath(FSEndpoint::archive(ArchiveID()), "/a/b"), never));
    fs.networkReadSeam = seamFor("//server/share", {});
    EXPECT_FALSE(fs.readDirectly(pathOf(temp.path() / "target"), never));
}

TEST(LocalFSReadGate, AdmitsPerShareAndOverall) {
    NetworkReadGate gate;
    std::vector<std::shared_ptr<NetworkReadGate::Ticket>> tickets;
    for (int i = 0; i < 24; ++i) {
        auto ticket = gate.admit("share-" + std::to_string(i % 3));
        ASSERT_TRUE(ticket) << i;
        tickets.push_back(ticket);
    }
    EXPECT_FALSE(gate.admit("fresh"));  // 24 in flight, whatever the share

    EXPECT_TRUE(gate.noteTimeout(tickets[0]));
    EXPECT_FALSE(gate.noteTimeout(tickets[0]));
    gate.finish(tickets[1]);
    EXPECT_FALSE(gate.noteTimeout(tickets[1]));  // returned in time: a late timer does not mark the share
    EXPECT_FALSE(gate.admit("share-0"));         // refused while its timed-out read is out
    EXPECT_TRUE(gate.admit("fresh"));
    gate.finish(tickets[0]);
    gate.finish(tickets[0]);  // once only
    EXPECT_EQ(gate.stuckCount("share-0"), 0);
    EXPECT_EQ(gate.inFlight(), 23);
    EXPECT_TRUE(gate.admit("share-0"));
}

TEST(LocalFSReadGate, LateBlockTimesOutAndItsShareIsRefusedUntilItReturns) {
    const FSPath file = FSPath::local("/mnt/Share/dir/file");
    const std::string key = LocalFS::unknownMountKey(file);
    EXPECT_EQ(key, "?/mnt/Share");
    auto stuck = std::make_shared<BlockingReader>();
    auto healthy = std::make_shared<BlockingReader>();
    healthy->release();
    auto clock = std::make_shared<ManualClock>();
    LocalFS fs(nullptr, 2000, LocalFS::standardFlushInterval, nullptr, nullptr, clock);
    // The mount cannot be determined: the file counts as one on a share.
    // Each stream makes its reader before it asks the gate: the refused one takes the second.
    fs.networkReadSeam = seamFor(std::nullopt, {stuck, std::make_shared<BlockingReader>(), healthy});
    const std::int64_t before = NetworkReadGate::shared().inFlight();

    DrainedBlocks first;
    std::jthread consumer([&] { first = drain(fs.readContents(file)); });
    stuck->waitUntilEntered();
    clock->waitForSleepers(1);
    clock->advance(kDeadline);
    consumer.join();
    ASSERT_TRUE(first.error);
    EXPECT_EQ(*first.error, AnyError(ReadError::posix(ETIMEDOUT, file)));
    EXPECT_EQ(NetworkReadGate::shared().stuckCount(key), 1);

    // Refused at once while the stuck read is out.
    auto second = drain(fs.readContents(file));
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->errnoValue(), ETIMEDOUT);

    stuck->release();
    ASSERT_TRUE(eventually([&] { return NetworkReadGate::shared().inFlight() == before; }));
    EXPECT_EQ(NetworkReadGate::shared().stuckCount(key), 0);
    auto third = drain(fs.readContents(file));
    EXPECT_FALSE(third.error);
    EXPECT_EQ(third.sizes, std::vector<std::size_t>{3});
}

TEST(LocalFSReadGate, CancellingWhileABlockIsPendingEndsWithoutError) {
    auto reader = std::make_shared<BlockingReader>();
    auto clock = std::make_shared<ManualClock>();
    LocalFS fs(nullptr, 2000, LocalFS::standardFlushInterval, nullptr, nullptr, clock);
    fs.networkReadSeam = seamFor("share-cancel", {reader});
    const std::int64_t before = NetworkReadGate::shared().inFlight();

    std::stop_source stop;
    DrainedBlocks result;
    std::jthread consumer([&] { result = drain(fs.readContents(FSPath::local("/srv/x")), stop.get_token()); });
    reader->waitUntilEntered();
    stop.request_stop();
    consumer.join();
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(result.sizes.empty());
    EXPECT_EQ(NetworkReadGate::shared().stuckCount("share-cancel"), 0);

    reader->release();  // the abandoned read still returns its ticket
    EXPECT_TRUE(eventually([&] { return NetworkReadGate::shared().inFlight() == before; }));
}

TEST(LocalFSReadGate, UnknownMountKeys) {
    std::vector<std::pair<FSPath, std::string>> cases = {
        {FSPath::local("/home/user/file"), "?/home"},
        {FSPath::local("/file"), "?/file"},
        {FSPath::local("/"), "?/"},
        {FSPath::local("/mnt/Share"), "?/mnt/Share"},
    };
    for (const auto& root : FSPath::standardVolumeRoots())
        cases.emplace_back(root.appending("Disk").appending("a").appending("b"), "?" + root.posix() + "/Disk");
    for (const auto& [path, key] : cases) EXPECT_EQ(LocalFS::unknownMountKey(path), key) << path.posix();
}

// A comparison reads thousands of files of one volume: the volume's mount is looked up once, not
// once per file, whether the file is read directly or through a stream.
TEST(LocalFSReading, FilesOfOneVolumeLookTheirMountUpOnce) {
    TempFolder temp;
    std::atomic<int> lookups{0};
    LocalFS fs(countingTopology(lookups));
    constexpr int files = 20;
    for (int i = 0; i < files; ++i) writeFile(temp.path() / std::to_string(i), "file " + std::to_string(i));
    for (int i = 0; i < files; ++i) {
        std::string direct;
        const auto read = fs.readDirectly(pathOf(temp.path() / std::to_string(i)), [&](std::span<const std::uint8_t> block) {
            direct.append(block.begin(), block.end());
            return true;
        });
        ASSERT_TRUE(read && *read);
        EXPECT_EQ(direct, "file " + std::to_string(i));
        auto stream = fs.readContents(pathOf(temp.path() / std::to_string(i)));
        std::string streamed;
        for (;;) {
            auto next = stream.next();
            ASSERT_TRUE(next) << next.error().describe();
            if (!*next) break;
            streamed.append((*next)->begin(), (*next)->end());
        }
        EXPECT_EQ(streamed, direct);
    }
    EXPECT_EQ(lookups.load(), 1) << "mount lookups for " << files << " files read twice each";
}

}  // namespace ZORVIK_UNITY_ID
