#include "AppShell/Lifecycle/QuitLog.h"
#include "AppShell/Lifecycle/QuitWaitSheet.h"

#include <gtest/gtest.h>

using namespace zorvik::appshell;
using namespace std::chrono;

namespace ZORVIK_UNITY_ID {

TEST(QuitLogTest, LinesRoundToWholeMilliseconds) {
    EXPECT_EQ(QuitLog::line("jobs", nanoseconds(1'234'500'000)), "quit: jobs 1235 ms");
    EXPECT_EQ(QuitLog::line("save", nanoseconds(499'900)), "quit: save 0 ms");
    EXPECT_EQ(QuitLog::line("save", nanoseconds(500'000)), "quit: save 1 ms");
    EXPECT_EQ(QuitLog::line("total", nanoseconds(-5)), "quit: total 0 ms");
}

TEST(QuitWaitSheetTest, TheQuestionNamesWhatStillRuns) {
    const auto job = QuitWaitSheet::request({QuitWaitSubject::Job{""}});
    EXPECT_EQ(job.title, "Ein Auftrag läuft noch: „“");
    ASSERT_EQ(job.buttons.size(), 2u);
    EXPECT_EQ(job.buttons[0].id, "quitAnyway");
    EXPECT_EQ(job.buttons[0].title, "Trotzdem beenden");
    EXPECT_TRUE(job.buttons[0].isDestructive);
    EXPECT_EQ(job.buttons[1].id, "wait");
    EXPECT_EQ(job.buttons[1].title, "Warten");
    EXPECT_EQ(job.cancelID, "wait");

    EXPECT_EQ(QuitWaitSheet::request({QuitWaitSubject::Undo{}}).title, "Ein Rückgängig läuft noch");

    const auto one = QuitWaitSheet::request(
        {QuitWaitSubject::Volumes{{{"Projekte", {{412, "Finder"}, {977, "Vorschau"}}}}}});
    EXPECT_EQ(one.title, "„Projekte“ lässt sich nicht auswerfen");
    EXPECT_EQ(one.message, "„Finder“ (PID 412), „Vorschau“ (PID 977) benutzen „Projekte“.\n"
                           "Mit „Trotzdem beenden“ bleibt es eingehängt.");

    const auto several =
        QuitWaitSheet::request({QuitWaitSubject::Volumes{{{"A", {{1, "sh"}}}, {"B", {}}}}});
    EXPECT_EQ(several.title, "Mehrere Freigaben lassen sich nicht auswerfen");
    EXPECT_EQ(several.message, "„sh“ (PID 1) benutzt „A“.\nDas Auswerfen von „B“ ist nicht gelungen.\n"
                               "Mit „Trotzdem beenden“ bleiben sie eingehängt.");
}

}  // namespace ZORVIK_UNITY_ID
