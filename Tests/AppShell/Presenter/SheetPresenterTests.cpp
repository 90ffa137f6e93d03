#include "AppShell/Presenter/SheetPresenter.h"

#include "AppShell/Help/HelpTopicProviding.h"
#include "AppShell/Presenter/PresenterTesting.h"
#include "AppShell/Presenter/SheetWorkspace.h"
#include "AppShell/Sheets/ChoiceSheetView.h"
#include "AppShell/Sheets/ConfirmSheetView.h"
#include "AppShell/Sheets/ConflictSheetView.h"
#include "AppShell/Sheets/NameSheetView.h"
#include "AppShell/Sheets/PatternSheetView.h"
#include "AppShell/Sheets/SummarySheetView.h"
#include "Commands/Compare/SyncPreview.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileOps/Engine/Journal.h"
#include "Platform/Log.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace appshell::testing;

commands::ConfirmRequest question(std::string title) {
    return {.title = std::move(title), .message = "", .destructive = false, .proceedTitle = std::nullopt,
            .showsCancelKey = false};
}

// The title of the confirm sheet on screen; the sheet is then cancelled with Escape.
std::string answerConfirm(PresenterOnWindow& on) {
    auto* sheet = on.sheet<ConfirmSheetView>();
    if (!sheet) return "<none>";
    const std::string title = sheet->titleLabel()->text().toStdString();
    press(*sheet, Qt::Key_Escape);
    return title;
}

TEST(SheetPresenter, CallersAreServedInTheOrderTheyAskedAndAHandOverIsNotOvertaken) {
    PresenterOnWindow on;
    std::vector<std::string> answered;
    auto record = [&](std::string title) { return [&answered, title](bool) { answered.push_back(title); }; };
    on.presenter->confirm(question("A"), [&](bool) {
        answered.push_back("A");
        // The slot is on its way to B: a caller that asks now comes after B, C and D.
        on.presenter->confirm(question("E"), record("E"));
    });
    on.presenter->confirm(question("B"), record("B"));
    on.presenter->confirm(question("C"), record("C"));
    on.presenter->confirm(question("D"), record("D"));
    EXPECT_EQ(on.presenter->waitingCount(), 3u);

    std::vector<std::string> shown;
    for (int i = 0; i < 5; ++i) shown.push_back(answerConfirm(on));
    EXPECT_EQ(shown, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    ASSERT_TRUE(settle([&] { return answered.size() == 5; }));
    EXPECT_EQ(answered, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_FALSE(on.presenter->holdsSlot());
    EXPECT_EQ(on.host->sheetCount(), 0u);
}

TEST(SheetPresenter, WithoutAHostEveryQuestionAnswersItsCancelValueAndLogsAsTheDialogsCategory) {
    platform::setLogShowsPrivateForTesting(false);
    std::vector<std::string> lines;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.category == "dialogs") lines.push_back(line.subsystem + " " + line.message);
    });
    auto presenter = SheetPresenter::make();
    std::vector<std::string> answers;

    presenter->askChoice({.title = "t", .message = "", .buttons = {}, .cancelID = "later"}, HelpTopic::editor,
                         [&](std::string id) { answers.push_back("choice " + id); });
    presenter->confirm(question("q"), [&](bool yes) { answers.push_back(yes ? "confirm yes" : "confirm no"); });
    presenter->askName(commands::NameRequest("Neuer Ordner", ""),
                       [&](std::optional<std::string> name) { answers.push_back(name ? "name" : "name none"); });
    presenter->askPattern({.adding = true},
                          [&](std::optional<commands::PatternAnswer> a) { answers.push_back(a ? "pattern" : "pattern none"); });
    presenter->askCompareStart({}, [&](auto options) { answers.push_back(options ? "compare" : "compare none"); });
    presenter->askSyncPreview({}, [&](bool yes) { answers.push_back(yes ? "sync yes" : "sync no"); });
    presenter->resolveConflicts({}, [&](commands::ConflictAnswer a) {
        answers.push_back(a.isCancelled() ? "conflicts cancelled" : "conflicts");
    });
    fileops::JobSummary summary;
    summary.operation = fileops::OperationKind::move;
    summary.total = 5;
    summary.done = 2;
    summary.cancelled = 1;
    summary.unfinished = 2;
    presenter->showSummary(fileops::JobID{7}, summary, [&] { answers.push_back("summary"); });
    presenter->showError({.title = "Kopieren fehlgeschlagen", .errnoValue = EACCES,
                          .path = filekitcore::FSPath::local("/home/u/geheim"), .hint = std::nullopt},
                         [&] { answers.push_back("error"); });
    presenter->showNotice({.title = "Aufgeräumt", .message = "/a"}, [&] { answers.push_back("notice"); });

    EXPECT_EQ(answers, (std::vector<std::string>{"choice later", "confirm no", "name none", "pattern none",
                                                 "compare none", "sync no", "conflicts cancelled", "summary", "error",
                                                 "notice"}));
    EXPECT_FALSE(presenter->holdsSlot());
    EXPECT_FALSE(presenter->current().has_value());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "quintaris.zorvik.app Konfliktsheet ohne Fenster — Auftrag abgebrochen",
                         "quintaris.zorvik.app Auftrag job-7 beendet: move, 2/5 erledigt, 1 abgebrochen, 2 ohne Ausgang",
                         "quintaris.zorvik.app Fehler ohne Fenster: Kopieren fehlgeschlagen (<private>)",
                         "quintaris.zorvik.app Hinweis ohne Fenster: Aufgeräumt"}));
    platform::setLogShowsPrivateForTesting(std::nullopt);
}

TEST(SheetPresenter, ASecondPatternQuestionWhileOneIsPendingIsRefusedNotQueued) {
    PresenterOnWindow on;
    std::vector<std::string> answers;
    on.presenter->confirm(question("vorher"), [](bool) {});
    on.presenter->askPattern({.adding = true}, [&](auto a) { answers.push_back(a ? a->pattern : "none 1"); });
    // Waiting for the slot counts as pending.
    on.presenter->askPattern({.adding = false}, [&](auto a) { answers.push_back(a ? "?" : "refused"); });
    EXPECT_EQ(answers, std::vector<std::string>{"refused"});
    EXPECT_EQ(on.presenter->waitingCount(), 1u);

    EXPECT_EQ(answerConfirm(on), "vorher");
    auto* pattern = on.sheet<PatternSheetView>();
    ASSERT_NE(pattern, nullptr);
    on.presenter->askPattern({.adding = false}, [&](auto a) { answers.push_back(a ? "?" : "refused on screen"); });
    QTest::keyClicks(pattern->patternField(), "*.txt");
    press(*pattern, Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"refused", "refused on screen", "*.txt"}));

    // Once the first has ended the next one is shown.
    on.presenter->askPattern({.adding = true}, [&](auto a) { answers.push_back(a ? "?" : "cancelled"); });
    auto* next = on.sheet<PatternSheetView>();
    ASSERT_NE(next, nullptr);
    press(*next, Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers.back(), "cancelled");
}

TEST(SheetPresenter, WithSheetSlotHoldsTheSlotAcrossItsBody) {
    PresenterOnWindow on;
    std::function<void()> endBody;
    on.presenter->withSheetSlot([&](std::function<void()> done) { endBody = std::move(done); });
    ASSERT_TRUE(endBody);
    std::vector<std::string> answers;
    on.presenter->confirm(question("danach"), [&](bool) { answers.push_back("danach"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(on.host->sheetCount(), 0u);
    EXPECT_TRUE(on.presenter->holdsSlot());
    EXPECT_FALSE(on.presenter->current().has_value());
    endBody();
    endBody();  // a second end gives back nothing more
    EXPECT_EQ(answerConfirm(on), "danach");
    ASSERT_TRUE(settle([&] { return !answers.empty(); }));
    EXPECT_FALSE(on.presenter->holdsSlot());
}

TEST(SheetPresenter, AQuestionAskedByTheHoldersOwnCodeIsCaught) {
    auto saved = SheetPresenter::onSlotReentry;
    int caught = 0;
    SheetPresenter::onSlotReentry = [&] { ++caught; };
    auto presenter = SheetPresenter::make();
    std::vector<bool> answers;
    presenter->withSheetSlot([&](std::function<void()> done) {
        presenter->confirm(question("innen"), [&](bool yes) { answers.push_back(yes); });
        EXPECT_EQ(caught, 1);
        done();
    });
    // Code of an earlier holder that runs after it released is no longer the holder's.
    presenter->confirm(question("a"), [&](bool) { presenter->confirm(question("b"), [&](bool yes) { answers.push_back(yes); }); });
    ASSERT_TRUE(settle([&] { return answers.size() == 2; }));
    EXPECT_EQ(caught, 1);
    SheetPresenter::onSlotReentry = saved;
}

TEST(SheetPresenter, ASheetThatEndsWithoutAnAnswerGivesTheCancelValue) {
    PresenterOnWindow on;
    std::vector<std::string> answers;
    on.presenter->askChoice({.title = "Wahl", .message = "", .buttons = {{.id = "a", .title = "A"}}, .cancelID = "weg"},
                            HelpTopic::editor, [&](std::string id) { answers.push_back(id); });
    auto* choice = on.sheet<ChoiceSheetView>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(helpTopic(*choice), HelpTopic::editor);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<ChoiceSheetModel>>(*on.presenter->current()));
    on.host->dismiss(*choice);

    on.presenter->askName(commands::NameRequest("Umbenennen", "a.txt"),
                          [&](std::optional<std::string> name) { answers.push_back(name.value_or("none")); });
    auto* name = on.sheet<NameSheetView>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(sheetHelpTopic(*name), HelpTopic::fileOperations);
    on.host->dismiss(*name);

    on.presenter->resolveConflicts({}, [&](commands::ConflictAnswer a) {
        answers.push_back(a.isCancelled() ? "cancelled" : "resolved");
    });
    auto* conflicts = on.sheet<ConflictSheetView>();
    ASSERT_NE(conflicts, nullptr);
    EXPECT_EQ(helpTopic(*conflicts), HelpTopic::conflicts);
    on.host->dismiss(*conflicts);

    ASSERT_TRUE(settle([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"weg", "none", "cancelled"}));
    EXPECT_FALSE(on.presenter->current().has_value());
    EXPECT_EQ(on.host->sheetCount(), 0u);
}

TEST(SheetPresenter, TheConflictSheetsUnattendedChoiceAnswersTheModelAfterItsChoice) {
    PresenterOnWindow on;
    std::optional<commands::ConflictAnswer> answer;
    on.presenter->resolveConflicts({}, [&](commands::ConflictAnswer a) { answer = std::move(a); });
    auto* conflicts = on.sheet<ConflictSheetView>();
    ASSERT_NE(conflicts, nullptr);
    QTest::mouseClick(conflicts->unattendedButton(), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return answer.has_value(); }));
    ASSERT_FALSE(answer->isCancelled());
    EXPECT_TRUE(answer->resolved->unattended);
}

// --- Errors and notices ---------------------------------------------------------------------------

QString informative(QMessageBox& alert) { return alert.informativeText(); }

TEST(SheetPresenter, AnErrorShowsItsDetailLinesAndItsTitleLiterally) {
    PresenterOnWindow on;
    int shown = 0;
    on.presenter->showError({.title = "<b>x</b>", .errnoValue = EACCES, .path = filekitcore::FSPath::local("/tmp/a&b"),
                             .hint = "Rechte prüfen"},
                            [&] { ++shown; });
    auto* alert = on.sheet<QMessageBox>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_TRUE(std::holds_alternative<commands::PresentedError>(*on.presenter->current()));
    const QStringList lines = informative(*alert).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "/tmp/a&b");
    EXPECT_EQ(lines[2], "Rechte prüfen");
    for (QLabel* label : alert->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(alert->text(), "<b>x</b>");
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(okButton(*alert)->text(), "OK");
    EXPECT_TRUE(saveSheetPicture(*alert, "presenter-error"));
    QTest::mouseClick(okButton(*alert), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return shown == 1; }));
    EXPECT_FALSE(on.presenter->current().has_value());

    on.presenter->showError({.title = "Nur ein Titel", .errnoValue = {}, .path = {}, .hint = {}}, [&] { ++shown; });
    auto* plain = on.sheet<QMessageBox>();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(informative(*plain), "");
    QTest::mouseClick(okButton(*plain), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return shown == 2; }));
}

TEST(SheetPresenter, WithoutAWindowAnAlertStandsAloneAndAnswersAfterOK) {
    auto host = std::make_shared<WindowSheetHost>();
    auto presenter = SheetPresenter::make();
    presenter->host = host;
    // Questions get their cancel values at once.
    std::optional<bool> confirmed;
    presenter->confirm(question("ohne Fenster"), [&](bool yes) { confirmed = yes; });
    ASSERT_TRUE(settle([&] { return confirmed.has_value(); }));
    EXPECT_FALSE(*confirmed);

    bool shown = false;
    presenter->showNotice({.title = "Hinweis", .message = "Zeile"}, [&] { shown = true; });
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(settle([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) alert = box;
        return alert != nullptr;
    }));
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(alert->icon(), QMessageBox::Information);
    EXPECT_FALSE(presenter->current().has_value());
    EXPECT_FALSE(shown);
    QTest::mouseClick(okButton(*alert), Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return shown; }));
    EXPECT_FALSE(presenter->holdsSlot());
}

// --- The end-of-job summary -----------------------------------------------------------------------

struct FakeWorkspace final : SheetWorkspace {
    std::optional<std::string> title;
    bool holds = true;
    commands::JobUndoOutcome undoOutcome = commands::JobUndoOutcome::performed;
    RetryAnswer retryAnswer = commands::RetryOutcome::submitted({fileops::JobID{9}});
    std::vector<std::string> calls;

    commands::OperationDefaults defaults() const override { return {}; }
    std::optional<std::string> jobTitle(fileops::JobID) const override { return title; }
    std::shared_ptr<const fileops::Journal> journal(fileops::JobID) const override { return nullptr; }
    bool newestUndoHolds(fileops::JobID) const override { return holds; }
    void undo(fileops::JobID job, std::function<void(commands::JobUndoOutcome)> done) override {
        calls.push_back("undo " + job.description());
        done(undoOutcome);
    }
    void retryFailed(fileops::JobID job, std::function<void(RetryAnswer)> done) override {
        calls.push_back("retry " + job.description());
        done(retryAnswer);
    }
};

struct TestFailure final : filekitcore::ErrorOf<TestFailure> {
    std::string describe() const override { return "Planung kaputt"; }
    bool operator==(const TestFailure&) const = default;
};

fileops::JobSummary copySummary() {
    fileops::JobSummary summary;
    summary.operation = fileops::OperationKind::copy;
    summary.total = 2;
    summary.done = 1;
    return summary;
}

struct SummaryOnWindow : PresenterOnWindow {
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    int ended = 0;

    SummaryOnWindow() { presenter->workspace = workspace; }

    SheetPresenter::Summary show() {
        presenter->showSummary(fileops::JobID{4}, copySummary(), [this] { ++ended; });
        EXPECT_NE(sheet<SummarySheetView>(), nullptr);
        return std::get<SheetPresenter::Summary>(*presenter->current());
    }
    // The title of the error alert on screen, which is then closed.
    std::string errorTitle() {
        auto* alert = sheet<QMessageBox>();
        if (!alert) return "<none>";
        const std::string title = alert->text().toStdString();
        QTest::mouseClick(okButton(*alert), Qt::LeftButton);
        return title;
    }
};

TEST(SheetPresenter, TheSummaryTitleIsTheTrackedJobsElseTheOperations) {
    SummaryOnWindow on;
    on.workspace->title = "Kopieren von 3 Objekten";
    on.show();
    EXPECT_EQ(on.sheet<SummarySheetView>()->titleView()->titleLabel()->text(), "Kopieren von 3 Objekten");
    on.sheet<SummarySheetView>()->closeButton()->click();
    ASSERT_TRUE(settle([&] { return on.ended == 1; }));

    on.workspace->title.reset();
    on.show();
    EXPECT_EQ(on.sheet<SummarySheetView>()->titleView()->titleLabel()->text(), "Kopieren");
    on.sheet<SummarySheetView>()->closeButton()->click();
    ASSERT_TRUE(settle([&] { return on.ended == 2; }));
}

TEST(SheetPresenter, OnlyTheFirstSummaryActionWorks) {
    SummaryOnWindow on;
    SheetPresenter::Summary summary = on.show();
    EXPECT_TRUE(summary.actions.canUndo());
    summary.actions.close();
    summary.actions.undo();
    summary.actions.retryFailed();
    ASSERT_TRUE(settle([&] { return on.ended == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(on.workspace->calls.empty());
    EXPECT_FALSE(on.presenter->holdsSlot());
}

TEST(SheetPresenter, TheSummaryUndoRunsAfterTheSheetIsGoneAndAfterEarlierCallers) {
    SummaryOnWindow on;
    SheetPresenter::Summary summary = on.show();
    std::vector<std::string> order;
    on.presenter->confirm(question("wartet schon"), [&](bool) { order.push_back("confirm"); });
    summary.actions.undo();
    EXPECT_TRUE(on.workspace->calls.empty());
    EXPECT_EQ(answerConfirm(on), "wartet schon");
    ASSERT_TRUE(settle([&] { return !on.workspace->calls.empty(); }));
    EXPECT_EQ(order, std::vector<std::string>{"confirm"});
    EXPECT_EQ(on.workspace->calls, std::vector<std::string>{"undo job-4"});
    EXPECT_EQ(on.ended, 1);
    EXPECT_FALSE(on.presenter->holdsSlot());
}

TEST(SheetPresenter, SummaryUndoAndRetryReportWhatKeptThemFromWorking) {
    struct Case {
        std::function<void(FakeWorkspace&)> arrange;
        bool retry;
        std::string title;
    };
    const std::vector<Case> cases{
        {[](FakeWorkspace& w) { w.undoOutcome = commands::JobUndoOutcome::notOnTop; }, false,
         "Der Eintrag ist nicht mehr oben — Rückgängig über das Menü Bearbeiten."},
        {[](FakeWorkspace& w) { w.undoOutcome = commands::JobUndoOutcome::busy; }, false,
         "Es läuft bereits eine Rücknahme, oder Zorvik wird gerade beendet — bitte kurz warten."},
        {[](FakeWorkspace& w) { w.retryAnswer = commands::RetryOutcome::nothing(); }, true,
         "Nichts zu wiederholen — die fehlgeschlagenen Zeilen lassen sich nicht neu planen (oder Zorvik wird gerade "
         "beendet)."},
        {[](FakeWorkspace& w) { w.retryAnswer = std::unexpected(filekitcore::AnyError(TestFailure{})); }, true,
         "Wiederholen fehlgeschlagen: Planung kaputt"},
    };
    for (const Case& c : cases) {
        SummaryOnWindow on;
        c.arrange(*on.workspace);
        SheetPresenter::Summary summary = on.show();
        c.retry ? summary.actions.retryFailed() : summary.actions.undo();
        EXPECT_EQ(on.errorTitle(), c.title);
        ASSERT_TRUE(settle([&] { return !on.presenter->holdsSlot(); }));
    }
    // A performed undo and a submitted retry say nothing more.
    for (const bool retry : {false, true}) {
        SummaryOnWindow on;
        SheetPresenter::Summary summary = on.show();
        retry ? summary.actions.retryFailed() : summary.actions.undo();
        ASSERT_TRUE(settle([&] { return !on.workspace->calls.empty() && !on.presenter->holdsSlot(); }));
        EXPECT_EQ(on.host->sheetCount(), 0u);
    }
}

TEST(SheetPresenter, CanUndoNeedsTheWorkspaceAndTheJobOnTop) {
    SummaryOnWindow on;
    SheetPresenter::Summary summary = on.show();
    EXPECT_TRUE(summary.actions.canUndo());
    EXPECT_TRUE(on.sheet<SummarySheetView>()->undoButton()->isEnabled());
    on.workspace->holds = false;
    EXPECT_FALSE(summary.actions.canUndo());
    on.workspace->holds = true;
    on.workspace.reset();
    on.presenter->workspace.reset();
    EXPECT_FALSE(summary.actions.canUndo());
    summary.actions.close();
}

TEST(SheetPresenter, StoreWorkspaceOffersNoUndoWithoutAStoreOrAnUndoOfJobs) {
    StoreSheetWorkspace gone({}, {}, [](commands::WorkspaceStore&, fileops::JobID,
                                         std::function<void(commands::JobUndoOutcome)> done) {
        done(commands::JobUndoOutcome::performed);
    });
    EXPECT_FALSE(gone.newestUndoHolds(fileops::JobID{1}));
    EXPECT_FALSE(gone.jobTitle(fileops::JobID{1}).has_value());
    EXPECT_EQ(gone.journal(fileops::JobID{1}), nullptr);
    std::optional<commands::JobUndoOutcome> outcome;
    gone.undo(fileops::JobID{1}, [&](commands::JobUndoOutcome o) { outcome = o; });
    EXPECT_EQ(outcome, commands::JobUndoOutcome::notOnTop);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
