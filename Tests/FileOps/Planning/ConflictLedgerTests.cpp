#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/PlanningContext.h"
#include "FileOps/Planning/ProbeMode.h"

#include "FileOps/Support/ScriptedTree.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/AsUser.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using Kind = ConflictKind;

Conflict conflictOf(Kind kind, const std::string& source = "/s/f", std::optional<std::string> detail = std::nullopt) {
    return {kind, FSPath::local(source), FSPath::local("/t/f"), std::move(detail)};
}

TEST(ConflictLedger, PresetsAreCheckedOfferedFirst) {
    struct Case {
        const char* what;
        ConflictLedger::Presets presets;
        std::optional<LedgerError> error;
    };
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"cancel", {{Kind::directoryCollision, Verdict::cancel()}}, LedgerError::notTransferable(Verdict::cancel())},
        {"retry", {{Kind::permissionDenied, Verdict::retry()}}, LedgerError::notTransferable(Verdict::retry())},
        {"merge for files", {{Kind::fileCollision, Verdict::merge()}},
         LedgerError::notOffered(Verdict::merge(), Kind::fileCollision)},
        {"older only", {{Kind::fileCollision, Verdict::overwriteWhenOlder()}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto ledger = ConflictLedger::make(c.presets);
        if (c.error) {
            ASSERT_FALSE(ledger) << c.what;
            EXPECT_EQ(ledger.error(), *c.error) << c.what;
        } else {
            ASSERT_TRUE(ledger) << c.what;
            EXPECT_EQ(ledger->entriesByKind(), c.presets) << c.what;
        }
    }
    auto ledger = ConflictLedger::make({{Kind::fileCollision, Verdict::overwriteWhenOlder()}});
    EXPECT_EQ(ledger->verdict(conflictOf(Kind::fileCollision, "/any/where", "x")), Verdict::overwriteWhenOlder());
    EXPECT_EQ(ledger->verdict(conflictOf(Kind::directoryCollision)), std::nullopt);
}

TEST(ConflictLedger, RecordingByScope) {
    auto ledger = *ConflictLedger::make({{Kind::caseFoldCollision, Verdict::autoRename()}});
    const Conflict file = conflictOf(Kind::fileCollision);
    EXPECT_TRUE(ledger.record(Verdict::rename("g"), file, VerdictScope::oneEntry));
    EXPECT_EQ(ledger.verdict(file), std::nullopt);
    EXPECT_EQ(ledger.record(Verdict::rename("g"), file, VerdictScope::allOfKind).error(),
              LedgerError::notTransferable(Verdict::rename("g")));

    const Conflict fold = conflictOf(Kind::caseFoldCollision);
    EXPECT_TRUE(ledger.record(Verdict::skip(), fold, VerdictScope::allOfKind));
    EXPECT_EQ(ledger.verdict(conflictOf(Kind::caseFoldCollision, "/other")), Verdict::skip());

    for (VerdictScope scope : {VerdictScope::oneEntry, VerdictScope::allOfKind}) {
        auto refused = ledger.record(Verdict::replace(), conflictOf(Kind::sameFile), scope);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), LedgerError::notOffered(Verdict::replace(), Kind::sameFile));
    }
    EXPECT_EQ(ledger.verdict(conflictOf(Kind::sameFile)), std::nullopt);
}

TEST(PlanningContext, VerdictLookUpPrefersDecisionsAndChecksThem) {
    testsupport::ScriptedTree fs;
    const Conflict one = conflictOf(Kind::fileCollision, "/s/a");
    const Conflict two = conflictOf(Kind::fileCollision, "/s/b");
    Planner::Context context{fs, "ext4", OperationKind::copy,
                             *ConflictLedger::make({{Kind::fileCollision, Verdict::skip()}}),
                             {{one, Verdict::replace()}}, true, ProbeMode::reserveByCreate, false, nullptr};
    EXPECT_EQ(*Planner::verdict(one, context), Verdict::replace());
    EXPECT_EQ(*Planner::verdict(two, context), Verdict::skip());
    EXPECT_EQ(*Planner::verdict(conflictOf(Kind::dataless), context), std::nullopt);
    // A decision its kind does not offer fails, even with a ledger verdict for the kind.
    context.decisions.insert_or_assign(two, Verdict::merge());
    EXPECT_EQ(Planner::verdict(two, context).error(), LedgerError::notOffered(Verdict::merge(), Kind::fileCollision));
}

TEST(PlanningContext, GroupedBySourceWithoutOperationConflicts) {
    const Conflict a1 = conflictOf(Kind::fileCollision, "/s/a", "1");
    const Conflict a2 = conflictOf(Kind::fileCollision, "/s/a", "2");
    auto groups = Planner::grouped({conflictOf(Kind::metadataLoss, "/s/a"), a1,
                                    conflictOf(Kind::sourceIncomplete, "/s/a"), a2});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[FSPath::local("/s/a")], (std::vector<Conflict>{a1, a2}));
}

std::vector<WalkedEntry> entriesOfDepths(std::initializer_list<int> depths) {
    std::vector<WalkedEntry> out;
    int n = 0;
    for (int depth : depths) {
        WalkedEntry e;
        e.path = FSPath::local("/e" + std::to_string(n++));
        for (int i = 0; i < depth; ++i) e.relativePath.push_back("n" + std::to_string(i));
        e.depth = depth;
        out.push_back(e);
    }
    return out;
}

TEST(PlanningContext, BlocksAndRebasing) {
    struct Case {
        std::vector<WalkedEntry> entries;
        std::size_t depth;
        std::vector<std::size_t> restSizes;
    };
    const Case cases[] = {
        {entriesOfDepths({0, 1, 2, 1, 0}), 0, {3, 0}},
        {entriesOfDepths({1, 2, 2, 1, 2}), 1, {2, 1}},
        {entriesOfDepths({3, 1, 2}), 1, {0, 1}},  // the first entry heads whatever its depth
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        auto blocks = Planner::blocks(c.entries, c.depth);
        std::vector<std::size_t> sizes;
        for (const auto& block : blocks) sizes.push_back(block.rest.size());
        EXPECT_EQ(sizes, c.restSizes);
    }
    const auto entries = entriesOfDepths({0, 1, 2, 1, 0});
    auto blocks = Planner::blocks(entries, 0);
    EXPECT_EQ(blocks[0].head, &entries[0]);
    EXPECT_EQ(blocks[0].rest.data(), &entries[1]);  // a view, not a copy

    auto rebased = Planner::rebased(std::span(entries).subspan(1, 2));
    ASSERT_EQ(rebased.size(), 2u);
    EXPECT_TRUE(rebased[0].relativePath.empty());
    EXPECT_EQ(rebased[0].depth, 0);
    EXPECT_EQ(rebased[1].relativePath, (std::vector<std::string>{"n1"}));
    EXPECT_EQ(rebased[1].depth, 1);
    EXPECT_EQ(rebased[1].path, entries[2].path);
    EXPECT_TRUE(Planner::rebased(std::span(entries).first(1))[0].relativePath.empty());
}

TEST(ProbeMode, LookUpOnAScriptedBackend) {
    testsupport::ScriptedTree fs;
    const FSPath here = FSPath::local("/t/here");
    fs.setItem(here, testsupport::itemNamed("here", FileKind::file, 1));
    struct Case {
        AnyError failure;
        std::optional<LookUpOutcome> outcome;
    };
    const Case cases[] = {
        {ReadError::posix(ENOENT, here), LookUpOutcome::absent()},
        {ReadError::posix(EACCES, here), LookUpOutcome::denied(EACCES)},
        {ReadError::posix(EPERM, here), LookUpOutcome::denied(EPERM)},
        {ReadError::posix(ENOTDIR, here), std::nullopt},
        {ReadError::posix(EIO, here), std::nullopt},
        {CancellationError{}, std::nullopt},
    };
    EXPECT_EQ(*lookUp(here, fs), LookUpOutcome::present());
    for (const Case& c : cases) {
        fs.failStat(here, c.failure);
        auto answer = lookUp(here, fs);
        if (c.outcome) {
            ASSERT_TRUE(answer) << c.failure.describe();
            EXPECT_EQ(*answer, *c.outcome);
        } else {
            ASSERT_FALSE(answer) << c.failure.describe();
            EXPECT_EQ(answer.error(), c.failure);
        }
    }
}

// Through the local backend: present, absent, and, without search permission, denied (run as nobody).
TEST(ProbeMode, LookUpOnARealFolder) {
    platform::testing::TempFolder temp;
    std::filesystem::create_directories(temp.path() / "closed");
    ::close(::open((temp.path() / "closed" / "f").c_str(), O_CREAT | O_WRONLY, 0644));
    ::close(::open((temp.path() / "f").c_str(), O_CREAT | O_WRONLY, 0644));
    ::chmod(temp.path().c_str(), 0755);
    ::chmod((temp.path() / "closed").c_str(), 0700);
    localfs::LocalFS fs(nullptr);
    const FSPath base = FSPath::local(temp.path().string());
    EXPECT_EQ(*lookUp(base.appending("f"), fs), LookUpOutcome::present());
    EXPECT_EQ(*lookUp(base.appending("g"), fs), LookUpOutcome::absent());
    if (::geteuid() != 0) {
        EXPECT_EQ(*lookUp(base.appending("closed").appending("f"), fs), LookUpOutcome::denied(EACCES));
        return;
    }
    using namespace localfs::writetests;
    const int status = runAsUser(nobodyUser, nobodyGroup, [&] {
        auto answer = lookUp(base.appending("closed").appending("f"), fs);
        return answer && *answer == LookUpOutcome::denied(EACCES) ? 0 : 1;
    });
    if (status == 125 || status < 0) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace zorvik::fileops
