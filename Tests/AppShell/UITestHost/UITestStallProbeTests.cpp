// The stall probe over a real meter: the preview's events and the event loop's passes on an
// injected nanosecond clock, the line published to its callback and written whole into its file.

#include "AppShell/UITestHost/UITestStallProbe.h"
#include "Platform/TempFolder.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;

std::string stallFileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UITestStallProbeTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    fs::path file = temp.path() / "stall-meter.txt";
    std::uint64_t now = 0;
    std::vector<std::string> shown;
    UITestStallProbe probe{file, [this](const std::string& field) { shown.push_back(field); }, [this] { return now; }};

    void pass(std::uint64_t start, std::uint64_t end) {
        now = start;
        probe.passBegan();
        now = end;
        probe.passEnded();
    }
};

TEST_F(UITestStallProbeTest, FeedsTheMeterAndPublishesEachChangedLineToItsFieldAndFile) {
    const std::string fresh =
        "maxStallMs=0 stallAt=-1 stallBlocks=0 stallAfterText=0 firstIterMs=-1 maxStallAfterFirstBlockMs=0 textSetMs=-1";
    EXPECT_EQ(shown, std::vector<std::string>{fresh});
    EXPECT_EQ(stallFileText(file), fresh + "\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A text set 4.000001 ms after it was about to show; colouring starts in the first pass.
    now = 10'000'000;
    probe.textWillShow();
    now = 14'000'001;
    probe.textDidShow();
    EXPECT_EQ(shown.back().substr(shown.back().find("textSetMs=")), "textSetMs=5");
    pass(14'000'001, 16'000'000);
    probe.highlightRunningChanged(true);
    // An end without a begin is no pass; a second begin keeps the first start.
    probe.passEnded();
    now = 20'000'000;
    probe.passBegan();
    probe.blockApplied();
    now = 21'000'000;
    probe.passBegan();
    probe.blockApplied();
    now = 27'500'000;
    probe.passEnded();
    pass(28'000'000, 28'500'000);
    probe.highlightRunningChanged(false);
    // Passes after the colouring change nothing but the count.
    const auto published = shown.size();
    pass(30'000'000, 90'000'000);

    const std::string field =
        "maxStallMs=8 stallAt=1 stallBlocks=2 stallAfterText=10 firstIterMs=2 maxStallAfterFirstBlockMs=8 textSetMs=5";
    EXPECT_EQ(probe.meter().accessibilityField(), field);
    EXPECT_EQ(probe.published(), field);
    EXPECT_EQ(shown.back(), field);
    EXPECT_EQ(shown.size(), published);
    EXPECT_EQ(probe.meter().passIndex, 4);
    EXPECT_EQ(stallFileText(file), field + "\n");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    EXPECT_EQ(probe.extraAccessibilityText(), std::nullopt);
}

// The passes of the real event loop: each wake-up to the next wait is one.
TEST_F(UITestStallProbeTest, CountsThePassesOfTheEventLoop) {
    probe.watchEventLoop();
    probe.textWillShow();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (probe.meter().passIndex < 2 && std::chrono::steady_clock::now() < giveUp) {
        QTimer::singleShot(0, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_GE(probe.meter().passIndex, 2);
    EXPECT_EQ(shown.back().find("firstIterMs=-1"), std::string::npos) << shown.back();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
