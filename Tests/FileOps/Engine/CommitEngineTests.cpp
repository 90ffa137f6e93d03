#include "FileOps/Engine/CommitEngine.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Leftovers/LeftoverJob.h"
#include "FileOps/Leftovers/LeftoverScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <unordered_set>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;
using filekitcore::TaskContext;

TEST(CommitEngineNames, JobTempNameRecognisedOnlyInItsExactForm) {
    constexpr std::uint64_t token = 0x00ab'cdef'0123'4567;
    const std::string fresh = CommitEngine::jobTempName(token);
    EXPECT_EQ(fresh.size(), 43u);
    EXPECT_TRUE(std::regex_match(fresh, std::regex(R"(\.zorv-00abcdef01234567-[0-9a-f]{16}\.tmp)"))) << fresh;
    EXPECT_NE(fresh, CommitEngine::jobTempName(token));  // a fresh random part each time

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

}  // namespace
}  // namespace zorvik::fileops
