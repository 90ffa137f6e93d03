#include "FileKitCore/Operations/UndoStep.h"

#include "FileKitCore/Support/OperationSamples.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace zorvik::filekitcore {
namespace ZORVIK_UNITY_ID {

using samples::a, samples::b, samples::bak, samples::ident;

TEST(UndoStep, BackupOnlyForSetAsideCopies) {
    const std::pair<UndoStep, std::optional<FSPath>> rows[] = {
        {UndoStep::moveBack(a, b, ident), std::nullopt},
        {UndoStep::restoreFromTrash(a, b, ident), std::nullopt},
        {UndoStep::restoreBackup(bak, b, ident, ident), bak},
        {UndoStep::restoreBackup(bak, b, std::nullopt, std::nullopt), bak},
        {UndoStep::revertHalfMove(a, b, ident, ident, bak), bak},
        {UndoStep::revertHalfMove(a, b, ident, ident, std::nullopt), std::nullopt},
        {UndoStep::removeCreated(a, ident), std::nullopt},
        {UndoStep::recreateDirectory(a), std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].first.backup(), rows[i].second) << "row " << i;
}

TEST(UndoStep, DistinctStepsAreDistinctSetMembers) {
    const EntryIdentity born{FileID::inode(1, 7), 10, {100, 0}, FileTimestamp{50, 0}};
    const UndoStep steps[] = {
        UndoStep::moveBack(a, b, std::nullopt),
        UndoStep::moveBack(a, b, ident),
        UndoStep::moveBack(a, b, born),
        UndoStep::moveBack(b, a, ident),
        UndoStep::restoreFromTrash(a, b, ident),
        UndoStep::restoreBackup(a, b, ident, std::nullopt),
        UndoStep::restoreBackup(a, b, std::nullopt, ident),
        UndoStep::revertHalfMove(a, b, ident, std::nullopt, std::nullopt),
        UndoStep::revertHalfMove(a, b, std::nullopt, ident, std::nullopt),
        UndoStep::revertHalfMove(a, b, ident, std::nullopt, bak),
        UndoStep::removeCreated(a, std::nullopt),
        UndoStep::recreateDirectory(a),
    };
    std::unordered_set<UndoStep> set(std::begin(steps), std::end(steps));
    EXPECT_EQ(set.size(), std::size(steps));
    for (const UndoStep& s : steps) {
        EXPECT_TRUE(set.contains(s));
        EXPECT_EQ(std::hash<UndoStep>{}(s), std::hash<UndoStep>{}(UndoStep(s)));
    }
    EXPECT_TRUE(set.contains(UndoStep::moveBack(FSPath::local("/v/a"), FSPath::local("/v/b"), ident)));
}

}  // namespace
}  // namespace zorvik::filekitcore
