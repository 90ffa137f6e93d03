#include "Commands/Jobs/PlanningRounds.h"

#include "Commands/Jobs/RunnerFixture.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileOps/Planning/PlanError.h"
#include "FileOps/Planning/PreflightReport.h"
#include "FileOps/Planning/TreeWalker.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using zorvik::filekitcore::AnyError;
using zorvik::filekitcore::ConflictKind;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::Verdict;
using zorvik::fileops::OperationKind;
using zorvik::fileops::PlannedAction;

class PlanningRounds : public RunnerFixture {
protected:
    std::optional<PlanResult> result;

    PlanResult planNow(OperationKind kind, std::vector<FSPath> sources, FSPath target, bool reportsReadFailures = true) {
        result.reset();
        OperationRunner::plan(env(), kind, std::move(sources), std::move(target), {}, reportsReadFailures, {},
                              [this](PlanResult r) { result = std::move(r); });
        runUntil([&] { return result.has_value(); });
        return result.value_or(PlanResult(PlanOutcome::cancelled()));
    }

    // A copy of a.txt into a folder that already holds a.txt: one file collision.
    std::pair<FSPath, FSPath> collision() {
        auto source = file("src/a.txt", "newer bytes");
        file("dst/a.txt", "old");
        // The occupant is clearly older than the source.
        std::filesystem::last_write_time(temp.path() / "dst/a.txt",
                                         std::filesystem::last_write_time(temp.path() / "src/a.txt") - std::chrono::hours(1));
        return {source, path("dst")};
    }
};

TEST_F(PlanningRounds, AStoreThatQuitsCancelsBeforeAnythingIsAsked) {
    store->shuttingDown = true;
    auto [source, target] = collision();
    auto outcome = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->isCancelled());
    EXPECT_EQ(volumes->typeQuestions, 0);
    EXPECT_TRUE(presenter->conflictRequests.empty());
}

TEST_F(PlanningRounds, DeleteWithoutConflictsIsPlannedWithoutAQuestion) {
    auto source = file("f/a.txt");
    auto outcome = planNow(OperationKind::delete_, {source}, path("f"));
    ASSERT_TRUE(outcome.has_value());
    ASSERT_NE(outcome->plannedOperation(), nullptr);
    EXPECT_TRUE(presenter->conflictRequests.empty());
    EXPECT_TRUE(presenter->confirms.empty());
    EXPECT_EQ(outcome->plannedOperation()->kind, OperationKind::delete_);
}

TEST_F(PlanningRounds, APerKindAnswerIsCarriedIntoTheNextRound) {
    auto [source, target] = collision();
    presenter->conflictScript.push_back(perKind(ConflictKind::fileCollision, Verdict::autoRename()));
    auto outcome = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(outcome.has_value());
    const auto* planned = outcome->plannedOperation();
    ASSERT_NE(planned, nullptr);
    ASSERT_EQ(presenter->conflictRequests.size(), 1U);
    const auto& request = presenter->conflictRequests.front();
    ASSERT_EQ(request.open.size(), 1U);
    EXPECT_EQ(request.open.front().kind, ConflictKind::fileCollision);
    EXPECT_TRUE(request.notices.empty());
    for (const auto& v : request.offeredPerKind.at(ConflictKind::fileCollision)) EXPECT_TRUE(v.isTransferable());
    ASSERT_EQ(planned->plan.entries.size(), 1U);
    EXPECT_EQ(planned->plan.entries.front().action.form(), PlannedAction::Form::copyFile);
    EXPECT_EQ(planned->plan.entries.front().target.lastComponent(), "a 2.txt");
    EXPECT_EQ(planned->sources, std::vector<FSPath>{source});
    EXPECT_EQ(planned->affectedFolderCount, 1);
    EXPECT_FALSE(planned->title.has_value());
}

TEST_F(PlanningRounds, ACancelledSheetOrACancelVerdictCancels) {
    auto [source, target] = collision();
    auto cancelledSheet = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(cancelledSheet.has_value());
    EXPECT_TRUE(cancelledSheet->isCancelled());

    presenter->conflictScript.clear();
    presenter->conflictScript.push_back([](const ConflictRequest&) {
        ConflictAnswer::Resolved resolved;
        resolved.perKind.emplace(ConflictKind::fileCollision, Verdict::skip());
        resolved.perKind.emplace(ConflictKind::metadataLoss, Verdict::cancel());
        return ConflictAnswer{resolved};
    });
    auto cancelVerdict = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(cancelVerdict.has_value());
    EXPECT_TRUE(cancelVerdict->isCancelled());
}

TEST_F(PlanningRounds, ARefusedPerKindAnswerShowsWhyAndAsksTheSameSheetAgain) {
    auto [source, target] = collision();
    presenter->conflictScript.push_back(perKind(ConflictKind::fileCollision, Verdict::merge()));
    presenter->conflictScript.push_back(perKind(ConflictKind::fileCollision, Verdict::skip()));
    auto outcome = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_NE(outcome->plannedOperation(), nullptr);
    ASSERT_EQ(presenter->errors.size(), 1U);
    EXPECT_EQ(presenter->errors.front(),
              (PresentedError{"Diese Antwort lässt sich nicht auf alle Zeilen dieser Art anwenden.", {}, source, {}}));
    ASSERT_EQ(presenter->conflictRequests.size(), 2U);
    EXPECT_EQ(presenter->conflictRequests[0].open, presenter->conflictRequests[1].open);
    EXPECT_EQ(outcome->plannedOperation()->plan.entries.front().action.form(), PlannedAction::Form::skip);
}

TEST_F(PlanningRounds, TheTwentiethAnswerEndsWithTooManyRounds) {
    auto [source, target] = collision();
    // A refused answer keeps the conflict open round after round.
    presenter->conflictScript.push_back(perKind(ConflictKind::fileCollision, Verdict::merge()));
    auto outcome = planNow(OperationKind::copy, {source}, target);
    ASSERT_FALSE(outcome.has_value());
    const auto* error = outcome.error().as<OperationRunnerError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, OperationKind::copy);
    EXPECT_EQ(presenter->conflictRequests.size(), 20U);
    EXPECT_EQ(volumes->typeQuestions, 20);
    EXPECT_EQ(presenter->errors.size(), 20U);
}

TEST_F(PlanningRounds, AnUnattendedAnswerNeverReplacesByDefault) {
    auto [source, target] = collision();
    presenter->conflictScript.push_back([](const ConflictRequest&) {
        ConflictAnswer::Resolved resolved;
        resolved.unattended = true;
        return ConflictAnswer{resolved};
    });
    auto outcome = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_NE(outcome->plannedOperation(), nullptr);
    EXPECT_EQ(outcome->plannedOperation()->plan.entries.front().action.form(), PlannedAction::Form::skip);
    EXPECT_EQ(read("dst/a.txt"), "old");
}

TEST_F(PlanningRounds, AServerEndDropsOverwriteWhenOlderPresets) {
    auto [source, target] = collision();
    store->defaultsValue.presets.insert_or_assign(ConflictKind::fileCollision, Verdict::overwriteWhenOlder());
    auto local = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(local.has_value());
    EXPECT_NE(local->plannedOperation(), nullptr);
    EXPECT_TRUE(presenter->conflictRequests.empty());

    volumes->networkVolumes.push_back(target);
    auto networked = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(networked.has_value());
    EXPECT_TRUE(networked->isCancelled());
    EXPECT_EQ(presenter->conflictRequests.size(), 1U);
}

TEST_F(PlanningRounds, TheSpaceQuestionCountsEqualBytesAsTooMuch) {
    auto source = file("src/big.bin", std::string(10000, 'b'));
    auto target = folder("dst");
    const std::int64_t written = [&] {
        auto outcome = planNow(OperationKind::copy, {source}, target);
        return outcome->plannedOperation()->plan.writtenBytes();
    }();
    ASSERT_GT(written, 0);

    fs->capacityOverride = written;
    auto asked = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(asked->isCancelled());
    ASSERT_EQ(presenter->confirms.size(), 1U);
    EXPECT_EQ(presenter->confirms.front().proceedTitle, "Trotzdem versuchen");

    fs->capacityOverride = written + 1;
    auto quiet = planNow(OperationKind::copy, {source}, target);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_NE(quiet->plannedOperation(), nullptr);
    EXPECT_EQ(presenter->confirms.size(), 1U);
}

TEST_F(PlanningRounds, AMoveOnTheFirstSourcesVolumeIsNotAskedAboutSpace) {
    auto source = file("src/big.bin", std::string(10000, 'b'));
    auto target = folder("dst");
    fs->capacityOverride = 1;
    store->servicesValue.volumeAttributor = [](const FSPath&, const FSPath&) { return std::optional<bool>(true); };
    auto outcome = planNow(OperationKind::move, {source}, target);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_NE(outcome->plannedOperation(), nullptr);
    EXPECT_TRUE(presenter->confirms.empty());
}

TEST_F(PlanningRounds, PlanningErrorsBecomeTheirMessages) {
    auto target = folder("dst");
    auto missing = path("src/none.txt");
    auto unread = planNow(OperationKind::copy, {missing}, target);
    ASSERT_TRUE(unread.has_value());
    ASSERT_NE(unread->failure(), nullptr);
    EXPECT_EQ(unread->failure()->title, "Die Quelle ließ sich nicht lesen. Nichts wurde geändert.");

    auto thrown = planNow(OperationKind::copy, {missing}, target, false);
    EXPECT_FALSE(thrown.has_value());

    auto inside = folder("tree");
    auto nested = planNow(OperationKind::copy, {inside}, folder("tree/sub"));
    ASSERT_TRUE(nested.has_value());
    ASSERT_NE(nested->failure(), nullptr);
    EXPECT_EQ(nested->failure()->title, "Das Ziel liegt im Quellordner.");
}

TEST_F(PlanningRounds, NoSpaceDuringPlanningFailsEvenWithoutReadFailures) {
    auto source = file("src/a.txt");
    auto target = folder("dst");
    fs->createFault = [](int, const FSPath& at) {
        return std::optional<AnyError>(zorvik::filekitcore::WriteError::posix(ENOSPC, at));
    };
    auto outcome = planNow(OperationKind::copy, {source}, target, false);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().describe();
    ASSERT_NE(outcome->failure(), nullptr);
    EXPECT_EQ(outcome->failure()->title, "Kein Platz mehr auf dem Zieldatenträger");
    EXPECT_EQ(outcome->failure()->errnoValue, ENOSPC);
}

TEST_F(PlanningRounds, AStaleListingIsReportedAndCancels) {
    auto source = file("src/a.txt", "short");
    // The pane listed another entry under that name.
    auto listed = zorvik::fileops::ListedIdentity::of(*local.stat(file("elsewhere/b.txt", "other bytes")));
    std::optional<PlanResult> outcome;
    OperationRunner::plan(env(), OperationKind::copy, {source}, folder("dst"), {}, true, {{source, listed}},
                          [&](PlanResult r) { outcome = std::move(r); });
    runUntil([&] { return outcome.has_value(); });
    ASSERT_TRUE(outcome->has_value());
    EXPECT_TRUE((*outcome)->isCancelled());
    EXPECT_EQ(store->staleReports, 1);
}

TEST(RunnerErrorTexts, PlanningErrorsHaveTheirTitlesAndPaths) {
    using zorvik::fileops::PlanError;
    using zorvik::fileops::PreflightError;
    using zorvik::fileops::WalkError;
    const auto p = FSPath::local("/x/y");
    EXPECT_EQ(OperationRunner::presented(PlanError::trashUnavailable(p)),
              (PresentedError{"Dieser Datenträger hat keinen Papierkorb.", {}, p, {}}));
    EXPECT_EQ(OperationRunner::presented(PlanError::notPlannedFromSources(OperationKind::rename)),
              (PresentedError{"Dieser Auftrag lässt sich so nicht planen.", {}, {}, {}}));
    EXPECT_EQ(OperationRunner::presented(PlanError::staleListing(p)),
              (PresentedError{"Liste veraltet, neu gelesen.", {}, p, {}}));
    EXPECT_EQ(OperationRunner::presented(PreflightError::probeCleanupIncomplete({})).path, std::nullopt);
    EXPECT_EQ(OperationRunner::presented(PreflightError::targetUnreadable(p)).title,
              "Der Zielordner ließ sich nicht lesen. Nichts wurde geändert.");
    EXPECT_EQ(OperationRunner::presented(WalkError::truncated(p)),
              (PresentedError{"Ein Ordner ließ sich nicht vollständig lesen. Nichts wurde geändert.", {}, p, {}}));
}

}  // namespace ZORVIK_UNITY_ID
