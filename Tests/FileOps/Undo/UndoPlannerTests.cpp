#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/Undo/UndoPlanner.h"

#include "FileKitCore/FileSystem.h"

#include <gtest/gtest.h>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;
using filekitcore::UndoTier;

const FSEndpoint server = FSEndpoint::sftp(SFTPConnectionID{});

PlannedEntry row(PlannedAction action, FSPath source = FSPath::local("/src/f"),
                 FSPath target = FSPath::local("/dst/f")) {
    return {WalkedEntry{{}, std::move(source), {}, 0}, std::move(target), action, std::nullopt};
}

const PlannedEntry copyNew = row(PlannedAction::copyFile(CommitMode::create));
const PlannedEntry copyOver = row(PlannedAction::copyFile(CommitMode::overwrite));
const PlannedEntry moveNew = row(PlannedAction::move(CommitMode::create));
const PlannedEntry moveOver = row(PlannedAction::move(CommitMode::overwrite));
const PlannedEntry makeDir = row(PlannedAction::makeDirectory());
const PlannedEntry serverCopyNew =
    row(PlannedAction::copyFile(CommitMode::create), FSPath::local("/src/g"), FSPath(server, "/dst/g"));
const PlannedEntry serverMoveOver =
    row(PlannedAction::move(CommitMode::overwrite), FSPath(server, "/src/f"), FSPath(server, "/dst/f"));
const PlannedEntry crossMoveNew =
    row(PlannedAction::move(CommitMode::create), FSPath::local("/src/f"), FSPath(server, "/dst/f"));

TEST(UndoPlanner, TierByKindRowsCapabilitiesAndPolicy) {
    const filekitcore::FSCapabilities both{.probed = true, .clone = true}, probedOnly{.probed = true}, cloneOnly{.clone = true}, neither{};
    const filekitcore::FSCapabilities exchanging{.probed = true, .renameSwap = true}, exchangeUnprobed{.renameSwap = true};
    const UndoPolicy on{true}, off{false};
    struct Case {
        const char* what;
        OperationKind kind;
        std::vector<PlannedEntry> rows;
        filekitcore::FSCapabilities caps;
        UndoPolicy policy;
        UndoTier expected;
    };
    const Case cases[] = {
        {"trash is always full", OperationKind::trash, {row(PlannedAction::trashItem())}, neither, off,
         UndoTier::full},
        {"rename is always full", OperationKind::rename, {row(PlannedAction::renameEntry(false))}, neither, off,
         UndoTier::full},
        {"delete is never undoable", OperationKind::delete_, {row(PlannedAction::removeSourceFile())}, both,
         on, UndoTier::none},
        {"copy without capture", OperationKind::copy, {copyNew}, both, off, UndoTier::none},
        {"move without capture", OperationKind::move, {moveNew}, both, off, UndoTier::none},
        {"move across endpoints", OperationKind::move, {moveNew, crossMoveNew}, both, on, UndoTier::none},
        {"move across endpoints, overwriting", OperationKind::move, {moveOver, crossMoveNew}, both, on,
         UndoTier::none},
        {"copy across endpoints creates only", OperationKind::copy, {serverCopyNew}, neither, on, UndoTier::full},
        {"empty copy", OperationKind::copy, {}, neither, on, UndoTier::full},
        {"copy creating files and folders", OperationKind::copy, {makeDir, copyNew}, neither, on, UndoTier::full},
        {"move creating only", OperationKind::move, {moveNew, row(PlannedAction::removeSourceDirectory())},
         neither, on, UndoTier::full},
        {"move overwriting with probed clone", OperationKind::move, {moveNew, moveOver}, both, on,
         UndoTier::conditional},
        {"move overwriting, probed only", OperationKind::move, {moveOver}, probedOnly, on, UndoTier::none},
        {"move overwriting, clone unprobed", OperationKind::move, {moveOver}, cloneOnly, on, UndoTier::none},
        {"move overwriting within a server", OperationKind::move, {serverMoveOver}, neither, on, UndoTier::none},
        {"copy overwriting with probed clone", OperationKind::copy, {copyOver}, both, on, UndoTier::conditional},
        {"copy overwriting, probed only", OperationKind::copy, {copyOver}, probedOnly, on, UndoTier::none},
        {"copy overwriting, clone unprobed", OperationKind::copy, {copyOver}, cloneOnly, on, UndoTier::none},
        {"copy overwriting where the exchange keeps the old file", OperationKind::copy, {copyOver}, exchanging, on,
         UndoTier::conditional},
        {"move overwriting where the exchange keeps the old file", OperationKind::move, {moveOver}, exchanging, on,
         UndoTier::conditional},
        {"copy overwriting, exchange unprobed", OperationKind::copy, {copyOver}, exchangeUnprobed, on, UndoTier::none},
        {"copy overwriting with the exchange, without capture", OperationKind::copy, {copyOver}, exchanging, off,
         UndoTier::none},
        {"copy overwriting, another row on a server", OperationKind::copy, {copyOver, serverCopyNew}, neither, on,
         UndoTier::conditional},
        {"copy overwriting from a server", OperationKind::copy,
         {row(PlannedAction::copyFile(CommitMode::overwrite), FSPath(server, "/src/f"), FSPath::local("/dst/f"))},
         neither, on, UndoTier::conditional},
    };
    for (const Case& c : cases) {
        const OperationPlan plan{c.rows, c.kind, {}, {}, false, std::nullopt, false, {}};
        EXPECT_EQ(UndoPlanner::tier(plan, c.caps, c.policy), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace zorvik::fileops
