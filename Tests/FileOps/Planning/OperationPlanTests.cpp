#include "FileOps/Planning/ArchiveSourceKey.h"
#include "FileOps/Planning/ListedIdentity.h"
#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/Planning/PlanError.h"
#include "FileOps/Planning/PreflightReport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using Form = PlannedAction::Form;
using Policy = VolumeIdentityPolicy;

WalkedEntry walked(const std::string& path, FileKind kind, std::int64_t physicalSize = 0) {
    FileItem item;
    item.kind = kind;
    item.physicalSize = physicalSize;
    return {item, FSPath::local(path), {}, 0};
}

PlannedEntry row(WalkedEntry source, PlannedAction action) {
    FSPath target = source.path;
    return {std::move(source), std::move(target), std::move(action), std::nullopt};
}

OperationPlan planOf(std::vector<PlannedEntry> rows, OperationKind kind = OperationKind::copy) {
    OperationPlan plan;
    plan.entries = std::move(rows);
    plan.operation = kind;
    return plan;
}

const Conflict collision{ConflictKind::fileCollision, FSPath::local("/s/f"), FSPath::local("/t/f"), std::nullopt};

TEST(OperationPlan, FormsAndActionPayloads) {
    const std::vector<Form> order(PlannedAction::allForms.begin(), PlannedAction::allForms.end());
    EXPECT_EQ(order, (std::vector<Form>{Form::makeDirectory, Form::copyFile, Form::copySymlink, Form::move,
                                        Form::trashItem, Form::removeSourceFile, Form::removeSourceDirectory,
                                        Form::skip, Form::needsAttention, Form::renameEntry}));
    const PlannedAction actions[] = {
        PlannedAction::makeDirectory(),          PlannedAction::copyFile(CommitMode::overwrite),
        PlannedAction::copySymlink(),            PlannedAction::move(CommitMode::create),
        PlannedAction::trashItem(),              PlannedAction::removeSourceFile(),
        PlannedAction::removeSourceDirectory(),  PlannedAction::skip(SkipReason::parentSkipped()),
        PlannedAction::needsAttention(collision), PlannedAction::renameEntry(true),
    };
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(actions[i].form(), order[i]);
    EXPECT_EQ(actions[1].mode(), CommitMode::overwrite);
    EXPECT_EQ(actions[0].mode(), std::nullopt);
    EXPECT_EQ(*actions[8].conflict(), collision);
    // Payloads take part in equality and hashing.
    EXPECT_NE(PlannedAction::copyFile(CommitMode::create), PlannedAction::copyFile(CommitMode::overwrite));
    EXPECT_NE(PlannedAction::skip(SkipReason::verdict(ConflictKind::fileCollision)),
              PlannedAction::skip(SkipReason::verdict(std::nullopt)));
    EXPECT_NE(std::hash<PlannedAction>{}(PlannedAction::renameEntry(true)),
              std::hash<PlannedAction>{}(PlannedAction::renameEntry(false)));
    EXPECT_TRUE(haltsOnFirstFailure(OperationKind::rename));
    EXPECT_FALSE(haltsOnFirstFailure(OperationKind::copy));
}

TEST(OperationPlan, WrittenBytesCountsRegularFilesOfCopiesAndMovesSaturating) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    auto plan = planOf({
        row(walked("/s", FileKind::directory, 4096), PlannedAction::makeDirectory()),
        row(walked("/s/a", FileKind::file, 100), PlannedAction::copyFile(CommitMode::create)),
        row(walked("/s/b", FileKind::file, 20), PlannedAction::move(CommitMode::overwrite)),
        row(walked("/s/l", FileKind::symlink, 7), PlannedAction::copyFile(CommitMode::create)),
        row(walked("/s/c", FileKind::file, 3), PlannedAction::skip(SkipReason::parentSkipped())),
        row(walked("/s/d", FileKind::file, 5), PlannedAction::trashItem()),
    });
    EXPECT_EQ(plan.writtenBytes(), 120);
    EXPECT_EQ(plan.writtenBytes({1}), 20);

    auto huge = planOf({row(walked("/s/x", FileKind::file, largest - 1), PlannedAction::copyFile(CommitMode::create)),
                        row(walked("/s/y", FileKind::file, 2), PlannedAction::copyFile(CommitMode::create)),
                        row(walked("/s/z", FileKind::file, 5), PlannedAction::move(CommitMode::create))});
    EXPECT_EQ(huge.writtenBytes(), largest);
    EXPECT_EQ(huge.writtenBytes({0}), 7);
}

TEST(OperationPlan, RowLookUpAndResolution) {
    const WalkedEntry folder = walked("/s/d", FileKind::directory);
    auto plan = planOf({row(folder, PlannedAction::makeDirectory()),
                        row(walked("/s/d/f", FileKind::file), PlannedAction::copyFile(CommitMode::create)),
                        row(folder, PlannedAction::removeSourceDirectory())},
                       OperationKind::move);
    ASSERT_NE(plan.row(FSPath::local("/s/d"), Form::removeSourceDirectory), nullptr);
    EXPECT_EQ(plan.row(FSPath::local("/s/d"), Form::removeSourceDirectory), &plan.entries[2]);
    EXPECT_EQ(plan.row(FSPath::local("/s/d/f"), Form::makeDirectory), nullptr);
    // Names are bytes: another spelling of the same text is another entry.
    auto accented = planOf({row(walked("/s/\xC3\xA9", FileKind::file), PlannedAction::copyFile(CommitMode::create))});
    EXPECT_NE(accented.row(FSPath::local("/s/\xC3\xA9"), Form::copyFile), nullptr);
    EXPECT_EQ(accented.row(FSPath::local("/s/e\xCC\x81"), Form::copyFile), nullptr);

    EXPECT_TRUE(plan.isFullyResolved());
    EXPECT_TRUE(planOf({}).isFullyResolved());
    auto open = planOf({row(walked("/s/f", FileKind::file), PlannedAction::needsAttention(collision))});
    EXPECT_FALSE(open.isFullyResolved());
    plan.unresolvedOperationConflicts.push_back(
        {ConflictKind::sourceIncomplete, FSPath::local("/s"), FSPath::local("/t"), "3"});
    EXPECT_FALSE(plan.isFullyResolved());
}

TEST(ListedIdentity, MatchesPerPolicy) {
    FileItem file;
    file.id = FileID::inode(1, 10);
    file.logicalSize = 5;
    file.modified = {100, 1};
    file.born = FileTimestamp{50, 0};
    FileItem folder = file;
    folder.kind = FileKind::directory;
    const auto other = [](FileItem item, auto change) {
        change(item);
        return item;
    };
    const auto newID = [](FileItem& i) { i.id = FileID::inode(1, 11); };
    const auto newTime = [](FileItem& i) { i.modified = {100, 2}; };
    const auto newSize = [](FileItem& i) { i.logicalSize = 6; };
    const auto newBirth = [](FileItem& i) { i.born = FileTimestamp{51, 0}; };
    const auto noBirth = [](FileItem& i) { i.born.reset(); };
    FileItem empty = file;
    empty.logicalSize = 0;

    struct Case {
        const char* what;
        FileItem listed;
        FileItem now;
        Policy policy;
        bool matches;
    };
    const Case cases[] = {
        {"same file", file, file, Policy::unchanged, true},
        {"file became folder", file, folder, Policy::objectID, false},
        {"objectID: only the identity", file, other(file, newTime), Policy::objectID, true},
        {"objectID: new identity", file, other(file, newID), Policy::objectID, false},
        {"birth: empty file under a new identity", empty, other(empty, newID), Policy::objectIDAndBirth, true},
        {"birth: empty file grew", empty, other(other(empty, newID), [](FileItem& i) { i.logicalSize = 1; }),
         Policy::objectIDAndBirth, false},
        {"birth: new identity", file, other(file, newID), Policy::objectIDAndBirth, false},
        {"birth: same birth, new content", file, other(other(file, newSize), newTime), Policy::objectIDAndBirth, true},
        {"birth: new birth", file, other(file, newBirth), Policy::objectIDAndBirth, false},
        {"birth: no birth, file compared by content", file, other(file, [&](FileItem& i) { noBirth(i); newSize(i); }),
         Policy::objectIDAndBirth, false},
        {"birth: no birth, folder matches", folder, other(folder, [&](FileItem& i) { noBirth(i); newTime(i); }),
         Policy::objectIDAndBirth, true},
        {"unchanged: file with a new time", file, other(file, newTime), Policy::unchanged, false},
        {"unchanged: folder with a new identity", folder, other(folder, newID), Policy::unchanged, false},
        {"unchanged: folder with a new time", folder, other(folder, newTime), Policy::unchanged, true},
        {"unchanged: folder with a new birth", folder, other(folder, newBirth), Policy::unchanged, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ListedIdentity::of(c.listed).matches(c.now, c.policy), c.matches) << c.what;
    EXPECT_TRUE(ListedIdentity::of(folder).isDirectory);
}

TEST(ArchiveSourceKey, ComparesBytesNotSpellings) {
    const auto composed = ArchiveSourceKey::of(FSPath::local("/a/\xC3\xA9"));
    const auto decomposed = ArchiveSourceKey::of(FSPath::local("/a/e\xCC\x81"));
    EXPECT_NE(composed, decomposed);
    EXPECT_NE(ArchiveSourceKey::of(FSPath::local("/a/B")), ArchiveSourceKey::of(FSPath::local("/a/b")));
    EXPECT_EQ(ArchiveSourceKey::of(FSPath::local("/a/b")), ArchiveSourceKey::of(FSPath::local("a/b")));
    const ArchiveID archive;
    EXPECT_NE(ArchiveSourceKey::of(FSPath(FSEndpoint::archive(archive), "/a")), ArchiveSourceKey::of(FSPath::local("/a")));
    EXPECT_EQ(std::hash<ArchiveSourceKey>{}(ArchiveSourceKey::of(FSPath::local("/a/b"))),
              std::hash<ArchiveSourceKey>{}(ArchiveSourceKey::of(FSPath::local("a/b"))));
}

TEST(Preflight, FoldedNames) {
    EXPECT_EQ(Preflight::folded("Foo.txt"), Preflight::folded("foo.TXT"));
    EXPECT_EQ(Preflight::folded("Caf\xC3\xA9"), Preflight::folded("CAFE\xCC\x81"));
    EXPECT_EQ(Preflight::folded("Stra\xC3\x9F" "e"), "strasse");  // full folding
    // No locale: a Turkish setting does not change how I folds.
    const char* before = std::setlocale(LC_ALL, nullptr);
    const std::string saved = before ? before : "C";
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    EXPECT_EQ(Preflight::folded("I"), "i");
    std::setlocale(LC_ALL, saved.c_str());
    // Bad bytes stay as they are.
    EXPECT_EQ(Preflight::folded("A\xFF"), "A\xFF");
}

TEST(PlanErrors, TravelAsTypedValues) {
    const AnyError error = PlanError::staleListing(FSPath::local("/s/f"));
    ASSERT_NE(error.as<PlanError>(), nullptr);
    EXPECT_EQ(*error.as<PlanError>()->path(), FSPath::local("/s/f"));
    EXPECT_EQ(error.errnoValue(), std::nullopt);
    EXPECT_EQ(PlanError::notPlannedFromSources(OperationKind::rename).path(), nullptr);
    EXPECT_NE(AnyError(PlanCancelled(collision)), AnyError(PlanError::staleListing(FSPath::local("/s/f"))));
    const auto a = FSPath::local("/t/a"), b = FSPath::local("/t/b");
    EXPECT_NE(PreflightError::probeCleanupIncomplete({a, b}), PreflightError::probeCleanupIncomplete({b, a}));
}

}  // namespace
}  // namespace zorvik::fileops
