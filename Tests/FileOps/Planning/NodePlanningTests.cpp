#include "FileOps/Planning/NodePlanning.h"

#include "FileKitCore/Operations/Verdict.h"
#include "FileOps/Planning/Accumulator.h"
#include "FileOps/Planning/PlanError.h"
#include "FileOps/Planning/PlanningContext.h"
#include "FileOps/Support/ScriptedTree.h"

#include <gtest/gtest.h>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testsupport::itemNamed;

const FSPath target = FSPath::local("/t");

WalkedEntry walked(const std::string& source, FileKind kind, std::vector<std::string> relative = {}) {
    const FSPath path = FSPath::local(source);
    const auto depth = static_cast<std::int64_t>(relative.size());
    return {itemNamed(path.lastComponent().value_or(""), kind, std::hash<std::string>{}(source)), path,
            std::move(relative), depth};
}

// Folder /s/d holding the file x and the folder e with the file y.
std::vector<WalkedEntry> folderTree() {
    return {walked("/s/d", FileKind::directory), walked("/s/d/x", FileKind::file, {"x"}),
            walked("/s/d/e", FileKind::directory, {"e"}), walked("/s/d/e/y", FileKind::file, {"e", "y"})};
}

Conflict conflictOf(ConflictKind kind, const std::string& source, const std::string& name) {
    return {kind, FSPath::local(source), target.appending(name), std::nullopt};
}

struct Row {
    std::string target;
    PlannedAction action;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.target << " form " << int(row.action.form()); }

struct Case {
    std::string name;
    std::vector<WalkedEntry> entries;
    std::vector<std::pair<Conflict, std::optional<Verdict>>> conflicts;  // with a decision when given
    OperationKind operation = OperationKind::copy;
    bool atomicReplace = true;
    std::vector<Row> rows;
    std::vector<std::string> moved = {};
};

const auto copyNew = PlannedAction::copyFile(CommitMode::create);
const auto copyOver = PlannedAction::copyFile(CommitMode::overwrite);
const auto moveNew = PlannedAction::move(CommitMode::create);
PlannedAction skip(SkipReason reason) { return PlannedAction::skip(std::move(reason)); }
PlannedAction attention(const Conflict& c) { return PlannedAction::needsAttention(c); }

TEST(NodePlanning, RowsForEveryShapeOfEntry) {
    const auto fileHit = conflictOf(ConflictKind::fileCollision, "/s/a.txt", "a.txt");
    const auto secondHit = conflictOf(ConflictKind::caseFoldCollision, "/s/a.txt", "a.txt");
    const auto linkHit = conflictOf(ConflictKind::fileCollision, "/s/l", "l");
    const auto dirHit = conflictOf(ConflictKind::directoryCollision, "/s/d", "d");
    const auto a = walked("/s/a.txt", FileKind::file);
    const std::vector<Case> cases = {
        {"empty", {}, {}, OperationKind::copy, true, {}},
        {"open file conflict", {a}, {{fileHit, std::nullopt}}, OperationKind::copy, true, {{"/t/a.txt", attention(fileHit)}}},
        {"folder skipped", folderTree(), {{dirHit, Verdict::skip()}}, OperationKind::move, true,
         {{"/t/d", skip(SkipReason::verdict(ConflictKind::directoryCollision))},
          {"/t/d/x", skip(SkipReason::parentSkipped())}, {"/t/d/e", skip(SkipReason::parentSkipped())},
          {"/t/d/e/y", skip(SkipReason::parentSkipped())}}},
        {"folder open", folderTree(), {{dirHit, std::nullopt}}, OperationKind::copy, true,
         {{"/t/d", attention(dirHit)}, {"/t/d/x", skip(SkipReason::parentUnresolved())},
          {"/t/d/e", skip(SkipReason::parentUnresolved())}, {"/t/d/e/y", skip(SkipReason::parentUnresolved())}}},
        {"folder copied", folderTree(), {}, OperationKind::copy, true,
         {{"/t/d", PlannedAction::makeDirectory()}, {"/t/d/x", copyNew}, {"/t/d/e", PlannedAction::makeDirectory()},
          {"/t/d/e/y", copyNew}}},
        {"folder moved", folderTree(), {}, OperationKind::move, true,
         {{"/t/d", PlannedAction::makeDirectory()}, {"/t/d/x", moveNew}, {"/t/d/e", PlannedAction::makeDirectory()},
          {"/t/d/e/y", moveNew}},
         {"/s/d", "/s/d/e"}},
        {"rename, then an open conflict", {a}, {{fileHit, Verdict::rename("b.txt")}, {secondHit, std::nullopt}},
         OperationKind::copy, true, {{"/t/b.txt", attention(secondHit)}}},
        {"rename out of the folder stays open", {a}, {{fileHit, Verdict::rename("../b.txt")}}, OperationKind::copy,
         true, {{"/t/a.txt", attention(fileHit)}}},
        {"rename to an internal name stays open", {a}, {{fileHit, Verdict::rename(".zorv-x")}}, OperationKind::copy,
         true, {{"/t/a.txt", attention(fileHit)}}},
        {"replace a link stays open", {walked("/s/l", FileKind::symlink)}, {{linkHit, Verdict::replace()}},
         OperationKind::copy, true, {{"/t/l", attention(linkHit)}}},
        {"replace", {a}, {{fileHit, Verdict::replace()}}, OperationKind::copy, true, {{"/t/a.txt", copyOver}}},
        {"replace without atomic replace", {a}, {{fileHit, Verdict::replace()}}, OperationKind::copy, false,
         {{"/t/a.txt", skip(SkipReason::overwriteUnsupported())}}},
        {"skipIdentical on a plain collision", {a}, {{fileHit, Verdict::skipIdentical()}}, OperationKind::move, true,
         {{"/t/a.txt", PlannedAction::move(CommitMode::overwrite)}}},
        {"special file", {walked("/s/p", FileKind::other)}, {{conflictOf(ConflictKind::fileCollision, "/s/p", "p"), std::nullopt}},
         OperationKind::copy, true, {{"/t/p", skip(SkipReason::specialFile())}}},
        {"root path", {walked("/", FileKind::directory), walked("/x", FileKind::file, {"x"})}, {}, OperationKind::copy,
         true, {{"/t", skip(SkipReason::unnameableSource())}, {"/t/x", skip(SkipReason::parentSkipped())}}},
    };
    for (const Case& c : cases) {
        testsupport::ScriptedTree fs;
        Planner::Context context{fs, "ext4", c.operation, {}, {}, c.atomicReplace, ProbeMode::lookUpOnly, false, nullptr};
        std::vector<Conflict> all;
        for (const auto& [conflict, decision] : c.conflicts) {
            all.push_back(conflict);
            if (decision) context.decisions.insert_or_assign(conflict, *decision);
        }
        Planner::Accumulator acc;
        auto planned = Planner::planLevel(c.entries, target, Planner::grouped(all), context, acc);
        ASSERT_TRUE(planned) << c.name << ": " << planned.error().describe();
        std::vector<Row> rows;
        for (const auto& entry : acc.rows) rows.push_back({entry.target.posix(), entry.action});
        EXPECT_EQ(rows, c.rows) << c.name;
        std::vector<std::string> moved;
        for (const auto& entry : acc.movedDirectories) moved.push_back(entry.path.posix());
        EXPECT_EQ(moved, c.moved) << c.name;
    }
}

TEST(NodePlanning, CancelEndsThePass) {
    testsupport::ScriptedTree fs;
    const auto hit = conflictOf(ConflictKind::fileCollision, "/s/a.txt", "a.txt");
    Planner::Context context{fs, "ext4", OperationKind::copy, {}, {{hit, Verdict::cancel()}}, true,
                             ProbeMode::lookUpOnly, false, nullptr};
    Planner::Accumulator acc;
    auto planned = Planner::planLevel(std::vector{walked("/s/a.txt", FileKind::file)}, target,
                                      Planner::grouped({hit}), context, acc);
    ASSERT_FALSE(planned);
    ASSERT_NE(planned.error().as<PlanCancelled>(), nullptr);
    EXPECT_EQ(planned.error().as<PlanCancelled>()->conflict, hit);
}

TEST(NodePlanning, OverwriteWhenOlderUsesTheEndpointsTimeRule) {
    testsupport::ScriptedTree fs;
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/t");
    auto occupant = itemNamed("a.txt", FileKind::file, 99);
    fs.setItem(server.appending("a.txt"), occupant);
    const std::vector<std::pair<std::int64_t, bool>> newerBy = {{2, false}, {3, true}};
    for (const auto& [seconds, overwrites] : newerBy) {
        auto entry = walked("/s/a.txt", FileKind::file);
        entry.item.modified.seconds = occupant.modified.seconds + seconds;
        const Conflict hit{ConflictKind::fileCollision, entry.path, server.appending("a.txt"), std::nullopt};
        Planner::Context context{fs, "", OperationKind::copy, {}, {{hit, Verdict::overwriteWhenOlder()}}, true,
                                 ProbeMode::lookUpOnly, false, nullptr};
        Planner::Accumulator acc;
        ASSERT_TRUE(Planner::planLevel(std::vector{entry}, server, Planner::grouped({hit}), context, acc));
        EXPECT_EQ(acc.rows.at(0).action,
                  overwrites ? copyOver : skip(SkipReason::verdict(ConflictKind::fileCollision)))
            << seconds;
    }
}

TEST(NodePlanning, MergeRunsANestedPreflightOnTheDirectChildren) {
    testsupport::ScriptedTree fs;
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/t");
    fs.setFolder(server.appending("d"), {itemNamed("x", FileKind::file, 77, 5)});
    const Conflict dirHit{ConflictKind::directoryCollision, FSPath::local("/s/d"), server.appending("d"), "d"};
    Planner::Context context{fs, "", OperationKind::move, {}, {{dirHit, Verdict::merge()}}, true,
                             ProbeMode::lookUpOnly, false, nullptr};
    Planner::Accumulator acc;
    ASSERT_TRUE(Planner::planLevel(folderTree(), server, Planner::grouped({dirHit}), context, acc));
    const Conflict childHit{ConflictKind::fileCollision, FSPath::local("/s/d/x"), server.appending("d").appending("x"),
                            "x"};
    ASSERT_EQ(acc.rows.size(), 4u);
    EXPECT_EQ(acc.rows[0].action, skip(SkipReason::verdict(ConflictKind::directoryCollision)));
    EXPECT_EQ(acc.rows[1].action, attention(childHit));
    EXPECT_EQ(acc.rows[2].action, PlannedAction::makeDirectory());
    EXPECT_EQ(acc.rows[3].target, server.appending("d").appending("e").appending("y"));
    EXPECT_EQ(acc.conflicts, std::vector<Conflict>{childHit});
    ASSERT_EQ(acc.movedDirectories.size(), 2u);  // the merged folder is removed as well
}

}  // namespace
}  // namespace zorvik::fileops
