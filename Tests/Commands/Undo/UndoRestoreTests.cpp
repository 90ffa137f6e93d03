// The restore of a backup over a copy, with the disk changed and calls failing between the steps.

#include "Commands/Undo/UndoFixture.h"
#include "Commands/Undo/UndoSteps.h"

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::posix;
using testing::UndoFixture;
using PV = UndoPreviousVersion;

TEST(UndoRestore, AnUnchangedCopyIsExchangedForItsBackupAndRemoved) {
    UndoFixture f;
    const auto outcome = f.undo(f.overwritten());
    EXPECT_EQ(outcome.applied, 1);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(f.read("Bericht.txt"), "alt");
    EXPECT_TRUE(f.hiddenNames().empty());
    EXPECT_EQ(f.ledger.files(), 0u);
}

TEST(UndoRestore, ACopyThatCannotBeRemovedStaysHiddenWithAnAsideRecord) {
    UndoFixture f;
    const auto step = f.overwritten();
    f.fs.removeFault = [](const FSPath& path) -> std::optional<AnyError> { return posix(EACCES, path); };
    const auto outcome = f.undo(step);
    EXPECT_EQ(outcome.applied, 1);
    EXPECT_EQ(outcome.hiddenCopies, (std::vector<PV>{{f.at("Bericht.txt"), f.backupPath()}}));
    EXPECT_EQ(f.read("Bericht.txt"), "alt");
    EXPECT_EQ(f.read(*f.backupPath().lastComponent()), "neu");
    const auto record = f.ledger.ledger->ownRecord(fileops::LeftoverKind::aside, f.backupPath());
    ASSERT_TRUE(record);
    EXPECT_EQ(f.ledger.files(), 1u);
}

TEST(UndoRestore, AChangedCopyStaysAndTheBackupComesBesideIt) {
    UndoFixture f;
    const auto step = f.overwritten();
    f.append("Bericht.txt", " und mehr");
    const auto outcome = f.undo(step);
    EXPECT_EQ(outcome.kept, std::vector<FSPath>{f.at("Bericht.txt")});
    EXPECT_EQ(outcome.setAside, (std::vector<PV>{{f.at("Bericht.txt"), f.at("Bericht (vorher).txt")}}));
    EXPECT_EQ(f.read("Bericht.txt"), "neu und mehr");
    EXPECT_EQ(f.read("Bericht (vorher).txt"), "alt");

    // Without a recorded identity any copy counts as changed.
    UndoFixture g;
    auto unproved = std::get<UndoStep::RestoreBackup>(g.overwritten().value);
    unproved.identity.reset();
    EXPECT_EQ(g.undo(UndoStep{unproved}).setAside.size(), 1u);
    EXPECT_EQ(g.read("Bericht.txt"), "neu");
}

TEST(UndoRestore, ACopyChangedBeforeTheExchangeIsExchangedBack) {
    UndoFixture f;
    const auto step = f.overwritten();
    f.scripted();
    f.script = [&](const std::string& call, int number, const FSPath&) -> std::optional<AnyError> {
        if (call == "swapKeepingDisplaced" && number == 1) f.append("Bericht.txt", "!");
        return std::nullopt;
    };
    const auto outcome = f.undo(step);
    EXPECT_EQ(f.counted["swapKeepingDisplaced"], 2);
    EXPECT_EQ(outcome.applied, 0);
    EXPECT_EQ(outcome.kept, std::vector<FSPath>{f.at("Bericht.txt")});
    EXPECT_EQ(outcome.setAside, (std::vector<PV>{{f.at("Bericht.txt"), f.at("Bericht (vorher).txt")}}));
    EXPECT_EQ(f.read("Bericht.txt"), "neu!");
    EXPECT_EQ(f.read("Bericht (vorher).txt"), "alt");
    // The backup's record is an undo record again until it is set aside.
    EXPECT_TRUE(f.ledger.ledger->ownRecord(fileops::LeftoverKind::undo, f.backupPath()));
}

TEST(UndoRestore, WhenTheExchangeBackFailsTheChangedCopyIsSetAsideOrReportedStranded) {
    for (const bool parkingFails : {false, true}) {
        UndoFixture f;
        const auto step = f.overwritten();
        f.scripted();
        f.script = [&](const std::string& call, int number, const FSPath& path) -> std::optional<AnyError> {
            if (call == "swapKeepingDisplaced" && number == 1) f.append("Bericht.txt", "!");
            if (call == "swapKeepingDisplaced" && number == 2) return posix(EACCES, path);
            if (call == "commit" && parkingFails) return posix(EACCES, path);
            return std::nullopt;
        };
        const auto outcome = f.undo(step);
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].errnoValue, EACCES);
        EXPECT_TRUE(outcome.touched);
        EXPECT_TRUE(outcome.hidden.empty());
        EXPECT_FALSE(outcome.failedWithoutEffect());
        EXPECT_EQ(f.read("Bericht.txt"), "alt");
        if (parkingFails) {
            EXPECT_EQ(outcome.stranded, (std::vector<PV>{{f.at("Bericht.txt"), f.backupPath()}}));
            EXPECT_EQ(f.read(*f.backupPath().lastComponent()), "neu!");
        } else {
            EXPECT_EQ(outcome.changedAside, (std::vector<PV>{{f.at("Bericht.txt"), f.at("Bericht (beiseitegelegt).txt")}}));
            EXPECT_EQ(f.read("Bericht (beiseitegelegt).txt"), "neu!");
            EXPECT_EQ(f.ledger.files(), 0u);
        }
    }
}

TEST(UndoRestore, WithoutTheExchangeTheCopyPassesThroughAnIntermediateName) {
    for (const bool changed : {false, true}) {
        UndoFixture f;
        const auto step = f.overwritten();
        f.scripted();
        f.script = [&](const std::string& call, int, const FSPath& path) -> std::optional<AnyError> {
            if (call == "swapKeepingDisplaced") {
                if (changed) f.append("Bericht.txt", "!");
                return posix(ENOTSUP, path);
            }
            return std::nullopt;
        };
        const auto outcome = f.undo(step);
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_EQ(f.counted["relocate"], changed ? 2 : 1);
        if (changed) {
            EXPECT_EQ(f.read("Bericht.txt"), "neu!");
            EXPECT_EQ(f.read("Bericht (vorher).txt"), "alt");
            EXPECT_EQ(outcome.setAside.size(), 1u);
        } else {
            EXPECT_EQ(outcome.applied, 1);
            EXPECT_EQ(f.read("Bericht.txt"), "alt");
        }
        EXPECT_TRUE(f.hiddenNames().empty());
    }
}

TEST(UndoRestore, AnUnreadableTargetLeavesTheBackupVisibleOrRetryablyHidden) {
    for (const bool backupStuck : {false, true}) {
        UndoFixture f;
        const auto step = f.overwritten();
        f.scripted();
        f.script = [&](const std::string& call, int number, const FSPath& path) -> std::optional<AnyError> {
            if (call == "stat" && number == 1) return posix(EACCES, path);
            if (call == "commit" && backupStuck) return posix(EACCES, path);
            return std::nullopt;
        };
        const auto outcome = f.undo(step);
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].errnoValue, EACCES);
        EXPECT_EQ(f.read("Bericht.txt"), "neu");
        if (backupStuck) {
            const std::vector<PV> hidden{{f.at("Bericht.txt"), f.backupPath()}};
            EXPECT_EQ(outcome.hidden, hidden);
            EXPECT_EQ(outcome.retryableHidden, hidden);
            EXPECT_TRUE(outcome.failedWithoutEffect());
        } else {
            EXPECT_EQ(outcome.setAside, (std::vector<PV>{{f.at("Bericht.txt"), f.at("Bericht (vorher).txt")}}));
            EXPECT_TRUE(outcome.touched);
            EXPECT_FALSE(outcome.failedWithoutEffect());
        }
    }
}

TEST(UndoRestore, ADeletedTargetTakesTheBackupBack) {
    UndoFixture f;
    const auto step = f.overwritten();
    std::filesystem::remove(f.disk("Bericht.txt"));
    EXPECT_EQ(f.undo(step).applied, 1);
    EXPECT_EQ(f.read("Bericht.txt"), "alt");
}

TEST(UndoRestore, ParkingGivesUpAfterAHundredTakenNames) {
    UndoFixture f;
    f.write("Bericht.txt", "x");
    f.write(".zorv-hidden", "changed");
    f.write("Bericht (beiseitegelegt).txt", "");
    for (int n = 2; n <= 100; ++n) f.write("Bericht (beiseitegelegt " + std::to_string(n) + ").txt", "");
    const auto parked = undo::parkAside(f.at(".zorv-hidden"), f.at("Bericht.txt"), std::nullopt, f.fs);
    EXPECT_EQ(parked, undo::Parked::hidden({f.at("Bericht.txt"), f.at(".zorv-hidden")}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
