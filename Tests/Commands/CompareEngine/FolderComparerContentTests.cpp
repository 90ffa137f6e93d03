// The content phase over real files, read through a file system that serves any endpoint from
// local folders and counts the reads in flight per endpoint.

#include "Commands/CompareEngine/CompareTestSupport.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Uuid.h"
#include "LocalFS/LocalFS.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <unordered_map>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport::compare;
using namespace zorvik::filekitcore;

// Every endpoint's paths are the local paths of the same components. Reads can be held until
// enough of them are open at once, and made to fail by file name.
class CountingFileSystem final : public FileSystem, public DirectReading {
public:
    std::shared_ptr<zorvik::localfs::LocalFS> local = std::make_shared<zorvik::localfs::LocalFS>(nullptr);
    // Whether files are also read on the caller's thread, as the local backend reads them.
    bool direct = false;

    // Reads wait until `n` are open at the same time, then none waits any more.
    void holdUntilOpen(int n) {
        std::lock_guard lock(mutex_);
        holdUntil_ = n;
    }
    // Reads wait until stopped, except those of the named files.
    void holdAllBut(std::set<std::string> names) {
        std::lock_guard lock(mutex_);
        holdForever_ = true;
        unheld_ = std::move(names);
    }
    void failReads(const std::string& name, std::int32_t err) {
        std::lock_guard lock(mutex_);
        failures_[name] = err;
    }
    void onOpen(std::function<void(const FSPath&)> hook) {
        std::lock_guard lock(mutex_);
        onOpen_ = std::move(hook);
    }
    int maxInFlight(const FSEndpoint& e) {
        std::lock_guard lock(mutex_);
        return maxInFlight_[e];
    }
    int maxTotal() {
        std::lock_guard lock(mutex_);
        return maxTotal_;
    }
    std::vector<std::string> openOrder() {
        std::lock_guard lock(mutex_);
        return openOrder_;
    }

    std::string scheme() const override { return "counting"; }
    CommitStrategy commitStrategy() const override { return CommitStrategy::tempThenRename; }
    FSResult<FSCapabilities> capabilities(const FSPath& a, const FSPath& b) override {
        return local->capabilities(toLocal(a), toLocal(b));
    }
    Stream<ListingEvent> list(const FSPath& folder) override { return local->list(toLocal(folder)); }
    FSResult<FileItem> stat(const FSPath& path) override { return local->stat(toLocal(path)); }
    FSResult<FSPath> resolvedPath(const FSPath& path) override {
        if (!path.isLocal()) return path;
        return local->resolvedPath(path);
    }
    FSResult<std::int64_t> availableCapacity(const FSPath&) override { return 0; }
    BlockStream readContents(const FSPath& file) override {
        std::function<void(const FSPath&)> hook;
        const std::string name = file.lastComponent().value_or("");
        {
            std::lock_guard lock(mutex_);
            hook = onOpen_;
            if (auto f = failures_.find(name); f != failures_.end()) return BlockStream::failed(PosixError(f->second));
        }
        if (hook) hook(file);
        auto guard = std::make_shared<InFlight>(*this, file.endpoint(), name);
        auto inner = std::make_shared<BlockStream>(local->readContents(toLocal(file)));
        return makePullStream<Block>([this, guard, inner, name](std::stop_token stop) -> StreamNext<Block> {
            if (!waitForRelease(name, stop)) return std::unexpected(AnyError(CancellationError()));
            return inner->next(stop);
        });
    }
    std::optional<FSResult<void>> readDirectly(const FSPath& file, const Take& take) override {
        if (!direct) return std::nullopt;
        std::function<void(const FSPath&)> hook;
        const std::string name = file.lastComponent().value_or("");
        {
            std::lock_guard lock(mutex_);
            hook = onOpen_;
            ++directReads_;
            if (auto f = failures_.find(name); f != failures_.end())
                return FSResult<void>(std::unexpected(AnyError(PosixError(f->second))));
        }
        if (hook) hook(file);
        InFlight guard(*this, file.endpoint(), name);
        return local->readDirectly(toLocal(file), take);
    }
    std::optional<FSResult<void>> readDirectlyFrom(const FSPath& file, std::uint64_t offset, const Take& take) override {
        if (offset == 0) return readDirectly(file, take);
        if (!direct) return std::nullopt;
        std::function<void(const FSPath&)> hook;
        const std::string name = file.lastComponent().value_or("");
        {
            std::lock_guard lock(mutex_);
            hook = onOpen_;
            ++directReads_;
            ++positionedReads_;
            if (auto f = failures_.find(name); f != failures_.end())
                return FSResult<void>(std::unexpected(AnyError(PosixError(f->second))));
        }
        if (hook) hook(file);
        InFlight guard(*this, file.endpoint(), name);
        return local->readDirectlyFrom(toLocal(file), offset, take);
    }
    int directReads() {
        std::lock_guard lock(mutex_);
        return directReads_;
    }
    int positionedReads() {
        std::lock_guard lock(mutex_);
        return positionedReads_;
    }
    Stream<FSChange> watch(const FSPath&) override { return {}; }
    FSResult<CreatedFile> createExclusive(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<void> copyContents(const FSPath&, const FSPath& p, const ProgressCallback&) override {
        return std::unexpected(WriteError::posix(EROFS, p));
    }
    FSResult<void> commit(const FSPath&, const FSPath& p, CommitMode, Durability) override {
        return std::unexpected(WriteError::posix(EROFS, p));
    }
    FSResult<void> removeFile(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<void> makeDirectory(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<void> removeDirectory(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<FSPath> trashItem(const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }
    FSResult<void> relocate(const FSPath&, const FSPath& p) override { return std::unexpected(WriteError::posix(EROFS, p)); }

private:
    struct InFlight {
        CountingFileSystem& fs;
        FSEndpoint endpoint;
        InFlight(CountingFileSystem& f, FSEndpoint e, const std::string& name) : fs(f), endpoint(std::move(e)) {
            std::lock_guard lock(fs.mutex_);
            const int now = ++fs.inFlight_[endpoint];
            fs.maxInFlight_[endpoint] = std::max(fs.maxInFlight_[endpoint], now);
            fs.maxTotal_ = std::max(fs.maxTotal_, ++fs.total_);
            fs.openOrder_.push_back(name);
            if (fs.holdUntil_ > 0 && fs.total_ >= fs.holdUntil_) fs.holdUntil_ = 0;
            fs.changed_.notify_all();
        }
        ~InFlight() {
            std::lock_guard lock(fs.mutex_);
            --fs.inFlight_[endpoint];
            --fs.total_;
        }
    };

    static FSPath toLocal(const FSPath& p) { return FSPath::local(p.components(), true); }
    bool waitForRelease(const std::string& name, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (holdForever_ && !unheld_.contains(name)) {
            changed_.wait(lock, stop, [] { return false; });
            return false;
        }
        return changed_.wait(lock, stop, [&] { return holdUntil_ == 0; });
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    int holdUntil_ = 0;
    bool holdForever_ = false;
    std::set<std::string> unheld_;
    std::map<std::string, std::int32_t> failures_;
    std::function<void(const FSPath&)> onOpen_;
    std::unordered_map<FSEndpoint, int> inFlight_;
    std::unordered_map<FSEndpoint, int> maxInFlight_;
    int total_ = 0;
    int maxTotal_ = 0;
    int directReads_ = 0;
    int positionedReads_ = 0;
    std::vector<std::string> openOrder_;
};

class CompareContentTest : public ::testing::Test {
protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zorvik-cmp-content-" + Uuid::random().text());
    std::shared_ptr<CountingFileSystem> fs = std::make_shared<CountingFileSystem>();
    ManualClock clock;
    EventRecorder recorder;
    const FSEndpoint server = FSEndpoint::sftp(SFTPConnectionID());
    const FSEndpoint otherServer = FSEndpoint::sftp(SFTPConnectionID());

    CompareContentTest() {
        std::filesystem::create_directories(dir / "L");
        std::filesystem::create_directories(dir / "R");
    }
    ~CompareContentTest() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void write(const std::string& relative, const std::string& text) {
        std::ofstream(dir / relative, std::ios::binary) << text;
    }
    // `count` pairs f00… of 20 bytes, equal on both sides unless named in `differing`.
    void pairs(int count, std::set<int> differing = {}) {
        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            write("L/" + name, std::string(20, 'a'));
            write("R/" + name, std::string(19, 'a') + (differing.contains(i) ? 'b' : 'a'));
        }
    }
    FSPath side(const std::string& name, const FSEndpoint& endpoint) const {
        return FSPath(endpoint, (dir / name).string());
    }
    // The names of the left folder in listing order, which is the order of the jobs.
    std::vector<std::string> leftListing() {
        std::vector<std::string> listed;
        auto listing = fs->local->list(side("L", FSEndpoint::local()));
        while (auto next = listing.next()) {
            if (!next->has_value()) break;
            if (const auto* items = (*next)->items()) {
                for (const FileItem& item : *items) listed.push_back(item.name);
            }
        }
        return listed;
    }
    FolderComparer::RunSetup setup(ClockDuration interval = std::chrono::hours(1)) {
        FolderComparer::RunSetup s;
        s.via = fs;
        s.progressInterval = interval;
        s.clock = &clock;
        return s;
    }
    std::expected<void, AnyError> compare(const FSEndpoint& l, const FSEndpoint& r) {
        CompareOptions options;
        options.checkContent = true;
        return FolderComparer::run(side("L", l), side("R", r), options, setup(), recorder.emit());
    }
};

TEST_F(CompareContentTest, ReadsInFlightPerEndpoint) {
    struct Case {
        const char* what;
        FSEndpoint left;
        FSEndpoint right;
        int maxPerEndpoint;
        int maxTotal;
    };
    const Case cases[] = {
        {"both sides on one server", server, server, 4, 4},
        {"local against server", FSEndpoint::local(), server, 4, 8},
        {"both sides local", FSEndpoint::local(), FSEndpoint::local(), 4, 4},
        {"two servers", server, otherServer, 4, 8},
    };
    pairs(10, {3});
    for (const Case& c : cases) {
        fs = std::make_shared<CountingFileSystem>();
        fs->holdUntilOpen(c.maxTotal);  // the first wave must reach the limit
        EventRecorder r;
        CompareOptions options;
        options.checkContent = true;
        ASSERT_TRUE(FolderComparer::run(side("L", c.left), side("R", c.right), options, setup(), r.emit()).has_value());
        EXPECT_EQ(fs->maxInFlight(c.left), c.maxPerEndpoint) << c.what;
        EXPECT_EQ(fs->maxInFlight(c.right), c.maxPerEndpoint) << c.what;
        EXPECT_EQ(fs->maxTotal(), c.maxTotal) << c.what;
        const auto rows = r.byPath();
        ASSERT_EQ(rows.size(), 10u) << c.what;
        for (const auto& [name, row] : rows) {
            EXPECT_TRUE(row.contentChecked) << name;
            EXPECT_EQ(row.state, name == "f03" ? CompareState::different() : CompareState::same()) << name;
        }
        EXPECT_EQ(r.progress().back().bytes, 10 * 40) << c.what;
    }
}

TEST_F(CompareContentTest, RowsComeInJobOrderAfterTheFoldersOtherRows) {
    write("L/a", "same!");
    write("R/a", "same!");
    write("L/b", "left!");
    write("R/b", "right");
    write("L/c", "equal");
    write("R/c", "equal");
    write("L/only", "x");
    write("L/sized", "12");
    write("R/sized", "123");
    ASSERT_TRUE(compare(FSEndpoint::local(), FSEndpoint::local()).has_value());
    // The pairing follows the left listing; the content-checked pairs come last, in that order.
    const std::vector<std::string> listed = leftListing();
    std::vector<std::string> expected;
    for (const std::string& name : listed) {
        if (name == "only" || name == "sized") expected.push_back(name);
    }
    for (const std::string& name : listed) {
        if (name != "only" && name != "sized") expected.push_back(name);
    }
    std::vector<std::string> names;
    for (const CompareRow& row : recorder.rows()) names.push_back(row.relativePath.back());
    EXPECT_EQ(names, expected);
    const auto rows = recorder.byPath();
    EXPECT_EQ(rows.at("a").state, CompareState::same());
    EXPECT_EQ(rows.at("b").state, CompareState::different());
    EXPECT_EQ(rows.at("c").state, CompareState::same());
    EXPECT_TRUE(rows.at("b").contentChecked);
    EXPECT_FALSE(rows.at("sized").contentChecked);
}

TEST_F(CompareContentTest, FilesThatChangeBetweenListingAndReading) {
    write("L/grown", "0123456789");
    write("R/grown", "0123456789");
    write("L/shrunk", "0123456789");
    write("R/shrunk", "0123456789");
    fs->onOpen([this](const FSPath& file) {
        const std::string name = file.lastComponent().value_or("");
        const std::filesystem::path local = std::filesystem::path(file.posix());
        if (name == "grown") std::ofstream(local, std::ios::binary | std::ios::app) << "++";
        if (name == "shrunk" && local.parent_path().filename() == "R") std::filesystem::resize_file(local, 7);
    });
    ASSERT_TRUE(compare(FSEndpoint::local(), FSEndpoint::local()).has_value());
    const auto rows = recorder.byPath();
    EXPECT_EQ(rows.at("grown").state, CompareState::notCompared(CompareSkipReason::unreadable));
    EXPECT_FALSE(rows.at("grown").contentChecked);
    EXPECT_EQ(rows.at("shrunk").state, CompareState::different());
}

// Small local pairs read whole on the reading thread get the verdicts of the streaming
// comparison, also for files that change while they are compared.
TEST_F(CompareContentTest, PairsReadDirectlyGetTheStreamingVerdicts) {
    const std::string block(256 * 1024, 'q');
    // Larger than a pair read whole: read a stretch of each side at a time, the last block of a
    // stretch reaching past it.
    const std::string huge = std::string(2 * 1024 * 1024 + 300 * 1024, 'h') + "tail";
    std::string hugeLate = huge;
    hugeLate[2 * 1024 * 1024 + 5] = 'x';
    const auto prepare = [&] {
        for (const char* side : {"L/", "R/"}) {
            for (const char* name : {"equal", "grown", "leftShrunk", "rightShrunk", "rightGrown", "failing"}) {
                write(std::string(side) + name, "0123456789");
                write(std::string(side) + "huge" + name, huge);
            }
            write(std::string(side) + "big", block + "tail");
        }
        write("L/differsLast", "012345678x");
        write("R/differsLast", "012345678y");
        write("L/bigDiffers", block + "tail");
        write("R/bigDiffers", block + "tall");
        write("L/hugeDiffersLate", huge);
        write("R/hugeDiffersLate", hugeLate);
    };
    const auto changeAtOpen = [](const FSPath& file) {
        std::string name = file.lastComponent().value_or("");
        if (name.starts_with("huge")) name = name.substr(4);
        const std::filesystem::path local(file.posix());
        const bool left = local.parent_path().filename() == "L";
        if (name == "grown") std::ofstream(local, std::ios::binary | std::ios::app) << "++";
        if ((name == "leftShrunk" && left) || (name == "rightShrunk" && !left)) std::filesystem::resize_file(local, 7);
        if (name == "rightGrown" && !left) std::ofstream(local, std::ios::binary | std::ios::app) << "+";
    };
    std::map<std::string, std::pair<CompareState, bool>> verdicts[2];
    std::int64_t bytes[2] = {0, 0};
    for (const bool direct : {false, true}) {
        fs = std::make_shared<CountingFileSystem>();
        fs->direct = direct;
        fs->failReads("failing", EIO);
        fs->failReads("hugefailing", EIO);
        fs->onOpen(changeAtOpen);
        prepare();
        EventRecorder r;
        CompareOptions options;
        options.checkContent = true;
        ASSERT_TRUE(FolderComparer::run(side("L", FSEndpoint::local()), side("R", FSEndpoint::local()), options, setup(),
                                        r.emit())
                        .has_value());
        for (const auto& [name, row] : r.byPath()) verdicts[direct][name] = {row.state, row.contentChecked};
        bytes[direct] = r.progress().back().bytes;
        EXPECT_EQ(fs->directReads() > 0, direct);
        EXPECT_EQ(fs->positionedReads() > 0, direct);
    }
    EXPECT_EQ(verdicts[true], verdicts[false]);
    EXPECT_EQ(verdicts[true].at("hugeequal"), std::make_pair(CompareState::same(), true));
    EXPECT_EQ(verdicts[true].at("hugeDiffersLate").first, CompareState::different());
    EXPECT_EQ(verdicts[true].at("hugerightGrown").first, CompareState::different());
    EXPECT_EQ(verdicts[true].at("hugegrown").first, CompareState::notCompared(CompareSkipReason::unreadable));
    EXPECT_EQ(verdicts[true].at("hugefailing").first, CompareState::notCompared(CompareSkipReason::unreadable));
    EXPECT_EQ(verdicts[true].at("equal"), std::make_pair(CompareState::same(), true));
    EXPECT_EQ(verdicts[true].at("big"), std::make_pair(CompareState::same(), true));
    EXPECT_EQ(verdicts[true].at("bigDiffers").first, CompareState::different());
    EXPECT_EQ(verdicts[true].at("rightShrunk").first, CompareState::different());
    EXPECT_EQ(verdicts[true].at("grown").first, CompareState::notCompared(CompareSkipReason::unreadable));
    EXPECT_EQ(verdicts[true].at("failing").first, CompareState::notCompared(CompareSkipReason::unreadable));
    EXPECT_GE(bytes[true], 2 * static_cast<std::int64_t>(2 * block.size() + 10));
}

TEST_F(CompareContentTest, ETIMEDOUTOnALocalFileIsOnlyUnreadable) {
    pairs(3);
    fs->failReads("f01", ETIMEDOUT);
    ASSERT_TRUE(compare(FSEndpoint::local(), FSEndpoint::local()).has_value());
    const auto rows = recorder.byPath();
    EXPECT_EQ(rows.at("f00").state, CompareState::same());
    EXPECT_EQ(rows.at("f01").state, CompareState::notCompared(CompareSkipReason::unreadable));
    EXPECT_EQ(rows.at("f02").state, CompareState::same());
    EXPECT_TRUE(recorder.ends().back().complete);
}

TEST_F(CompareContentTest, ALostServerCancelsTheReadsAndEveryJobGetsItsRow) {
    pairs(10);
    const std::string first = leftListing().front();
    fs->failReads(first, ETIMEDOUT);  // fails on the server side of the first job
    fs->holdAllBut({first});
    ASSERT_TRUE(FolderComparer::run(side("L", server), side("R", FSEndpoint::local()), {false, {}, false, true},
                                    setup(), recorder.emit())
                    .has_value());
    const auto rows = recorder.byPath();
    ASSERT_EQ(rows.size(), 10u);
    for (const auto& [name, row] : rows) {
        EXPECT_EQ(row.state, CompareState::notCompared(name == first ? CompareSkipReason::unreadable
                                                                      : CompareSkipReason::noAnswer))
            << name;
    }
    EXPECT_EQ(recorder.ends().back().reason, CompareEndReason::connectionLost(server));
}

TEST_F(CompareContentTest, CancellingDuringReadsGivesEveryJobARowAndOneEnd) {
    pairs(6);
    fs->holdAllBut({});
    const TaskContext context = TaskContext::makeRoot();
    RunningCompare run(side("L", FSEndpoint::local()), side("R", FSEndpoint::local()), {true, {}, false, true},
                       setup(), recorder, context);
    // The walk waits for verdicts, its ticker an hour ahead.
    ASSERT_TRUE(clock.waitForSleeperUntil(ClockInstant{} + std::chrono::hours(1), std::chrono::seconds(20)));
    run.cancel();
    auto result = run.result();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    const auto rows = recorder.byPath();
    ASSERT_EQ(rows.size(), 6u);
    for (const auto& [name, row] : rows) {
        EXPECT_EQ(row.state, CompareState::notCompared(CompareSkipReason::noAnswer)) << name;
    }
    ASSERT_EQ(recorder.ends().size(), 1u);
    EXPECT_EQ(recorder.ends()[0].reason, CompareEndReason::cancelled());
}

TEST_F(CompareContentTest, WithoutAProgressIntervalTheTickerFiresEvery10ms) {
    pairs(1);
    fs->holdAllBut({});
    RunningCompare run(side("L", FSEndpoint::local()), side("R", FSEndpoint::local()), {true, {}, false, true},
                       setup(std::chrono::nanoseconds(0)), recorder);
    for (int tick = 1; tick <= 3; ++tick) {
        ASSERT_TRUE(clock.waitForSleeperUntil(ClockInstant{} + std::chrono::milliseconds(10 * tick),
                                              std::chrono::seconds(20)))
            << tick;
        const std::size_t before = recorder.progress().size();
        clock.advance(std::chrono::milliseconds(10));
        EXPECT_TRUE(recorder.waitForProgress(before + 1)) << tick;
    }
    run.cancel();
    EXPECT_FALSE(run.result().has_value());
}

}  // namespace ZORVIK_UNITY_ID
