#include "Commands/Compare/SyncPlanner.h"

#include "FileKitCore/Text/EntryNameRules.h"

#include <gtest/gtest.h>

#include <limits>

#include <sstream>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::FileID;
using zorvik::filekitcore::FileItem;
using zorvik::filekitcore::FileKind;
using zorvik::filekitcore::FileTimestamp;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::TimestampRule;
using zorvik::filekitcore::UndoTier;
using zorvik::fileops::FileFingerprint;
using zorvik::fileops::PlannedAction;
using zorvik::fileops::SkipReason;
using Form = PlannedAction::Form;
using K = CompareState::Kind;
using Sides = SyncPlanner::Sides;

const Sides both{CompareSide::left, CompareSide::right};

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream in(path);
    for (std::string part; std::getline(in, part, '/');) parts.push_back(part);
    return parts;
}

std::uint64_t nextInode = 100;

FileItem item(const std::string& name, FileKind kind, std::int64_t size = 0, std::int64_t seconds = 1000) {
    FileItem i;
    i.id = FileID::inode(1, nextInode++);
    i.name = name;
    i.kind = kind;
    i.logicalSize = size;
    i.modified = FileTimestamp{seconds, 0};
    return i;
}

// A row at `path` with the items its state implies: files of `size` bytes unless `folder`.
CompareRow row(const std::string& path, K state, std::optional<CompareDirection> direction = std::nullopt,
               bool folder = false, std::int64_t size = 10) {
    CompareRow r;
    r.id = CompareRowID{split(path), 0};
    r.relativePath = r.id.relativePath;
    r.state = state == K::notCompared ? CompareState::notCompared(CompareSkipReason::depthLimit) : CompareState{state, {}};
    r.isFolder = folder;
    const FileKind kind = folder ? FileKind::directory : FileKind::file;
    if (state != K::onlyRight) r.left = item(r.relativePath.back(), kind, folder ? 0 : size);
    if (state != K::onlyLeft) r.right = item(r.relativePath.back(), kind, folder ? 0 : size);
    r.direction = direction;
    return r;
}

CompareRow folder(const std::string& path, K state, std::optional<CompareDirection> direction = std::nullopt) {
    return row(path, state, direction, true);
}

const auto toRight = CompareDirection::toRight;
const auto toLeft = CompareDirection::toLeft;
const FSPath L = FSPath::local("/l");
const FSPath R = FSPath::local("/r");

std::vector<SyncPlan> plan(const std::vector<CompareRow>& rows, const Sides& canReplace = both,
                           const CompareOptions& options = {}, const Sides& protectedSides = {}) {
    return SyncPlanner::directedPlans(rows, L, R, canReplace, options, protectedSides);
}

SyncPreview preview(const std::vector<CompareRow>& rows, const Sides& canReplace = both,
                    const CompareOptions& options = {}, const Sides& protectedSides = {},
                    const TimestampRule& rule = TimestampRule::exact(), const Sides& archiveSides = {}) {
    return SyncPlanner::preview(rows, rule, canReplace, options, protectedSides, archiveSides);
}

std::vector<std::pair<Form, std::string>> shape(const SyncPlan& p) {
    std::vector<std::pair<Form, std::string>> out;
    for (const auto& e : p.plan.entries) out.emplace_back(e.action.form(), e.target.posix());
    return out;
}

TEST(SyncPlanner, MissingParentsComeFirstInDepthOrderAndAreNotCounted) {
    const std::vector<CompareRow> rows = {folder("a", K::onlyLeft), folder("a/b", K::onlyLeft),
                                          row("a/b/c.txt", K::onlyLeft, toRight), row("a/b/d.txt", K::onlyLeft, toRight)};
    const auto plans = plan(rows);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].target, CompareSide::right);
    EXPECT_EQ(plans[0].rows, 2);
    const std::vector<std::pair<Form, std::string>> expected = {{Form::makeDirectory, "/r/a"},
                                                                {Form::makeDirectory, "/r/a/b"},
                                                                {Form::copyFile, "/r/a/b/c.txt"},
                                                                {Form::copyFile, "/r/a/b/d.txt"}};
    EXPECT_EQ(shape(plans[0]), expected);
    const auto& p = plans[0].plan;
    EXPECT_TRUE(p.isSync);
    EXPECT_EQ(p.operation, zorvik::fileops::OperationKind::copy);
    EXPECT_FALSE(p.directionSplit);
    EXPECT_EQ(p.report.requiredBytes, 20);
    EXPECT_EQ(p.entries[2].action, PlannedAction::copyFile(zorvik::filekitcore::CommitMode::create));
    ASSERT_TRUE(p.entries[2].expectation);
    EXPECT_FALSE(p.entries[2].expectation->target);
    EXPECT_EQ(p.entries[2].expectation->targetFolders.size(), 2u);
    EXPECT_EQ(p.entries[2].source.path.posix(), "/l/a/b/c.txt");
    EXPECT_EQ(p.entries[2].source.depth, 3);
    // The folder creations expect nothing at their target and stamp the folders above them.
    EXPECT_EQ(p.entries[1].expectation->targetFolders.size(), 1u);
    EXPECT_EQ(p.entries[1].expectation->targetFolders[0].path.posix(), "/r/a");
    EXPECT_FALSE(p.entries[1].expectation->targetFolders[0].fileID);
}

TEST(SyncPlanner, TargetKeepsItsOwnSpellingAndFolderIdentity) {
    CompareRow a = folder("a", K::different);
    a.right->name = "A";
    a.right->id = FileID::inode(7, 42);
    const std::vector<CompareRow> rows = {a, row("a/b.txt", K::onlyLeft, toRight)};
    const auto plans = plan(rows);
    ASSERT_EQ(plans.size(), 1u);
    ASSERT_EQ(plans[0].plan.entries.size(), 1u);
    const auto& entry = plans[0].plan.entries[0];
    EXPECT_EQ(entry.target.posix(), "/r/A/b.txt");
    EXPECT_EQ(entry.source.path.posix(), "/l/a/b.txt");
    ASSERT_EQ(entry.expectation->targetFolders.size(), 1u);
    EXPECT_EQ(entry.expectation->targetFolders[0].path.posix(), "/r/A");
    EXPECT_EQ(entry.expectation->targetFolders[0].fileID, FileID::inode(7, 42));

    // A server folder's path hash is no identity to expect.
    a.right->id = FileID::pathHash(9);
    const auto hashed = plan({a, row("a/b.txt", K::onlyLeft, toRight)});
    EXPECT_FALSE(hashed[0].plan.entries[0].expectation->targetFolders[0].fileID);
}

TEST(SyncPlanner, ReplacementWithoutAtomicReplaceIsSkippedNotOverwritten) {
    const std::vector<CompareRow> rows = {row("x.txt", K::different, toRight, false, 20),
                                          row("y.txt", K::onlyLeft, toRight, false, 10)};
    const auto plans = plan(rows, {CompareSide::left});
    ASSERT_EQ(plans.size(), 1u);
    ASSERT_EQ(plans[0].plan.entries.size(), 2u);
    EXPECT_EQ(plans[0].plan.entries[0].action, PlannedAction::skip(SkipReason::overwriteUnsupported()));
    EXPECT_FALSE(plans[0].plan.entries[0].expectation);
    EXPECT_EQ(plans[0].rows, 1);
    EXPECT_EQ(plans[0].plan.report.requiredBytes, 10);

    // With the capability the same row overwrites, expecting both files as they were listed.
    const auto replacing = plan(rows);
    const auto& entry = replacing[0].plan.entries[0];
    EXPECT_EQ(entry.action, PlannedAction::copyFile(zorvik::filekitcore::CommitMode::overwrite));
    EXPECT_EQ(entry.expectation->source, FileFingerprint::of(*rows[0].left));
    EXPECT_EQ(entry.expectation->target, FileFingerprint::of(*rows[0].right));
    EXPECT_EQ(replacing[0].rows, 2);

    const SyncPreview p = preview(rows, {CompareSide::left});
    EXPECT_EQ(p.untouched, 1);
    EXPECT_EQ(p.toRight, (SyncSide{1, 0, 10}));
    EXPECT_EQ(p.files, std::vector<CompareRowID>{rows[1].id});

    // Only unsupported pieces still give a plan, of skips.
    const auto skipsOnly = plan({rows[0]}, {});
    ASSERT_EQ(skipsOnly.size(), 1u);
    EXPECT_EQ(skipsOnly[0].rows, 0);
}

TEST(SyncPlanner, SelectionTable) {
    CompareRow dataless = row("d.txt", K::onlyLeft, toRight);
    dataless.left->flags = FileItem::datalessFlag;
    CompareRow device = row("dev", K::onlyLeft, toRight);
    device.left->kind = FileKind::other;
    CompareRow conflict = row("x.txt", K::onlyLeft, toRight);
    conflict.id.variant = 1;
    const CompareRow internal =
        row(std::string(zorvik::filekitcore::EntryNameRules::internalPrefix) + "tmp/x", K::onlyLeft, toRight);
    struct Case {
        const char* name;
        std::vector<CompareRow> rows;
        CompareOptions options;
        std::int64_t skipped;
        std::size_t entries;
    };
    CompareOptions depth2;
    depth2.maxDepth = 2;
    CompareOptions flat;
    flat.recursive = false;
    const std::vector<Case> cases = {
        {"no direction", {row("a.txt", K::onlyLeft)}, {}, 0, 0},
        {"undecided", {row("a.txt", K::different, CompareDirection::undecided)}, {}, 1, 0},
        {"dataless source", {dataless}, {}, 1, 0},
        {"device source", {device}, {}, 0, 0},
        {"conflict variant", {conflict}, {}, 0, 0},
        {"internal name", {internal}, {}, 0, 0},
        {"against the only side", {row("a.txt", K::onlyLeft, toLeft)}, {}, 0, 0},
        {"same", {row("a.txt", K::same, toRight)}, {}, 0, 0},
        {"different folder", {folder("f", K::different, toRight)}, {}, 0, 0},
        {"empty one-sided folder", {folder("f", K::onlyLeft, toRight)}, {}, 0, 1},
        {"depth 2 folder, maxDepth 2", {folder("p", K::same), folder("p/f", K::onlyLeft, toRight)}, depth2, 1, 0},
        {"depth 2 folder, no limit", {folder("p", K::same), folder("p/f", K::onlyLeft, toRight)}, {}, 0, 1},
        {"folder, not recursive", {folder("f", K::onlyLeft, toRight)}, flat, 1, 0},
        {"listed folder", {folder("f", K::onlyLeft, toRight), row("f/a", K::onlyLeft)}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plans = plan(c.rows, both, c.options);
        std::size_t entries = 0;
        for (const auto& p : plans) entries += p.plan.entries.size();
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(preview(c.rows, both, c.options).untouched, c.skipped);
    }
}

TEST(SyncPlanner, VariantZeroAloneIsPlannedAndNamesPaths) {
    CompareRow first = row("n.txt", K::onlyLeft, toRight);
    CompareRow twin = row("n.txt", K::onlyLeft, toRight);
    twin.id.variant = 1;
    twin.left->name = "N.txt";
    const auto plans = plan({first, twin});
    ASSERT_EQ(plans.size(), 1u);
    ASSERT_EQ(plans[0].plan.entries.size(), 1u);
    EXPECT_EQ(plans[0].plan.entries[0].source.path.posix(), "/l/n.txt");
}

TEST(SyncPlanner, BundleIsAllOrNothing) {
    auto bundleRows = [](K innerState) {
        CompareRow bundle = folder("App.app", K::onlyLeft, toRight);
        bundle.isBundle = true;
        CompareRow inner = folder("App.app/Contents", K::onlyLeft);
        CompareRow file = row("App.app/Contents/bin", innerState);
        CompareRow other = row("App.app/Info", K::onlyLeft);
        for (CompareRow* r : {&inner, &file, &other}) r->insideBundle = true;
        return std::vector<CompareRow>{bundle, inner, file, other};
    };
    const auto whole = plan(bundleRows(K::onlyLeft));
    ASSERT_EQ(whole.size(), 1u);
    const std::vector<std::pair<Form, std::string>> expected = {{Form::makeDirectory, "/r/App.app"},
                                                                {Form::makeDirectory, "/r/App.app/Contents"},
                                                                {Form::copyFile, "/r/App.app/Contents/bin"},
                                                                {Form::copyFile, "/r/App.app/Info"}};
    EXPECT_EQ(shape(whole[0]), expected);
    EXPECT_EQ(whole[0].rows, 2);

    // One foreign child: the whole bundle stays, counted once.
    const auto foreign = bundleRows(K::different);
    EXPECT_TRUE(plan(foreign).empty());
    EXPECT_EQ(preview(foreign).untouched, 1);
}

TEST(SyncPlanner, ProtectedSideIsCountedAndNotPlanned) {
    const std::vector<CompareRow> rows = {row("a", K::onlyLeft, toRight), row("b", K::different, toRight),
                                          row("c", K::onlyRight, toLeft)};
    const auto plans = plan(rows, both, {}, {CompareSide::right});
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].target, CompareSide::left);
    const SyncPreview p = preview(rows, both, {}, {CompareSide::right});
    EXPECT_EQ(p.protectedUntouched, 2);
    EXPECT_EQ(p.toRight, SyncSide{});
    EXPECT_EQ(p.toLeft, (SyncSide{1, 0, 10}));
}

TEST(SyncPreview, CountsBytesAndOrder) {
    EXPECT_TRUE(preview({row("a", K::onlyLeft), row("b", K::different)}).isEmpty());
    EXPECT_EQ(preview({row("a", K::onlyLeft)}), SyncPreview{});

    CompareRow link = row("l", K::onlyLeft, toRight);
    link.left->kind = FileKind::symlink;
    const std::vector<CompareRow> rows = {row("n", K::onlyLeft, toRight, false, 10),
                                          row("r", K::different, toRight, false, 20), folder("f", K::onlyLeft, toRight),
                                          link, row("m", K::onlyRight, toLeft, false, 5)};
    const SyncPreview p = preview(rows);
    EXPECT_EQ(p.toRight, (SyncSide{3, 1, 30}));
    EXPECT_EQ(p.toLeft, (SyncSide{1, 0, 5}));
    const std::vector<CompareRowID> files = {rows[0].id, rows[1].id, rows[2].id, rows[3].id, rows[4].id};
    EXPECT_EQ(p.files, files);
    EXPECT_FALSE(p.undoTierToRight);
    EXPECT_FALSE(p.throughMacBytes);
    const auto plans = plan(rows);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].plan.report.requiredBytes, p.toRight.bytes);
    EXPECT_EQ(plans[1].plan.report.requiredBytes, p.toLeft.bytes);
    EXPECT_EQ(plans[0].plan.entries[3].action.form(), Form::copySymlink);
}

TEST(SyncPreview, BytesSaturate) {
    const std::int64_t big = std::numeric_limits<std::int64_t>::max() - 5;
    const std::vector<CompareRow> rows = {row("a", K::onlyLeft, toRight, false, big),
                                          row("b", K::onlyLeft, toRight, false, big)};
    EXPECT_EQ(preview(rows).toRight.bytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(plan(rows)[0].plan.report.requiredBytes, std::numeric_limits<std::int64_t>::max());
}

TEST(SyncPreview, ReplacesNewerUsesTheExactRuleForLocalTimes) {
    struct Case {
        const char* name;
        FileTimestamp target;
        TimestampRule rule;
        std::int64_t newer;
    };
    const std::vector<Case> cases = {
        {"one second newer", {1001, 0}, TimestampRule::exact(), 1},
        {"same time", {1000, 0}, TimestampRule::exact(), 0},
        {"fraction under compareLocal", {1000, 500'000'000}, TimestampRule::compareLocal(), 1},
        {"within the coarse window", {1001, 0}, TimestampRule::coarse(), 0},
        {"older", {999, 0}, TimestampRule::exact(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareRow r = row("a", K::different, toRight);
        r.right->modified = c.target;
        EXPECT_EQ(preview({r}, both, {}, {}, c.rule).replacesNewer, c.newer);
    }
}

TEST(SyncPreview, ReplacingOnAServerIsNotUndoable) {
    CompareRow fromServer = row("a", K::different, toLeft);
    fromServer.right->id = FileID::pathHash(5);
    CompareRow newOnly = row("b", K::onlyRight, toLeft);
    newOnly.right->id = FileID::pathHash(6);
    EXPECT_TRUE(preview({fromServer}).replacesOnServer);
    EXPECT_TRUE(preview({fromServer}).cannotBeUndone());
    EXPECT_FALSE(preview({newOnly}).replacesOnServer);
    // A path hash of an archive side is no server.
    EXPECT_FALSE(preview({fromServer}, both, {}, {}, TimestampRule::exact(), {CompareSide::right}).replacesOnServer);
}

TEST(SyncPreview, CannotBeUndone) {
    SyncPreview p;
    p.toRight.replaced = 1;
    EXPECT_FALSE(p.cannotBeUndone());  // tier not known yet
    p.undoTierToRight = UndoTier::none;
    EXPECT_TRUE(p.cannotBeUndone());
    p.toRight.replaced = 0;
    p.toRight.newFiles = 2;
    EXPECT_FALSE(p.cannotBeUndone());
    p.toLeft.replaced = 1;
    p.undoTierToLeft = UndoTier::none;
    EXPECT_TRUE(p.cannotBeUndone());

    SyncPreview a;
    SyncPreview b;
    b.throughMacBytes = 3;
    EXPECT_NE(a, b);
    EXPECT_TRUE((SyncSide{0, 0, 9}).isEmpty());
}

}  // namespace ZORVIK_UNITY_ID
