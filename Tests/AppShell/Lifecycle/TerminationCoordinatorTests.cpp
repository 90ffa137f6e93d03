#include "AppShell/Lifecycle/TerminationCoordinator.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "Commands/Workspace/WorkspaceSnapshot.h"

#include <gtest/gtest.h>

using namespace zorvik;
using namespace zorvik::appshell;

namespace ZORVIK_UNITY_ID {

class RecordingQuitWait : public QuitWaitPresenting {
public:
    std::vector<QuitWaitSubject> asked;
    std::deque<QuitWaitChoice> answers;
    void ask(const QuitWaitSubject& subject, std::function<void(QuitWaitChoice)> answer) override {
        asked.push_back(subject);
        const auto choice = answers.empty() ? QuitWaitChoice::quitAnyway : answers.front();
        if (!answers.empty()) answers.pop_front();
        answer(choice);
    }
};

class TerminationCoordinatorTest : public testsupport::WorkspaceFixture {
protected:
    std::shared_ptr<testsupport::RecordingPresenter> recorder = std::make_shared<testsupport::RecordingPresenter>();
    std::shared_ptr<RecordingQuitWait> quitWait = std::make_shared<RecordingQuitWait>();
    std::vector<std::string> calls;
    std::optional<commands::WorkspaceSnapshot> saved;

    void SetUp() override {
        presenter = recorder;
        buildDefault();
    }

    TerminationCoordinator::Config config() {
        TerminationCoordinator::Config c;
        c.workspace = store;
        c.presenter = recorder;
        c.home = folder("left");
        c.clock = &clock;
        c.mainQueue = &queue;
        c.quitWait = quitWait;
        auto& h = c.hooks;
        h.cancelMounts = [this] { calls.push_back("cancelMounts"); };
        h.closeConnections = [this](auto done) {
            calls.push_back("closeConnections");
            done();
        };
        h.terminateTerminal = [this] { calls.push_back("terminateTerminal"); };
        h.saveSnapshot = [this](const commands::WorkspaceSnapshot& snapshot) { saved = snapshot; };
        return c;
    }

    std::optional<bool> quit(const std::shared_ptr<TerminationCoordinator>& coordinator) {
        std::optional<bool> result;
        coordinator->prepareToTerminate(commands::EditorExitWay::quit, [&](bool r) { result = r; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result;
    }
};

TEST_F(TerminationCoordinatorTest, AnIdleQuitRunsEveryStepWithoutAsking) {
    const auto coordinator = TerminationCoordinator::make(config());
    EXPECT_EQ(quit(coordinator), true);
    EXPECT_EQ(coordinator->lastQuitSteps(),
              (std::vector<std::string>{"questions", "stop search and compare", "jobs", "undo and backups",
                                        "sftp teardown", "purgeAll", "terminal tabs", "save", "watchers", "total"}));
    EXPECT_TRUE(recorder->confirms.empty());
    EXPECT_TRUE(quitWait->asked.empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"cancelMounts", "closeConnections", "terminateTerminal"}));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, store->snapshot(folder("left")));
}

TEST_F(TerminationCoordinatorTest, EjectsOwnSharesWhenTheSettingAsksAndAsksForABusyOne) {
    auto c = config();
    std::vector<std::string> ejected;
    std::vector<OwnMount> mounts{{"Projekte", "/mnt/p"}, {"Gone", "/mnt/g"}};
    c.hooks.ejectsMountsOnQuit = [] { return true; };
    c.hooks.zorvikMounts = [&] { return mounts; };
    c.hooks.ownMountStillValid = [](const std::string& point) { return point != "/mnt/g"; };
    c.hooks.ejectVolume = [&](const std::string& point, auto answer) {
        ejected.push_back(point);
        answer(volumetopology::EjectReport{volumetopology::UnmountOutcome::refused(EBUSY), {{412, "sh"}}});
    };
    quitWait->answers = {QuitWaitChoice::wait, QuitWaitChoice::quitAnyway};
    const auto coordinator = TerminationCoordinator::make(std::move(c));
    EXPECT_EQ(quit(coordinator), true);
    EXPECT_EQ(ejected, (std::vector<std::string>{"/mnt/p", "/mnt/p"})) << "the retry takes only the failed share";
    ASSERT_EQ(quitWait->asked.size(), 2u);
    const auto& shares = std::get<QuitWaitSubject::Volumes>(quitWait->asked[0].what).shares;
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].name, "Projekte");
    const auto& steps = coordinator->lastQuitSteps();
    EXPECT_EQ(std::vector<std::string>(steps.end() - 4, steps.end()),
              (std::vector<std::string>{"eject", "save", "watchers", "total"}));
}

TEST_F(TerminationCoordinatorTest, ADeclinedQuestionLeavesEverythingRunning) {
    auto c = config();
    c.hooks.terminalWork = [] { return TerminalWork{true, {"server-a", "server-b"}}; };
    int broughtForward = 0;
    c.hooks.bringToFront = [&] { ++broughtForward; };
    recorder->confirmAnswer = false;
    const auto coordinator = TerminationCoordinator::make(std::move(c));
    EXPECT_EQ(quit(coordinator), false);
    ASSERT_EQ(recorder->confirms.size(), 1u);
    EXPECT_EQ(recorder->confirms[0].title, "Beenden, obwohl ein Befehl läuft?");
    EXPECT_EQ(recorder->confirms[0].message,
              "Im Terminal läuft noch ein Befehl.\n\nOffene Server-Sitzungen werden beendet: server-a, server-b.");
    EXPECT_TRUE(recorder->confirms[0].destructive);
    EXPECT_EQ(broughtForward, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(saved);
    EXPECT_TRUE(coordinator->lastQuitSteps().empty());

    // Asked again and agreed, the same coordinator quits.
    recorder->confirmAnswer = true;
    EXPECT_EQ(quit(coordinator), true);
    EXPECT_TRUE(saved);
}

}  // namespace ZORVIK_UNITY_ID
