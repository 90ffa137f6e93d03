#include "FileKitCore/Operations/JournalEntry.h"

#include "FileKitCore/Support/OperationSamples.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unordered_set>

namespace zorvik::filekitcore {
namespace ZORVIK_UNITY_ID {

using samples::a, samples::b, samples::bak, samples::ident;

JournalEntry sampleEntry() {
    return JournalEntry{a,
                        b,
                        Verdict::replace(),
                        EntryState::failed(ErrorBucket::askUser),
                        EPERM,
                        EPERMCause::stickyParent,
                        std::nullopt,
                        4096,
                        UndoStep::restoreBackup(bak, b, ident, std::nullopt),
                        std::nullopt,
                        false,
                        false};
}

TEST(JournalEntry, EveryFieldTakesPartInEqualityAndHashing) {
    const JournalEntry base = sampleEntry();
    std::vector<JournalEntry> changed(12, base);
    changed[0].source = bak;
    changed[1].target = bak;
    changed[2].verdict = std::nullopt;
    changed[3].state = EntryState::failed(std::nullopt);
    changed[4].rawErrno = EACCES;
    changed[5].epermCause = std::nullopt;
    changed[6].failureCause = FailureCause::archive(ArchiveExtractFinding::refused(ArchiveSkipReason::tooDeep));
    changed[7].bytesTransferred = 0;
    changed[8].undo = std::nullopt;
    changed[9].leftoverTemp = bak;
    changed[10].cloned = true;
    changed[11].replacedWithoutUndo = true;
    std::unordered_set<JournalEntry> set{base};
    for (std::size_t i = 0; i < changed.size(); ++i) {
        EXPECT_NE(changed[i], base) << "field " << i;
        set.insert(changed[i]);
    }
    EXPECT_EQ(set.size(), 13u);
    EXPECT_EQ(sampleEntry(), base);
    EXPECT_TRUE(set.contains(sampleEntry()));
}

TEST(FailureCause, CasesAndPayloadsCompare) {
    const FailureCause causes[] = {
        FailureCause::sourceReplaced(),
        FailureCause::archive(ArchiveExtractFinding::refused(ArchiveSkipReason::unsafeName)),
        FailureCause::archive(ArchiveExtractFinding::refused(ArchiveSkipReason::symlinkToServer)),
        FailureCause::archive(ArchiveExtractFinding::folderRescued("Ordner 2")),
        FailureCause::archive(ArchiveExtractFinding::folderRescued("Ordner 3")),
        FailureCause::archive(ArchiveExtractFinding::wrongPassword()),
        FailureCause::archive(ArchiveExtractFinding::wrongPasswordOrDamaged()),
    };
    std::unordered_set<FailureCause> set(std::begin(causes), std::end(causes));
    EXPECT_EQ(set.size(), std::size(causes));
    EXPECT_EQ(FailureCause::archive(ArchiveExtractFinding::folderRescued("Ordner 2")), causes[3]);
    ASSERT_EQ(allArchiveSkipReasons.size(), 8u);
    EXPECT_EQ(allArchiveSkipReasons.front(), ArchiveSkipReason::unsafeName);
    EXPECT_EQ(allArchiveSkipReasons.back(), ArchiveSkipReason::symlinkToServer);
}

}  // namespace
}  // namespace zorvik::filekitcore
