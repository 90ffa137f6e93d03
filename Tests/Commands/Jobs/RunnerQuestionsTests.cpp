#include "Commands/Jobs/RunnerQuestions.h"

#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/SummaryText.h"
#include "Commands/Workspace/SpaceBook.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using zorvik::filekitcore::ConflictKind;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::SFTPConnectionID;
using zorvik::filekitcore::Verdict;

class RunnerQuestions : public RunnerFixture {
protected:
    std::optional<bool> answer;

    bool archiveSpace(const OperationRunner::ArchiveSpaceNeed& need, const FSPath& target) {
        answer.reset();
        OperationRunner::confirmArchiveSpace(env(), need, target, [this](bool go) { answer = go; });
        runUntil([&] { return answer.has_value(); });
        return answer.value_or(false);
    }

    bool serverEnd(std::vector<FSPath> sources, FSPath target) {
        answer.reset();
        OperationRunner::involvesServerEnd(sources, target, volumes, [this](bool yes) { answer = yes; });
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }
};

TEST_F(RunnerQuestions, TheWithheldVerdictsTable) {
    const std::vector<Verdict> replacing{Verdict::replace(), Verdict::overwriteWhenOlder()};
    EXPECT_TRUE(OperationRunner::withheldVerdicts(true, false).empty());
    EXPECT_EQ(OperationRunner::withheldVerdicts(true, true),
              (OperationRunner::Withheld{{ConflictKind::identicalFile, replacing}}));
    const OperationRunner::Withheld both{{ConflictKind::fileCollision, replacing}, {ConflictKind::identicalFile, replacing}};
    EXPECT_EQ(OperationRunner::withheldVerdicts(false, false), both);
    EXPECT_EQ(OperationRunner::withheldVerdicts(false, true), both);
}

TEST_F(RunnerQuestions, TheSpaceQuestionNamesTheFolderAndBothByteCounts) {
    auto request = OperationRunner::spaceRequest(100'000'000, 50'000'000, FSPath::local("/"));
    EXPECT_EQ(request.title, "Zu wenig Platz auf /");
    EXPECT_EQ(request.message, "Benötigt etwa " + SummaryText::bytes(100'000'000) + ", frei " +
                                   SummaryText::bytes(50'000'000) + ".");
    EXPECT_FALSE(request.destructive);
    EXPECT_EQ(request.proceedTitle, "Trotzdem versuchen");
    EXPECT_FALSE(request.showsCancelKey);
}

TEST_F(RunnerQuestions, AnArchiveCopyCountsTheSpaceRunningJobsBooked) {
    const auto target = folder("dst");
    const auto volume = zorvik::fileops::VolumeKey::plain("/vol");
    auto book = std::make_shared<SpaceBook>([volume](const std::string&) { return std::optional(volume); });
    store->servicesValue.spaceBook = book;
    fs->capacityOverride = 1'000'000'000;
    book->reserve(950'000'000, volume);

    EXPECT_TRUE(archiveSpace({0, 0, 0}, target));
    EXPECT_TRUE(presenter->confirms.empty());

    presenter->confirmScript.push_back(true);
    EXPECT_TRUE(archiveSpace({60'000'000, 40'000'000, 0}, target));
    ASSERT_EQ(presenter->confirms.size(), 1U);
    EXPECT_EQ(presenter->confirms.front(), OperationRunner::spaceRequest(100'000'000, 50'000'000, target));

    // The reserve is tested but not shown: a total with reserve one byte below the free space passes.
    EXPECT_TRUE(archiveSpace({49'999'000, 0, 999}, target));
    EXPECT_FALSE(archiveSpace({49'999'000, 0, 1000}, target));
    EXPECT_EQ(presenter->confirms.back(), OperationRunner::spaceRequest(49'999'000, 50'000'000, target));

    fs->capacityFault = zorvik::filekitcore::PosixError(EIO);
    EXPECT_TRUE(archiveSpace({60'000'000, 40'000'000, 0}, target));
    EXPECT_EQ(presenter->confirms.size(), 2U);
}

TEST_F(RunnerQuestions, ServerEnds) {
    const auto local = path("a.txt");
    const auto target = path("dst");
    const auto server = FSPath(zorvik::filekitcore::FSEndpoint::sftp(SFTPConnectionID()), "/srv/in");
    EXPECT_FALSE(serverEnd({local}, target));
    EXPECT_TRUE(serverEnd({local}, server));
    volumes->networkVolumes.push_back(target);
    EXPECT_TRUE(serverEnd({local}, target));
    volumes->networkVolumes.clear();
    volumes->failing = true;
    EXPECT_TRUE(serverEnd({local}, target));
}

TEST_F(RunnerQuestions, TheQuitNoticeOnlyWhileQuitting) {
    bool finished = false;
    OperationRunner::reportShutdownGate(env(), [&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(presenter->errors.empty());

    store->shuttingDown = true;
    finished = false;
    OperationRunner::reportShutdownGate(env(), [&] { finished = true; });
    EXPECT_TRUE(finished);
    ASSERT_EQ(presenter->errors.size(), 1U);
    EXPECT_EQ(presenter->errors.front(), (PresentedError{"Zorvik wird beendet.", ECANCELED, {}, {}}));
}

TEST_F(RunnerQuestions, TheMoveBetweenEndpointsWarning) {
    presenter->confirmScript.push_back(true);
    OperationRunner::confirmCrossEndpointMove(env(), [this](bool go) { answer = go; });
    EXPECT_EQ(answer, true);
    ASSERT_EQ(presenter->confirms.size(), 1U);
    EXPECT_EQ(presenter->confirms.front(),
              (ConfirmRequest{"Verschieben lässt sich nicht rückgängig machen",
                              "Die Quellen werden nach dem Übertragen gelöscht.", true, "Verschieben", false}));
}

}  // namespace ZORVIK_UNITY_ID
