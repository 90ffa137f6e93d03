#include "Commands/Jobs/QueueModels.h"
#include "Commands/Jobs/QueueOrder.h"
#include "Commands/Jobs/QueueTimeFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::JobState;
using filekitcore::UndoTier;
using filekitcore::Uuid;
using fileops::JobID;
using fileops::JobProgress;
using State = TrackedActivity::State;

// Minutes after 10:00 of one day.
JobDate at(int minutes) { return JobDate(std::chrono::hours(480000)) + std::chrono::minutes(minutes); }

TrackedJob job(std::int64_t number, std::optional<JobState> state, JobDate started,
               std::optional<JobDate> finished = std::nullopt) {
    TrackedJob j;
    j.id = JobID{number};
    j.title = "Job " + std::to_string(number);
    j.state = state;
    j.startedAt = started;
    j.finishedAt = finished;
    return j;
}

TrackedActivity activity(const std::string& title, State state, JobDate started,
                         std::optional<JobDate> finished = std::nullopt) {
    return TrackedActivity{Uuid::random(), title, "", state, started, finished};
}

std::vector<std::string> names(const std::vector<QueueOrder::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.job() ? e.job()->title : e.activity()->title);
    return out;
}

TEST(QueueOrder, ActiveWorkFirstNewestFirstThenEndedWorkMostRecentlyEndedFirst) {
    struct Case {
        std::string name;
        std::vector<TrackedJob> jobs;
        std::vector<TrackedActivity> activities;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {"newer start first", {job(1, JobState::running, at(0)), job(2, std::nullopt, at(5))}, {}, {"Job 2", "Job 1"}},
        {"active before ended, however old",
         {job(1, JobState::completed, at(50), at(60)), job(2, JobState::running, at(-600))},
         {},
         {"Job 2", "Job 1"}},
        {"later end first",
         {job(1, JobState::cancelled, at(0), at(10)), job(2, JobState::completed, at(-30), at(20))},
         {},
         {"Job 2", "Job 1"}},
        {"open questions sort by their end",
         {job(1, JobState::completed, at(0), at(10)), job(2, JobState::attentionRequired, at(0), at(15)),
          job(3, JobState::running, at(0))},
         {},
         {"Job 3", "Job 2", "Job 1"}},
        {"an end without a date is its start",
         {job(1, JobState::aborted, at(12)), job(2, JobState::completed, at(0), at(10))},
         {},
         {"Job 1", "Job 2"}},
        {"activity before a job started with it",
         {job(1, JobState::running, at(0))},
         {activity("Vergleich", State::running, at(0))},
         {"Vergleich", "Job 1"}},
        {"equal starts keep the tracker's order",
         {job(1, JobState::running, at(0)), job(2, JobState::running, at(0))},
         {},
         {"Job 1", "Job 2"}},
        {"ended activity among ended jobs",
         {job(1, JobState::completed, at(0), at(10))},
         {activity("Vergleich", State::failed, at(0), at(20)), activity("Suche", State::running, at(-5))},
         {"Suche", "Vergleich", "Job 1"}},
        {"nothing", {}, {}, {}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(names(QueueOrder::entries(test.jobs, test.activities)), test.order) << test.name;
        if (test.activities.empty()) {
            std::vector<std::string> sorted;
            for (const auto& j : QueueOrder::sorted(test.jobs)) sorted.push_back(j.title);
            EXPECT_EQ(sorted, test.order) << test.name;
        }
    }

    const auto a = activity("a", State::running, at(0));
    const auto entries = QueueOrder::entries({job(4, std::nullopt, at(0))}, {a});
    EXPECT_EQ(entries[0].id(), QueueOrder::EntryID::activity(a.id));
    EXPECT_EQ(entries[1].id(), QueueOrder::EntryID::job(JobID{4}));
    EXPECT_NE(std::hash<QueueOrder::EntryID>{}(QueueOrder::EntryID::job(JobID{4})),
              std::hash<QueueOrder::EntryID>{}(QueueOrder::EntryID::job(JobID{5})));
}

TrackedJob withProgress(std::optional<JobState> state, std::optional<JobProgress> progress,
                        std::int64_t questions = 0) {
    TrackedJob j = job(1, state, at(0), state && *state != JobState::running ? std::optional(at(1)) : std::nullopt);
    j.progress = progress;
    j.openQuestions = questions;
    return j;
}

TEST(QueueIndicatorModel, CountsActiveJobsAveragesTheirProgressAndSumsEndedQuestions) {
    struct Case {
        std::string name;
        std::vector<TrackedJob> jobs;
        QueueIndicatorModel model;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {0, std::nullopt, 0}},
        {"half of the bytes and one without progress",
         {withProgress(JobState::running, JobProgress{2, 1, 100, 40, 10}), withProgress(std::nullopt, std::nullopt)},
         {2, 0.5, 0}},
        {"every job weighs the same",
         {withProgress(JobState::running, JobProgress{1, 0, 1000, 100, 0}),
          withProgress(JobState::running, JobProgress{1, 0, 10, 9, 0})},
         {2, 0.5, 0}},
        {"questions of ended jobs only",
         {withProgress(JobState::attentionRequired, JobProgress{4, 4, 0, 0, 0}, 2),
          withProgress(JobState::running, JobProgress{4, 1, 0, 0, 0}, 5),
          withProgress(JobState::cancelled, std::nullopt, 1)},
         {1, 0.25, 3}},
        {"nothing measurable", {withProgress(JobState::running, JobProgress{})}, {1, std::nullopt, 0}},
    };
    for (const auto& test : cases) EXPECT_EQ(QueueIndicatorModel::make(test.jobs), test.model) << test.name;

    struct Fraction {
        JobProgress progress;
        std::optional<double> fraction;
    };
    const std::vector<Fraction> fractions = {
        {{4, 3, 0, 0, 0}, 0.75},        // no bytes: the rows
        {{4, 3, 100, 0, 0}, 0.75},      // no bytes done yet: the rows
        {{4, 0, 100, 30, 20}, 0.5},     // bytes in flight count
        {{1, 0, 100, 150, 0}, 1.0},     // clamped
        {{0, 0, 0, 0, 0}, std::nullopt},
        {{2, 5, 0, 0, 0}, 1.0},
    };
    for (const auto& test : fractions) EXPECT_EQ(QueueIndicatorModel::fractionOf(test.progress), test.fraction);
}

TEST(QueueRowModel, StateWordsDetailsAndButtonsOfARow) {
    struct Case {
        std::optional<JobState> state;
        std::string stateText;
        bool active;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "wartet", true},
        {JobState::running, "läuft", true},
        {JobState::completed, "fertig", false},
        {JobState::attentionRequired, "Fragen offen", false},
        {JobState::cancelled, "abgebrochen", false},
        {JobState::aborted, "abgebrochen (Fehler)", false},
    };
    for (const auto& test : cases) {
        const auto row = QueueRowModel::make(withProgress(test.state, std::nullopt));
        EXPECT_EQ(row.stateText, test.stateText);
        EXPECT_EQ(row.canCancel, test.active);
        EXPECT_EQ(row.canDismiss, !test.active);
        EXPECT_EQ(row.canShowDetails, !test.active);
        EXPECT_FALSE(row.canAnswer);
        EXPECT_EQ(row.detailText, "");
        EXPECT_EQ(row.fraction, test.active ? std::nullopt : std::optional(1.0));
        EXPECT_EQ(row.tierText, "vollständig");
    }

    const auto rowsOnly = QueueRowModel::make(withProgress(JobState::running, JobProgress{4, 3, 0, 0, 0}));
    EXPECT_EQ(rowsOnly.fraction, 0.75);
    EXPECT_EQ(rowsOnly.detailText, "3 von 4");

    const auto bytes = QueueRowModel::make(withProgress(JobState::running, JobProgress{4, 1, 3000000, 1000000, 500000}));
    EXPECT_EQ(bytes.fraction, 0.5);
    EXPECT_EQ(bytes.detailText, "1 von 4 \u00B7 1,5 MB von 3 MB");

    TrackedJob asking = withProgress(JobState::attentionRequired, JobProgress{4, 4, 0, 0, 0}, 2);
    asking.tier = UndoTier::none;
    const auto answerable = QueueRowModel::make(asking);
    EXPECT_TRUE(answerable.canAnswer);
    EXPECT_TRUE(answerable.canDismiss);
    EXPECT_FALSE(answerable.canCancel);
    EXPECT_EQ(answerable.openQuestions, 2);
    EXPECT_EQ(answerable.fraction, 1.0);
    EXPECT_EQ(answerable.detailText, "4 von 4");
    EXPECT_EQ(answerable.tierText, "nicht rückgängig");
    EXPECT_EQ(answerable.title, "Job 1");
    EXPECT_EQ(answerable.id, JobID{1});
}

TEST(QueueFooterModel, ShowsCancelForActiveJobsAndRemovalForWorkThatEndedWithoutQuestions) {
    struct Case {
        std::string name;
        std::vector<TrackedJob> jobs;
        std::vector<TrackedActivity> activities;
        QueueFooterModel footer;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, {false, false}},
        {"a running job", {withProgress(JobState::running, std::nullopt)}, {}, {true, false}},
        {"only a job with questions",
         {withProgress(JobState::attentionRequired, std::nullopt, 2)},
         {},
         {false, false}},
        {"a cancelled job with a question", {withProgress(JobState::cancelled, std::nullopt, 1)}, {}, {false, false}},
        {"a completed job", {withProgress(JobState::completed, std::nullopt)}, {}, {false, true}},
        {"a running activity alone", {}, {activity("a", State::running, at(0))}, {false, false}},
        {"an ended activity", {}, {activity("a", State::completed, at(0), at(1))}, {false, true}},
    };
    for (const auto& test : cases) EXPECT_EQ(QueueFooterModel::make(test.jobs, test.activities), test.footer) << test.name;
}

// A moment given as local time in Berlin in December (UTC+1).
JobDate berlin(int year, unsigned month, unsigned day, int hour, int minute) {
    const std::chrono::sys_days date = std::chrono::year_month_day{std::chrono::year(year), std::chrono::month(month),
                                                                   std::chrono::day(day)};
    return JobDate(date) + std::chrono::hours(hour - 1) + std::chrono::minutes(minute);
}

TEST(QueueTimeFormat, LabelsTodayYesterdayAndOlderDaysInGerman) {
    const QueueTimeFormat format(berlin(2026, 12, 17, 9, 30), "gregorian", "Europe/Berlin", "de_DE");
    EXPECT_EQ(format.label(berlin(2026, 12, 16, 23, 50), berlin(2026, 12, 17, 0, 10)), "gestern 23:50 \u2013 00:10");
    EXPECT_EQ(format.label(berlin(2026, 12, 17, 8, 5), berlin(2026, 12, 17, 9, 1)), "08:05 \u2013 09:01");
    EXPECT_EQ(format.label(berlin(2026, 12, 17, 0, 0), std::nullopt), "00:00");
    EXPECT_EQ(format.label(berlin(2026, 12, 16, 0, 0), std::nullopt), "gestern 00:00");
    EXPECT_EQ(format.label(berlin(2026, 12, 15, 10, 0), berlin(2026, 12, 15, 11, 30)), "15.12.26, 10:00 \u2013 11:30");
    EXPECT_EQ(format.label(berlin(2026, 12, 15, 23, 0), berlin(2026, 12, 16, 1, 0)),
              "15.12.26, 23:00 \u2013 gestern 01:00");
    EXPECT_EQ(format.label(berlin(2026, 12, 15, 23, 59), berlin(2026, 12, 17, 9, 0)), "15.12.26, 23:59 \u2013 09:00");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
