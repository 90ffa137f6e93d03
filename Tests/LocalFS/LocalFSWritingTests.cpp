#include "FileKitCore/Concurrency/Clock.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ScratchFolder.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using writetests::ScratchFolder;
using writetests::entryExists;
using writetests::readFile;

Block bytes(const std::string& s) { return Block(s.begin(), s.end()); }

BlockStream streamOf(std::vector<Block> blocks) {
    auto [stream, continuation] = makeStream<Block>();
    for (auto& b : blocks) continuation.yield(std::move(b));
    continuation.finish();
    return std::move(stream);
}

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

struct WritingFixture : ::testing::Test {
    ScratchFolder scratch;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    LocalFS fs{nullptr, LocalFS::standardBatchSize, LocalFS::standardFlushInterval, nullptr, nullptr, clock};
    FSPath temp = FSPath::local((scratch / ".zorv-0123456789abcdef.tmp").string());
    TransferAttributes attributes{04750, FileTimestamp{1'600'000'000, 123'456'789}};
};

TEST_F(WritingFixture, WritesWhatTheStreamDeliversAndThenAppliesModeAndTime) {
    for (auto [blocks, expected] : {std::pair{std::vector<std::string>{}, std::string()},
                                    std::pair{std::vector<std::string>{"ab", "", "cde"}, std::string("abcde")}}) {
        std::vector<Block> stream;
        for (auto& b : blocks) stream.push_back(bytes(b));
        std::vector<CopyProgress> reports;
        auto result = fs.writeContents(streamOf(std::move(stream)), temp, 1000, attributes,
                                       [&](const CopyProgress& p) { reports.push_back(p); return true; });
        ASSERT_TRUE(result.has_value()) << result.error().describe();
        EXPECT_EQ(readFile(temp.posix()), expected);
        EXPECT_EQ(modeOf(temp.posix()), 0750u);  // the set-user-id bit never arrives
        struct stat st {};
        ::stat(temp.posix().c_str(), &st);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
        EXPECT_EQ(reports.size(), blocks.size());
        for (auto& r : reports) EXPECT_EQ(r.totalBytes, 1000);
        ::unlink(temp.posix().c_str());
    }
}

TEST_F(WritingFixture, FileIsPrivateUntilAllDataArrived) {
    mode_t seenWhileWriting = 0;
    int pulls = 0;
    auto stream = makePullStream<Block>([&](std::stop_token) -> StreamNext<Block> {
        if (++pulls == 1) return std::optional<Block>(bytes("first"));
        seenWhileWriting = modeOf(temp.posix());
        return std::optional<Block>();
    });
    ASSERT_TRUE(fs.writeContents(std::move(stream), temp, 5, attributes, nullptr).has_value());
    EXPECT_EQ(seenWhileWriting, 0600u);
    EXPECT_EQ(modeOf(temp.posix()), 0750u);
}

TEST_F(WritingFixture, FailuresNameTheTemporaryFileAndLeaveThePartialFile) {
    // A stream that fails midway: the pump's error, the partial file stays.
    int pulls = 0;
    auto failing = makePullStream<Block>([&](std::stop_token) -> StreamNext<Block> {
        if (++pulls == 1) return std::optional<Block>(bytes("part"));
        return std::unexpected(AnyError(PosixError(EACCES)));
    });
    auto result = fs.writeContents(std::move(failing), temp, 10, attributes, nullptr);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AnyError(WriteError::posix(EIO, temp)));
    EXPECT_EQ(readFile(temp.posix()), "part");

    // The name is taken now.
    auto taken = fs.writeContents(streamOf({}), temp, 0, attributes, nullptr);
    EXPECT_EQ(FAILURE_OF(taken), AnyError(WriteError::posix(EEXIST, temp)));

    // A progress function that stops.
    FSPath other = FSPath::local((scratch / "stopped").string());
    auto stopped = fs.writeContents(streamOf({bytes("x"), bytes("y")}), other, 2, attributes,
                                    [](const CopyProgress&) { return false; });
    EXPECT_EQ(FAILURE_OF(stopped), AnyError(WriteError::cancelled(other)));

    FSPath missingFolder = FSPath::local((scratch / "absent" / "t").string());
    EXPECT_EQ(FAILURE_OF(fs.writeContents(streamOf({}), missingFolder, 0, attributes, nullptr)),
              AnyError(WriteError::posix(ENOENT, missingFolder)));
    FSPath relative = FSPath::local("t");
    EXPECT_EQ(FAILURE_OF(fs.writeContents(streamOf({}), relative, 0, attributes, nullptr)),
              AnyError(WriteError::posix(EINVAL, relative)));
}

}  // namespace
}  // namespace zorvik::localfs
