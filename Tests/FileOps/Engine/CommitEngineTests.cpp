#include "FileOps/Engine/CommitEngine.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Leftovers/LeftoverJob.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Engine/EngineFixture.h"
#include "LocalFS/Support/ScratchMount.h"
#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <thread>
#include <unordered_set>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::EngineFixture;

TEST(CommitEngineNames, JobTempNameRecognisedOnlyInItsExactForm) {
    constexpr std::uint64_t token = 0x00ab'cdef'0123'4567;
    const std::string fresh = CommitEngine::jobTempName(token);
    EXPECT_EQ(fresh.size(), 43u);
    EXPECT_TRUE(std::regex_match(fresh, std::regex(R"(\.zorv-00abcdef01234567-[0-9a-f]{16}\.tmp)"))) << fresh;
    // A fresh random part each time, also past the draws that serve several names, and on
    // another thread.
    std::unordered_set<std::string> names{fresh};
    for (int i = 0; i < 100; ++i) names.insert(CommitEngine::jobTempName(token));
    std::thread([&] {
        for (int i = 0; i < 100; ++i) names.insert(CommitEngine::jobTempName(token));
    }).join();
    EXPECT_EQ(names.size(), 201u);

    struct Case {
        std::string name;
        std::uint64_t token;
        bool recognised;
    };
    const Case cases[] = {
        {fresh, token, true},
        {".zorv-00abcdef01234567-0123456789abcdef.tmp", token, true},
        {".zorv-0000000000000000-0123456789abcdef.tmp", 0, true},
        {".zorv-0000000000000000-0123456789abcdef.tmp", 1, false},       // another job's token
        {".zorv-0000000000000001-0123456789abcdef.tmp", 0, false},
        {".zorv-00abcdef01234567-0123456789ABCDEF.tmp", token, false},   // upper-case digits
        {".zorv-00ABCDEF01234567-0123456789abcdef.tmp", token, false},
        {".zorv-00abcdef01234567-0123456789abcde.tmp", token, false},    // 15 digits
        {".zorv-00abcdef01234567-0123456789abcdef0.tmp", token, false},  // 17 digits
        {".zorv-00abcdef01234567-0123456789abcdeg.tmp", token, false},
        {".zorv-00abcdef01234567-0123456789abcdef", token, false},       // no ".tmp"
        {".zorv-00abcdef01234567-0123456789abcdef.tmp.tmp", token, false},
        {".zorv-0123456789abcdef.tmp", token, false},                    // a plain temporary
        {"zorv-00abcdef01234567-0123456789abcdef.tmp", token, false},
        {"._.zorv-00abcdef01234567-0123456789abcdef.tmp", token, false},
        {"", token, false},
    };
    for (const auto& c : cases) EXPECT_EQ(CommitEngine::isJobTempName(c.name, c.token), c.recognised) << c.name;
}

TEST(CommitEngineNames, LeafNameCarriesTheTokenOnlyInCoveredFolders) {
    const FSPath covered = FSPath::local("/data/target"), other = FSPath::local("/data/other");
    const std::regex plain(R"(\.zorv-[0-9a-f]{16}\.tmp)");

    const std::string outside = CommitEngine::tempLeafName(covered);
    EXPECT_EQ(outside.size(), 26u);
    EXPECT_TRUE(std::regex_match(outside, plain)) << outside;

    auto job = std::make_shared<LeftoverJob>(0x42, std::vector<JobRecord>{}, std::unordered_set<FSPath>{covered});
    TaskContext::Scope scope(TaskContext::current().withValue(LeftoverScope{nullptr, job, JobID{7}}));
    EXPECT_TRUE(CommitEngine::isJobTempName(CommitEngine::tempLeafName(covered), 0x42));
    EXPECT_TRUE(std::regex_match(CommitEngine::tempLeafName(other), plain));

    const FSPath temp = CommitEngine::tempName(covered.appending("file.txt"));
    EXPECT_EQ(temp.parent(), covered);
    EXPECT_TRUE(CommitEngine::isJobTempName(*temp.lastComponent(), 0x42));
    // A target without a parent gets its temporary in the root.
    EXPECT_EQ(CommitEngine::tempName(FSPath::local("/")).parent(), FSPath::local("/"));
}

TEST(CommitEngineWrite, RefusesAFolderSourceBeforeCreatingAnything) {
    EngineFixture f;
    std::filesystem::create_directory(f.disk("folder"));
    EXPECT_EQ(FAILURE_OF(CommitEngine::writeFile(f.at("folder"), f.at("copy"), f.fs, CommitMode::create,
                                                 Durability::standard, false)),
              AnyError(WriteError::posix(EISDIR, f.at("folder"))));
    EXPECT_EQ(f.names(), (std::set<std::string>{"folder"}));
}

TEST(CommitEngineWrite, CopiesBytesWhereTheVolumeCannotClone) {
    EngineFixture f;
    f.write("a", "contents");
    const auto caps = f.fs.capabilities(f.at("a"), f.at("a"));
    ASSERT_TRUE(caps.has_value());
    if (caps->clone) GTEST_SKIP() << "the temporary folder's volume can clone";
    auto cloned = CommitEngine::writeFile(f.at("a"), f.at("b"), f.fs, CommitMode::create, Durability::standard, true);
    ASSERT_TRUE(cloned.has_value()) << cloned.error().describe();
    EXPECT_FALSE(*cloned);
    EXPECT_EQ(f.read("b"), "contents");
    EXPECT_TRUE(f.hiddenNames().empty());
}

// Through the backend itself (the fixture's wrapper offers no unnamed copy): a copy to a new name
// shows no temporary at any moment, and a stop before the commit leaves nothing.
TEST(CommitEngineWrite, ACopyToANewNameIsNeverSeenUnderAnotherName) {
    EngineFixture f;
    f.write("a", std::string(3 << 20, 'a'));
    std::vector<std::set<std::string>> seen;
    const ProgressCallback watch = [&](const CopyProgress&) {
        seen.push_back(f.names());
        return true;
    };
    auto written = CommitEngine::writeFile(f.at("a"), f.at("b"), f.local, CommitMode::create, Durability::standard,
                                           false, watch);
    ASSERT_TRUE(written.has_value()) << written.error().describe();
    ASSERT_FALSE(seen.empty());
    for (const auto& names : seen) EXPECT_EQ(names, (std::set<std::string>{"a"}));
    EXPECT_EQ(f.read("b"), std::string(3 << 20, 'a'));

    const TaskContext context = TaskContext::makeRoot();
    TaskContext::Scope scope(context);
    const ProgressCallback stopNow = [&](const CopyProgress&) {
        context.requestStop();
        return true;
    };
    EXPECT_EQ(FAILURE_OF(CommitEngine::writeFile(f.at("a"), f.at("c"), f.local, CommitMode::create,
                                                 Durability::standard, false, stopNow)),
              AnyError(WriteError::cancelled(f.at("c"))));
    EXPECT_EQ(f.names(), (std::set<std::string>{"a", "b"}));
}

TEST(CommitEngineWrite, ClonesOnAVolumeThatCan) {
    std::string whyNot;
    auto mount = localfs::writetests::ScratchMount::make(localfs::writetests::ScratchMount::Kind::cloning, whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    localfs::LocalFS fs(std::make_shared<volumetopology::VolumeTopologyCache>());
    std::ofstream(*mount / "a") << std::string(100000, 'x');
    const FSPath a = FSPath::local((*mount / "a").string()), b = FSPath::local((*mount / "b").string());
    auto cloned = CommitEngine::writeFile(a, b, fs, CommitMode::create, Durability::standard, true);
    ASSERT_TRUE(cloned.has_value()) << cloned.error().describe();
    EXPECT_TRUE(*cloned);
    EXPECT_EQ(std::filesystem::file_size(*mount / "b"), 100000u);
}

TEST(CommitEngineWrite, AFailedCloneFallsBackToCopyingBytes) {
    EngineFixture f;
    f.write("a", "contents");
    f.fs.fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "cloneContents") return AnyError(WriteError::posix(EIO, f.at("a")));
        return std::nullopt;
    };
    auto cloned = CommitEngine::writeFile(f.at("a"), f.at("b"), f.fs, CommitMode::create, Durability::standard, true);
    ASSERT_TRUE(cloned.has_value());
    EXPECT_FALSE(*cloned);
    EXPECT_EQ(f.read("b"), "contents");
    EXPECT_TRUE(f.hiddenNames().empty());
}

TEST(CommitEngineWrite, AbandonedWritesLeaveTheTargetAndNoTemporary) {
    EngineFixture f;
    f.write("a", "new");
    f.write("b", "old");
    const AnyError refused = WriteError::posix(EACCES, f.at("x"));
    // A check before the commit that refuses.
    EXPECT_EQ(FAILURE_OF(CommitEngine::writeFile(f.at("a"), f.at("b"), f.fs, CommitMode::overwrite,
                                                 Durability::standard, false, {},
                                                 [&](const FSPath&) -> FSResult<void> { return std::unexpected(refused); })),
              refused);
    EXPECT_EQ(f.read("b"), "old");
    EXPECT_TRUE(f.hiddenNames().empty());
    // Create mode onto an existing target.
    EXPECT_EQ(FAILURE_OF(CommitEngine::writeFile(f.at("a"), f.at("b"), f.fs, CommitMode::create,
                                                 Durability::standard, false))
                  .errnoValue(),
              EEXIST);
    EXPECT_EQ(f.read("b"), "old");
    EXPECT_TRUE(f.hiddenNames().empty());
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
    EXPECT_EQ(FAILURE_OF(CommitEngine::writeBytes(bytes, f.at("b"), f.fs, CommitMode::create, std::nullopt,
                                                  Durability::standard))
                  .errnoValue(),
              EEXIST);
    EXPECT_EQ(f.read("b"), "old");
    EXPECT_TRUE(f.hiddenNames().empty());
}

TEST(CommitEngineWrite, WriteBytesTriesThreeFreshNamesAtMost) {
    for (const int collisions : {2, 3}) {
        EngineFixture f;
        std::vector<FSPath> tried;
        f.fs.fault = [&](std::string_view call, const FSPath& temp) -> std::optional<AnyError> {
            if (call != "writeContents") return std::nullopt;
            tried.push_back(temp);
            if (static_cast<int>(tried.size()) <= collisions) return AnyError(WriteError::posix(EEXIST, temp));
            return std::nullopt;
        };
        const std::vector<std::uint8_t> bytes(3 * CommitEngine::writeChunkSize + 5, 'z');
        auto written = CommitEngine::writeBytes(bytes, f.at("out"), f.fs, CommitMode::create, std::nullopt,
                                                Durability::standard);
        if (collisions == 2) {
            ASSERT_TRUE(written.has_value()) << written.error().describe();
            EXPECT_EQ(tried.size(), 3u);
            EXPECT_EQ(std::filesystem::file_size(f.disk("out")), bytes.size());
            EXPECT_EQ(std::filesystem::status(f.disk("out")).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        } else {
            EXPECT_EQ(FAILURE_OF(written), AnyError(WriteError::posix(EEXIST, tried.back())));
            EXPECT_EQ(tried.size(), 3u);
            EXPECT_FALSE(f.exists("out"));
        }
        EXPECT_NE(tried[0], tried[1]);
        EXPECT_TRUE(f.hiddenNames().empty());
    }
}

TEST(CommitEngineWrite, ATemporaryThatCannotBeRemovedIsReportedOnce) {
    EngineFixture f;
    f.write("a", "new");
    auto job = std::make_shared<LeftoverJob>(0x42, std::vector<JobRecord>{},
                                             std::unordered_set<FSPath>{FSPath::local(f.temp.path().string())});
    TaskContext::Scope scope(TaskContext::current().withValue(LeftoverScope{nullptr, job, JobID{1}}));
    const AnyError commitFailed = WriteError::posix(EIO, f.at("b"));
    f.fs.fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "commit") return commitFailed;
        return std::nullopt;
    };
    f.fs.removeFault = [&](const FSPath& path) -> std::optional<AnyError> {
        if (CommitEngine::isJobTempName(*path.lastComponent(), 0x42)) return AnyError(WriteError::posix(EBUSY, path));
        return std::nullopt;
    };
    std::vector<FSPath> reported;
    EXPECT_EQ(FAILURE_OF(CommitEngine::writeFile(f.at("a"), f.at("b"), f.fs, CommitMode::create, Durability::standard,
                                                 false, {}, {}, [&](const FSPath& temp) { reported.push_back(temp); })),
              commitFailed);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(CommitEngine::isJobTempName(*reported[0].lastComponent(), 0x42));
    EXPECT_TRUE(f.exists(*reported[0].lastComponent()));
    EXPECT_TRUE(job->leftBehind());
    EXPECT_FALSE(f.exists("b"));
}

}  // namespace
}  // namespace zorvik::fileops
