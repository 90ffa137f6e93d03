#include "AppShell/Support/SheetTesting.h"
#include "AppShell/Toolbar/QueueListModel.h"
#include "AppShell/Toolbar/QueuePopoverController.h"
#include "AppShell/Toolbar/QueuePopoverView.h"
#include "AppShell/Toolbar/QueueRowDelegate.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/TrackedQueue.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileOps/Engine/Journal.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using commands::JobTracker;
using commands::TrackedActivity;
using filekitcore::JobState;
using filekitcore::ManualClock;
using filekitcore::ManualMainQueue;
using fileops::JobID;
using fileops::JobProgress;

// The queue's answers as each test sets them.
class FakeQueue final : public commands::TrackedQueue {
public:
    std::map<std::int64_t, JobState> states;
    std::map<std::int64_t, JobProgress> progresses;
    std::map<std::int64_t, std::size_t> questions;

    std::optional<JobState> state(JobID id) const override {
        auto it = states.find(id.number);
        return it == states.end() ? std::nullopt : std::optional(it->second);
    }
    std::optional<JobProgress> progress(JobID id) const override {
        auto it = progresses.find(id.number);
        return it == progresses.end() ? std::nullopt : std::optional(it->second);
    }
    std::vector<filekitcore::JournalEntry> needsAttention(JobID id) const override {
        auto it = questions.find(id.number);
        std::vector<filekitcore::JournalEntry> out;
        for (std::size_t i = 0; it != questions.end() && i < it->second; ++i) {
            out.push_back(filekitcore::JournalEntry{filekitcore::FSPath::local("/q" + std::to_string(i)),
                                                    filekitcore::FSPath::local("/t"), std::nullopt,
                                                    filekitcore::EntryState::needsAttention(), std::nullopt,
                                                    std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt,
                                                    false, false});
        }
        return out;
    }
    std::shared_ptr<const fileops::Journal> journal(JobID) const override { return nullptr; }
    void cancelJob(JobID) override {}
    void cancelAll() override {}
};

struct Recorded {
    std::vector<std::string> calls;
};

class QueuePopoverTest : public ::testing::Test {
protected:
    ManualClock clock;
    ManualMainQueue main;
    std::shared_ptr<FakeQueue> queue = std::make_shared<FakeQueue>();
    // A fixed "now": the time labels of the rows do not depend on when the test runs.
    const commands::JobDate now = std::chrono::sys_days(std::chrono::year(2026) / 3 / 14) + 10h;
    std::shared_ptr<JobTracker> tracker = JobTracker::make(queue, 250ms, clock, main, [this] { return now; });
    Recorded recorded;
    testing::ParentWindow host;
    QWidget* anchor = new QWidget(&host.window);
    QueuePopoverController controller{tracker, actions(), QueuePopoverController::defaultReopenGuard, clock};

    QueuePopoverTest() {
        anchor->setGeometry(800, 10, 86, 60);
        anchor->show();
        controller.setHostWindow(&host.window);
    }
    ~QueuePopoverTest() override { main.drain(); }

    QueuePopoverActions actions() {
        auto note = [this](std::string what) {
            return [this, what](JobID id) { recorded.calls.push_back(what + " " + id.description()); };
        };
        return {note("cancel"), [this] { recorded.calls.push_back("cancelAll"); }, note("dismiss"), note("answer"),
                note("details")};
    }

    // Tracks a job and lets one poll give it the queue's state.
    JobID add(std::int64_t number, std::string title, std::optional<JobState> state,
              std::optional<JobProgress> progress = std::nullopt, std::size_t questions = 0) {
        const JobID id{number};
        if (state) queue->states[number] = *state;
        if (progress) queue->progresses[number] = *progress;
        if (questions) queue->questions[number] = questions;
        tracker->track(id, fileops::OperationKind::copy, std::move(title), filekitcore::UndoTier::full, {}, {});
        return id;
    }
    void poll() {
        main.drain();
        clock.advance(250ms);
        main.drain();
    }
    QueuePopoverView& view() { return controller.view(); }
    QueueListModel& model() { return view().model(); }

    // Clicks the button of a row that does `action`.
    void click(int row, QueueRowAction action) {
        QListView& list = view().list();
        list.scrollTo(model().index(row));
        const QRect rect = list.visualRect(model().index(row));
        const auto parts = QueueRowDelegate::layout(model().content(row), rect);
        std::optional<QPoint> at;
        if (action == QueueRowAction::dismiss) at = parts.dismiss.center().toPoint();
        for (const auto& button : parts.buttons)
            if (button.action == action) at = button.rect.center().toPoint();
        ASSERT_TRUE(at.has_value());
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, *at);
    }
    void settle() { QCoreApplication::processEvents(); }
    // Opens the popup and lets it lay out its list.
    void open() {
        controller.toggle(anchor);
        ASSERT_TRUE(controller.isShown());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&controller.popover()));
        settle();
    }
};

TEST_F(QueuePopoverTest, TheReopenGuardIgnoresTogglesRightAfterAClose) {
    controller.toggle(anchor);  // the first toggle always shows
    ASSERT_TRUE(controller.isShown());
    EXPECT_EQ(controller.anchorWindow(), &host.window);
    EXPECT_EQ(view().size(), QSize(380, 320));

    struct Case {
        std::chrono::milliseconds after;
        bool shows;
    };
    for (const Case& c : {Case{100ms, false}, Case{250ms, true}, Case{300ms, true}}) {
        SCOPED_TRACE(c.after.count());
        controller.toggle(anchor);  // a toggle while shown closes
        ASSERT_FALSE(controller.isShown());
        clock.advance(c.after);
        controller.toggle(anchor);
        EXPECT_EQ(controller.isShown(), c.shows);
        if (!controller.isShown()) {
            clock.advance(1s);
            controller.toggle(anchor);
            ASSERT_TRUE(controller.isShown());
        }
    }
}

TEST_F(QueuePopoverTest, EscapeClosesOnlyFromItsOwnWindows) {
    QWidget foreign;
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    const QKeyEvent shiftEscape(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier, QStringLiteral("\x1b"));
    using Outcome = QueuePopoverController::KeyOutcome;

    EXPECT_EQ(controller.handleKey(escape, &host.window), Outcome::pass);  // not shown
    controller.toggle(anchor);
    EXPECT_EQ(controller.handleKey(shiftEscape, &host.window), Outcome::pass);
    EXPECT_EQ(controller.handleKey(escape, &foreign), Outcome::pass);
    EXPECT_EQ(controller.handleKey(escape, nullptr), Outcome::pass);
    EXPECT_TRUE(controller.isShown());
    EXPECT_EQ(controller.handleKey(escape, &host.window), Outcome::swallow);
    EXPECT_FALSE(controller.isShown());

    // Typed into the popup itself.
    clock.advance(1s);
    controller.toggle(anchor);
    QTest::keyClick(&controller.popover(), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(controller.isShown());
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QApplication::sendEvent(&controller.popover(), &typed);
    EXPECT_TRUE(typed.isAccepted());
    EXPECT_FALSE(controller.isShown());
}

TEST_F(QueuePopoverTest, WithoutWorkItSaysSoAndHasNoFooter) {
    controller.toggle(anchor);
    EXPECT_TRUE(view().emptyState().isVisible());
    EXPECT_EQ(view().emptyState().text(), QStringLiteral("Keine Aufträge"));
    EXPECT_FALSE(view().list().isVisible());
    EXPECT_FALSE(view().footer().isVisible());
}

TEST_F(QueuePopoverTest, RowsShowTheirStateAndButtons) {
    add(1, "Kopieren von „a“", JobState::running, JobProgress{4, 1, 0, 0, 0});
    add(2, "Verschieben von „b“", JobState::attentionRequired, std::nullopt, 3);
    add(3, "Löschen von „c“", JobState::completed);
    const filekitcore::Uuid failed = tracker->beginActivity("Vergleich <b>x</b>", [] {});
    tracker->finishActivity(failed, TrackedActivity::State::failed, "Lesefehler");
    bool activityCancelled = false;
    tracker->beginActivity("Vergleich y", [&] { activityCancelled = true; });
    poll();
    open();
    ASSERT_EQ(model().rowCount(), 5);

    auto rowOf = [&](const std::string& title) {
        for (int row = 0; row < model().rowCount(); ++row)
            if (model().content(row).title == title) return row;
        return -1;
    };
    const int running = rowOf("Vergleich y"), copying = rowOf("Kopieren von „a“");
    const int asking = rowOf("Verschieben von „b“"), failedRow = rowOf("Vergleich <b>x</b>"),
              done = rowOf("Löschen von „c“");
    // Work going on first, then ended work.
    EXPECT_LT(std::max(running, copying), std::min({asking, failedRow, done}));

    const QueueRowContent activity = model().content(running);
    EXPECT_TRUE(activity.indeterminate);
    EXPECT_FALSE(activity.canDismiss);
    EXPECT_EQ(activity.caption.rfind("läuft · ", 0), 0u) << activity.caption;
    ASSERT_EQ(activity.buttons.size(), 1u);

    const QueueRowContent copy = model().content(copying);
    EXPECT_EQ(copy.fraction, 0.25);
    EXPECT_EQ(copy.caption.rfind("läuft · 1 von 4 · ", 0), 0u) << copy.caption;

    const QueueRowContent questions = model().content(asking);
    EXPECT_NE(std::find(questions.buttons.begin(), questions.buttons.end(),
                        QueueRowContent::Button{QueueRowAction::answer, "Fragen beantworten…", 3}),
              questions.buttons.end());
    const QueueRowContent broken = model().content(failedRow);
    EXPECT_TRUE(broken.canDismiss);
    EXPECT_FALSE(broken.indeterminate);
    EXPECT_TRUE(broken.buttons.empty());
    EXPECT_EQ(broken.caption.rfind("abgebrochen (Fehler) · Lesefehler · ", 0), 0u) << broken.caption;

    // Buttons: job actions go to the owner, activity actions to the tracker.
    click(copying, QueueRowAction::cancel);
    click(asking, QueueRowAction::answer);
    click(done, QueueRowAction::dismiss);
    EXPECT_EQ(recorded.calls, std::vector<std::string>{"dismiss job-3"});  // at once; the others later
    settle();
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"dismiss job-3", "cancel job-1", "answer job-2"}));
    click(running, QueueRowAction::cancel);
    EXPECT_TRUE(activityCancelled);
    click(failedRow, QueueRowAction::dismiss);
    EXPECT_EQ(tracker->activities().size(), 1u);
    EXPECT_EQ(model().rowCount(), 4);  // the list follows the tracker

    // Footer: both buttons while work runs and ended work is listed.
    ASSERT_TRUE(view().footer().isVisible());
    EXPECT_TRUE(view().dismissFinishedButton().isVisible());
    EXPECT_TRUE(view().cancelAllButton().isVisible());
    QTest::mouseClick(&view().cancelAllButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(recorded.calls.back(), "cancelAll");
    QTest::mouseClick(&view().dismissFinishedButton(), Qt::LeftButton);
    EXPECT_EQ(model().rowCount(), 3);
}

TEST(QueueRowCaption, JoinsTheTextsThatAreNotEmpty) {
    EXPECT_EQ(QueueRowContent::joinCaption({"fertig", "", "", "10:02"}), "fertig · 10:02");
    EXPECT_EQ(QueueRowContent::joinCaption({"", "", "", ""}), "");
    EXPECT_EQ(QueueRowContent::joinCaption({"läuft", "1 von 4", "vollständig", "10:00"}),
              "läuft · 1 von 4 · vollständig · 10:00");
}

TEST_F(QueuePopoverTest, AThousandEndedJobsCostNoWidgets) {
    add(1, "Kopieren 1", JobState::completed);
    poll();
    controller.toggle(anchor);
    const auto widgetsForOne = testing::widgetCount(controller.popover());
    controller.close();

    for (std::int64_t n = 2; n <= 1000; ++n) add(n, "Kopieren " + std::to_string(n), JobState::completed);
    poll();
    clock.advance(1s);
    controller.toggle(anchor);
    EXPECT_EQ(model().rowCount(), 1000);
    EXPECT_EQ(testing::widgetCount(controller.popover()), widgetsForOne);
}

TEST_F(QueuePopoverTest, Screenshots) {
    add(1, "Kopieren von 12 Objekten nach „Archiv“", JobState::running, JobProgress{12, 5, 1 << 20, 1 << 19, 0});
    add(2, "Verschieben von „Bericht.pdf“", JobState::attentionRequired, std::nullopt, 3);
    add(3, "In den Papierkorb: 4 Objekte", JobState::completed);
    add(4, "Löschen von „tmp“", JobState::aborted);
    const filekitcore::Uuid compare = tracker->beginActivity("Vergleich links ↔ rechts", [] {});
    tracker->updateActivity(compare, "1 204 Einträge");
    poll();
    testing::inBothLooks([&](const QString& suffix) {
        clock.advance(1s);
        open();
        EXPECT_TRUE(paneui::testing::saveScreenshot(controller.popover(), QStringLiteral("queue-popover") + suffix));
        // The ended and failed jobs further down.
        view().list().scrollToBottom();
        settle();
        EXPECT_TRUE(
            paneui::testing::saveScreenshot(controller.popover(), QStringLiteral("queue-popover-ended") + suffix));
        controller.close();
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
