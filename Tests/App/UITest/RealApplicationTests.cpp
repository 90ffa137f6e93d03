// The staged application in the UI-test host mode, driven as a keyboard user does under Xvfb: its
// window, a folder made on the test volume, the quit, a refused home, the write fence ending it, the
// open log, two instances side by side and its pictures in light and dark.

#include "UITest/Support/RealApplicationFixture.h"
#include "Support/BuildPaths.h"
#include "UITest/Support/UITestDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace zorvik::uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RealApplicationTest : public RealApplicationFixture {
protected:

    // Presses the chord in the window until a new top-level window titled only "Zorvik" (a sheet has
    // no title of its own) is mapped, and gives it the keyboard. The first-run window, which may
    // come up meanwhile and take the keyboard, has a title of its own.
    std::optional<Window> openSheet(const Window& window, const std::string& chord) {
        std::optional<Window> sheet;
        waitUntil(
            [&] {
                std::vector<unsigned long> before;
                for (const auto& shown : display->windows()) before.push_back(shown.id);
                display->focus(window);
                display->press(chord);
                return waitUntil(
                    [&] {
                        for (const auto& shown : display->windows()) {
                            if (shown.title == "Zorvik" && std::ranges::find(before, shown.id) == before.end())
                                sheet = shown;
                        }
                        return sheet.has_value();
                    },
                    within(2s));
            },
            within(30s));
        if (sheet) display->focus(*sheet);
        return sheet;
    }
};

TEST_F(RealApplicationTest, TheWindowAppearsAtItsSizeMakesAFolderOnTheVolumeAndQuits) {
    RunningApp app(*volume, *display, {"-ZorvikTestWindowSize", "1000x650", "-ZorvikTestAppearance", "aqua"});
    ASSERT_TRUE(app.started());
    const auto window = mainWindow(app);
    ASSERT_NE(window.id, 0u);
    EXPECT_NE(window.title.find("Zorvik"), std::string::npos) << window.title;
    EXPECT_EQ(window.width, 1000);
    EXPECT_EQ(window.height, 650);
    display->screenshot(window, "uitest-main-window-light");

    const auto sheet = openSheet(window, "F7");
    ASSERT_TRUE(sheet) << app.standardError();
    display->screenshot(*sheet, "uitest-new-folder-sheet");
    display->type("Neu-Über");  // "Ü" is not on the server's key map: it goes through a spare keycode
    display->press("Return");
    EXPECT_TRUE(waitUntil([&] { return fs::is_directory(volume->start() / "Neu-Über"); }, within(30s))) << app.standardError();
    quit(app, window);
}

TEST_F(RealApplicationTest, AVisitedFolderIsKeptInTheTestHomeAtQuit) {
    RunningApp app(*volume, *display, {});
    ASSERT_TRUE(app.started());
    const auto window = mainWindow(app);
    ASSERT_NE(window.id, 0u);
    const auto sheet = openSheet(window, "F7");
    ASSERT_TRUE(sheet) << app.standardError();
    display->type("Besucht");
    display->press("Return");
    ASSERT_TRUE(waitUntil([&] { return fs::is_directory(volume->start() / "Besucht"); }, within(30s))) << app.standardError();
    // The cursor stands on the new folder: Return enters it, which counts as a visit.
    const std::string inside = (volume->start() / "Besucht").string();
    ASSERT_TRUE(waitUntil(
        [&] {
            display->focus(window);
            display->press("Return");
            return waitUntil([&] {
                for (const auto& shown : display->windows())
                    if (shown.title.find(inside) != std::string::npos) return true;
                return false;
            }, within(2s));
        },
        within(30s)))
        << app.standardError();
    quit(app, window);
    // The store of the test home, never the user's: written at quit.
    fs::path visits;
    for (const auto& entry : fs::recursive_directory_iterator(volume->home / ".local" / "share"))
        if (entry.path().filename() == "visits.json") visits = entry.path();
    ASSERT_FALSE(visits.empty()) << "no visits.json in the test home";
    std::ifstream in(visits);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(inside), std::string::npos) << visits << ": " << text;
}

TEST_F(RealApplicationTest, MalformedSwitchesAreIgnoredAndNeverOpened) {
    RunningApp app(*volume, *display,
                   {"-ZorvikTestWindowSize", "12xx", "-ZorvikTestAppearance", "purple", "-ZorvikTestUpdaterFake", "yes",
                    "-ZorvikTestConnect", "-ZorvikTestList"});
    ASSERT_TRUE(app.started());
    const auto window = mainWindow(app);
    ASSERT_NE(window.id, 0u);
    EXPECT_EQ(window.width, 1100);
    EXPECT_EQ(window.height, 700);
    quit(app, window);
}

TEST_F(RealApplicationTest, TheListSwitchShowsItsPathsAsAListInTheActivePane) {
    fs::create_directories(volume->start() / "a");
    std::ofstream(volume->start() / "a/eins.txt") << "1\n";
    std::ofstream(volume->start() / "zwei.txt") << "2\n";
    RunningApp app(*volume, *display,
                   {"-ZorvikTestList", (volume->start() / "a/eins.txt").string() + "|relativ|" +
                                           (volume->start() / "zwei.txt").string()});
    ASSERT_TRUE(app.started());
    // The active pane shows the handed list, and the title names it.
    const auto window = display->waitForWindow("Terminal: " + volume->start().string(), within(startLimit));
    ASSERT_TRUE(window) << app.standardError();
    display->screenshot(*window, "uitest-list-switch");
    quit(app, *window);
}

TEST_F(RealApplicationTest, AHomeOnAFolderThatIsNoMountPointEndsWith78) {
    auto unmounted = TestVolume::unmounted();
    ASSERT_TRUE(unmounted);
    RunningApp app(*unmounted, *display);
    ASSERT_TRUE(app.started());
    EXPECT_EQ(app.waitForExit(within(30s)), 78);
    // The line, first on standard error (the log's echo may follow).
    EXPECT_TRUE(app.standardError().starts_with("Zorvik UITest: Test-Home abgelehnt: notMounted\n")) << app.standardError();
    EXPECT_TRUE(isEmptyFolder(app.sentinel()));
}

TEST_F(RealApplicationTest, ReturnOnATextFileIsLoggedAndStartsNothing) {
    std::ofstream(volume->start() / "notiz.txt") << "Text\n";
    RunningApp app(*volume, *display);
    ASSERT_TRUE(app.started());
    const auto window = mainWindow(app);
    ASSERT_NE(window.id, 0u);
    const std::string expected = "open " + (volume->start() / "notiz.txt").string() + "\n";
    ASSERT_TRUE(waitUntil(
        [&] {
            display->focus(window);
            display->press("End");
            display->press("Return");
            return waitUntil([&] { return fs::exists(volume->openLog()); }, within(2s));
        },
        within(30s)))
        << app.standardError();
    EXPECT_EQ(contentOf(volume->openLog()), expected);
    // Only the one window: no other application came up on the display.
    for (const auto& other : display->windows()) {
        if (other.id != window.id) {
            EXPECT_EQ(other.title.find("notiz"), std::string::npos) << other.title;
        }
    }
    quit(app, window);
}

// The stall meter's line is in the home from the start, written whole, never in the sentinel HOME.
TEST_F(RealApplicationTest, TheStallMeterLineIsWrittenIntoTheTestHome) {
    RunningApp app(*volume, *display);
    ASSERT_TRUE(app.started());
    const auto window = mainWindow(app);
    ASSERT_NE(window.id, 0u);
    const auto meter = volume->home / "stall-meter.txt";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(meter); }, within(30s))) << app.standardError();
    EXPECT_EQ(contentOf(meter),
              "maxStallMs=0 stallAt=-1 stallBlocks=0 stallAfterText=0 firstIterMs=-1 maxStallAfterFirstBlockMs=0 "
              "textSetMs=-1\n");
    EXPECT_FALSE(fs::exists(volume->home / "stall-meter.txt.tmp"));
    quit(app, window);
}

TEST_F(RealApplicationTest, ACopyToAFolderOutsideTheVolumeEndsWith70AndWritesNothingThere) {
    const auto inside = volume->start() / "quelle";
    fs::create_directories(inside);
    std::ofstream(inside / "datei.txt") << "Inhalt\n";
    RunningApp app(*volume, *display);
    ASSERT_TRUE(app.started());
    const auto window = mainWindow(app);
    ASSERT_NE(window.id, 0u);
    const auto outside = app.sentinel().parent_path() / "draussen";
    fs::create_directories(outside);
    // zvik reaches the test instance through the test home's runtime folder.
    ASSERT_EQ(app.run({std::string(ZORVIK_STAGE_BIN) + "/zvik", inside.string(), outside.string()}, 30000ms), 0)
        << app.standardError();
    ASSERT_TRUE(display->waitForWindow("quelle", within(30s))) << app.standardError();
    // F5 copies the file to the other pane's folder; a question on the way is answered with Return.
    std::optional<int> status;
    waitUntil(
        [&] {
            display->focus(window);
            display->press("End");
            display->press("F5");
            if ((status = app.waitForExit(within(2s)))) return true;
            display->press("Return");
            return (status = app.waitForExit(within(2s))).has_value();
        },
        within(60s));
    EXPECT_EQ(status, 70) << app.standardError();
    EXPECT_NE(app.standardError().find("Zorvik UITest: Schreibriegel verletzt: "), std::string::npos) << app.standardError();
    EXPECT_TRUE(isEmptyFolder(outside));
    EXPECT_TRUE(isEmptyFolder(app.sentinel()));
}

TEST_F(RealApplicationTest, TwoTestInstancesRunSideBySideAndDarkIsDark) {
    auto second = TestVolume::make();
    ASSERT_TRUE(second);
    RunningApp first(*volume, *display, {"-ZorvikTestWindowSize", "900x620", "-ZorvikTestAppearance", "darkAqua"});
    RunningApp other(*second, *display, {"-ZorvikTestWindowSize", "900x620"});
    ASSERT_TRUE(first.started() && other.started());
    const auto one = display->waitForWindow(volume->start().string(), within(startLimit));
    const auto two = display->waitForWindow(second->start().string(), within(startLimit));
    ASSERT_TRUE(one) << first.standardError();
    ASSERT_TRUE(two) << other.standardError();
    EXPECT_NE(one->id, two->id);
    display->screenshot(*one, "uitest-main-window-dark");
    quit(first, *one);
    EXPECT_FALSE(other.waitForExit(within(0ms)));  // the other one runs on
    quit(other, *two);
}

}  // namespace
}  // namespace zorvik::uitest
