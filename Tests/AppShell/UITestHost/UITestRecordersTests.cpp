// The open log on a real file and the stall meter's arithmetic.

#include "AppShell/UITestHost/UITestOpenLog.h"
#include "AppShell/UITestHost/UITestStallMeter.h"
#include "Platform/Log.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using filekitcore::FSPath;

std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(UITestOpenLogTest, AppendsOneLinePerRecordToAPrivateFile) {
    platform::testing::TempFolder temp;
    const auto file = temp.path() / "opened.log";
    std::ofstream(file) << "open /früher\n";
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    UITestOpenLog log(file);
    log.record(UITestOpenLog::Kind::open, FSPath::local("/Users/a/b.txt"));
    log.record(UITestOpenLog::Kind::edit, FSPath::local("/Users/a/c d.txt"));
    EXPECT_EQ(contentOf(file), "open /früher\nopen /Users/a/b.txt\nedit /Users/a/c d.txt\n");

    const auto fresh = temp.path() / "neu.log";
    UITestOpenLog(fresh).record(UITestOpenLog::Kind::open, FSPath::local("/x"));
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(UITestOpenLog::kindNamed("edit"), UITestOpenLog::Kind::edit);
    EXPECT_EQ(UITestOpenLog::kindNamed("Open"), std::nullopt);
}

TEST(UITestOpenLogTest, ALinkInPlaceOfTheLogIsNotFollowedAndTheLossIsLogged) {
    platform::testing::TempFolder temp;
    const auto target = temp.path() / "woanders.txt";
    std::ofstream(target) << "bleibt";
    const auto file = temp.path() / "opened.log";
    fs::create_symlink(target, file);
    std::mutex mutex;
    std::vector<std::string> lines;
    {
        platform::LogCapture capture([&](const platform::LogLine& line) {
            std::lock_guard guard(mutex);
            if (line.category == "uitest-host" && line.level == platform::LogLevel::error) lines.push_back(line.message);
        });
        UITestOpenLog(file).record(UITestOpenLog::Kind::open, FSPath::local("/a"));
    }
    EXPECT_EQ(contentOf(target), "bleibt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Zorvik UITest: Oeffnen-Protokoll nicht geschrieben: " + file.string() + " errno " +
                            std::to_string(ELOOP));
}

TEST(UITestOpenLogTest, RecordsFromSeveralThreadsStayWholeLines) {
    platform::testing::TempFolder temp;
    const UITestOpenLog log(temp.path() / "opened.log");
    const std::string name(300, 'n');
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) log.record(UITestOpenLog::Kind::open, FSPath::local("/" + std::to_string(t) + name));
        });
    threads.clear();
    std::istringstream lines(contentOf(log.fileURL));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        ASSERT_EQ(line.size(), 6u + 1 + name.size()) << line;
        EXPECT_TRUE(line.starts_with("open /")) << line;
    }
    EXPECT_EQ(count, 200);
}

TEST(UITestStallMeterTest, AFreshMeterAndTheTextTiming) {
    UITestStallMeter meter;
    EXPECT_EQ(meter.accessibilityField(), "maxStallMs=0 stallAt=-1 stallBlocks=0 stallAfterText=0 firstIterMs=-1 "
                                          "maxStallAfterFirstBlockMs=0 textSetMs=-1");
    meter.textWillShow(1'000);
    meter.textDidShow(1'000 + 4'000'001);
    EXPECT_EQ(meter.accessibilityField(), "maxStallMs=0 stallAt=-1 stallBlocks=0 stallAfterText=0 firstIterMs=-1 "
                                          "maxStallAfterFirstBlockMs=0 textSetMs=5");
    // A reading before the text was about to show changes nothing.
    meter.textDidShow(10);
    EXPECT_EQ(meter.textSetNanos, 4'000'001u);
}

TEST(UITestStallMeterTest, PassesCountOnlyWhileColouringAndTheEarlierOfEqualPassesWins) {
    UITestStallMeter meter;
    meter.textWillShow(0);
    meter.passEnded(0, 3'000'000);  // colouring off: only the first pass's time
    EXPECT_EQ(meter.firstIterNanos, 3'000'000u);
    EXPECT_EQ(meter.passIndex, 1);
    EXPECT_EQ(meter.stallAt, -1);

    meter.coloringChanged(true);
    meter.blockApplied(10'000'000);
    meter.blockApplied(10'500'000);
    meter.passEnded(10'000'000, 12'000'000);  // pass 1, two blocks, 2 ms
    meter.passEnded(20'000'000, 22'000'000);  // pass 2, as long: the earlier stays
    meter.passEnded(30'000'000, 29'000'000);  // ends before it starts: 0 ns
    EXPECT_EQ(meter.accessibilityField(), "maxStallMs=2 stallAt=1 stallBlocks=2 stallAfterText=10 firstIterMs=3 "
                                          "maxStallAfterFirstBlockMs=2 textSetMs=-1");
    // Switching on again while on keeps the results; off then on restarts them.
    meter.coloringChanged(true);
    EXPECT_EQ(meter.stallAt, 1);
    meter.coloringChanged(false);
    meter.coloringChanged(true);
    EXPECT_EQ(meter.stallAt, -1);
    EXPECT_EQ(meter.firstBlockAt, std::nullopt);
}

TEST(UITestStallMeterTest, ALongestPassOfAnEarlierTextReadsAsNegativeDistance) {
    UITestStallMeter meter;
    meter.coloringChanged(true);
    meter.textWillShow(0);
    meter.passEnded(7'500'000, 9'000'000);
    meter.textWillShow(10'000'000);  // 2.5 ms after that pass began
    EXPECT_NE(meter.accessibilityField().find(" stallAfterText=-3 "), std::string::npos) << meter.accessibilityField();
    meter.passEnded(11'000'000, 11'100'000);
    EXPECT_EQ(meter.stallAt, 0);
    EXPECT_EQ(meter.firstIterNanos, 100'000u);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
