// The editor's crash copies through the staged application: text typed into the editor is on disk
// as a crash copy, the process is killed with SIGKILL, and the next start over the same home offers
// the copy; restored and saved, the file holds the typed text byte for byte.

#include "UITest/Support/RealApplicationFixture.h"
#include "UITest/Support/UITestDriver.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <signal.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EditorRecoveryApplicationTest : public RealApplicationFixture {
protected:
    // The crash copy folder in the application's data folder of the test home; empty when there is
    // none yet.
    fs::path recoveryFolder() const {
        std::error_code error;
        for (fs::recursive_directory_iterator it(volume->home, error), end; !error && it != end; it.increment(error)) {
            if (it->is_directory() && it->path().filename() == "editor-recovery") return it->path();
        }
        return {};
    }

    // The texts of the crash copies on disk.
    std::vector<std::string> crashCopyTexts() const {
        std::vector<std::string> texts;
        const fs::path folder = recoveryFolder();
        if (folder.empty()) return texts;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().extension() != ".json" || entry.path().filename().string().starts_with(".")) continue;
            const std::string bytes = contentOf(entry.path());
            const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object();
            texts.push_back(json.value(QStringLiteral("text")).toString().toStdString());
        }
        return texts;
    }

    // Presses the chord in the window until `done` holds, looking for it a while after each press.
    bool pressUntil(const Window& window, const std::string& chord, const std::function<bool()>& done,
                    Deadline deadline) {
        return waitUntil(
            [&] {
                display->focus(window);
                display->press(chord);
                return waitUntil(done, within(2s));
            },
            deadline);
    }

    // A new top-level window titled only "Zorvik" (a sheet has no title of its own).
    std::optional<Window> sheetBeside(const Window& window) {
        for (const auto& shown : display->windows())
            if (shown.title == "Zorvik" && shown.id != window.id) return shown;
        return std::nullopt;
    }
};

TEST_F(EditorRecoveryApplicationTest, TextOfAKilledEditorIsOfferedAtTheNextStartAndRestoredByteForByte) {
    const fs::path file = volume->start() / "notiz.txt";
    std::ofstream(file, std::ios::binary) << "Anfang\n";
    // Letters outside the server's key map go through a spare keycode; the editor starts at the
    // beginning of the file.
    const std::string typed = "Grüße nach dem Absturz — 42 ";
    const std::string expected = typed + "Anfang\n";

    {
        RunningApp app(*volume, *display);
        ASSERT_TRUE(app.started());
        const auto window = mainWindow(app);
        ASSERT_NE(window.id, 0u);
        display->focus(window);
        display->press("End");
        // F4 opens the file under the cursor in the editor; its text shows in the window's picture.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto before = display->picture(window);
                display->focus(window);
                display->press("F4");
                return display->waitForChange(window, before, 200, within(5s));
            },
            within(60s)))
            << app.standardError();
        display->screenshot(window, "uitest-editor-before-crash");
        display->type(typed);
        std::vector<std::string> seen;
        ASSERT_TRUE(waitUntil(
            [&] {
                seen = crashCopyTexts();
                return seen.size() == 1 && seen.front() == expected;
            },
            within(30s)))
            << "crash copies: " << ::testing::PrintToString(seen) << "\n"
            << app.standardError();
        EXPECT_EQ(contentOf(file), "Anfang\n");
        // A crash: no chance to save, to clean up or to remove the copy.
        EXPECT_EQ(app.signal(SIGKILL, within(30s)), 128 + SIGKILL);
    }

    RunningApp again(*volume, *display);
    ASSERT_TRUE(again.started());
    const auto window = mainWindow(again);
    ASSERT_NE(window.id, 0u);
    std::optional<Window> offer;
    ASSERT_TRUE(waitUntil([&] { return (offer = sheetBeside(window)).has_value(); }, within(60s)))
        << "no offer to restore\n"
        << again.standardError();
    display->screenshot(*offer, "uitest-editor-recovery-offer");
    // Ctrl+Return presses "Wiederherstellen".
    ASSERT_TRUE(pressUntil(*offer, "ctrl+Return", [&] { return !sheetBeside(window); }, within(30s)))
        << again.standardError();
    display->screenshot(window, "uitest-editor-restored");
    // The restored text is what the editor holds: saved, it is the file's text. The keyboard stays
    // in the list; Tab takes it to the editor's pane (and a second Tab back, when the first one
    // came too early).
    EXPECT_TRUE(waitUntil(
        [&] {
            display->focus(window);
            display->press("Tab");
            display->press("ctrl+s");
            return waitUntil([&] { return contentOf(file) == expected; }, within(2s));
        },
        within(30s)))
        << "the file holds: " << ::testing::PrintToString(contentOf(file)) << "\n"
        << again.standardError();
    // Saved text needs no crash copy any more.
    EXPECT_TRUE(waitUntil([&] { return crashCopyTexts().empty(); }, within(30s)))
        << ::testing::PrintToString(crashCopyTexts());
    quit(again, window);
}

}  // namespace
}  // namespace zorvik::uitest
