// The terminal drawer of the staged application under Xvfb, with real bash and zsh, driven by keys:
// marked names with a TAB, a newline, an escape and a command separator reach the shell as one
// quoted paste, the shell follows the pane again after a line was typed, edited away and entered,
// a line typed right after Alt+T reaches the shell while the pane still handles the keys before
// it, and a shell folder whose name is no UTF-8 moves the pane. What the shell did is read from
// the files it writes.

#include "UITest/Support/RealApplicationFixture.h"
#include "UITest/Support/UITestDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik::uitest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The shell, and for following the keys that empty the typed line.
struct Case {
    std::string shell;
    std::vector<std::string> edit;
};

// A fresh test home for each case: the drawer's state stays in it from one start to the next.
class TerminalApplicationTest : public RealApplicationFixture, public ::testing::WithParamInterface<Case> {
protected:
    std::optional<RunningApp> app;
    Window window;
    // The file into which the shell writes its folder.
    fs::path where;

    void SetUp() override {
        RealApplicationFixture::SetUp();
        if (volume) where = volume->home / "ort";
    }

    // Presses the chord with the window holding the keyboard.
    void press(const Window& window, const std::string& chord) {
        display->focus(window);
        display->press(chord);
    }
    void type(const Window& window, const std::string& text) {
        display->focus(window);
        display->type(text);
    }
    // Presses the chord and waits until the window shows its effect (the keyboard moving between
    // the panes and the terminal redraws both; a paste shows its text), so that the keys after it
    // go where it sent them.
    void pressAndWait(const Window& window, const std::string& chord) {
        const auto before = display->picture(window);
        press(window, chord);
        display->waitForChange(window, before, 40, within(10s));
    }
    // The text and Return.
    void enter(const Window& window, const std::string& line) {
        type(window, line);
        display->press("Return");
    }
    // Gives the panes the keyboard back and quits.
    void leave(RunningApp& app, const Window& window) {
        press(window, "alt+t");
        quit(app, window);
    }
    // Alt+Shift+T opens the drawer with the keyboard in its shell; true once the shell read its
    // start file (the user's, in the test home), which leaves a file behind.
    bool openDrawer(const Window& window) {
        const fs::path ready = volume->home / "bereit";
        fs::remove(ready);
        for (const char* name : {".bashrc", ".zshrc"}) std::ofstream(volume->home / name) << ": > " << ready << "\n";
        // The window may not take keys yet when it is first shown: pressed again while no shell
        // started.
        const bool ran = waitUntil(
            [&] {
                press(window, "alt+shift+t");
                return waitUntil([&] { return fs::exists(ready); }, within(15s));
            },
            within(60s));
        if (!ran) display->screenshot(window, "uitest-terminal-drawer-not-ready");
        return ran;
    }
    // Starts the application with the case's shell and opens the drawer; the shell stands in the
    // start folder then.
    void startWithTheDrawer() {
        app.emplace(*volume, *display, std::vector<std::string>{},
                    std::vector<std::string>{"SHELL=" + GetParam().shell});
        ASSERT_TRUE(app->started());
        window = mainWindow(*app);
        ASSERT_NE(window.id, 0u);
        ASSERT_TRUE(openDrawer(window)) << app->standardError();
        ASSERT_TRUE(shellIsIn(window, volume->start(), where)) << contentOf(where);
    }
    // Writes the shell's folder into `file` until it names `folder`; true when it did.
    bool shellIsIn(const Window& window, const fs::path& folder, const fs::path& file) {
        return waitUntil(
            [&] {
                enter(window, "pwd > " + file.string());
                return waitUntil([&] { return contentOf(file) == folder.string() + "\n"; }, within(2s));
            },
            within(30s));
    }
};

class TerminalNamesTest : public TerminalApplicationTest {};

TEST_P(TerminalNamesTest, MarkedHostileNamesArriveAsOneQuotedPasteAndRunNothing) {
    const std::vector<std::string> names{"tab\there", "new\nline", "esc\x1b[31mape", "x;touch PWNED2", "bell\a$(id)"};
    for (const auto& name : names) std::ofstream(volume->start() / name) << "x\n";
    const fs::path out = volume->home / "gelesen";
    startWithTheDrawer();
    if (HasFatalFailure()) return;
    // The beginning of the line in the shell, then the names from the pane (Alt+T gives the pane
    // the keyboard, Ctrl+A marks every name, Super+Return inserts them), then the end of the line.
    type(window, "printf '%s\\0' ");
    pressAndWait(window, "alt+t");
    pressAndWait(window, "ctrl+a");
    pressAndWait(window, "super+Return");
    pressAndWait(window, "alt+t");
    enter(window, "> " + out.string());
    const bool written = waitUntil([&] { return fs::exists(out) && !contentOf(out).empty(); }, within(30s));
    display->screenshot(window, "uitest-terminal-inserted-names-" + fs::path(GetParam().shell).filename().string());
    ASSERT_TRUE(written) << app->standardError();
    // Each name read back byte for byte, as the one line ran it.
    const std::string text = contentOf(out);
    std::set<std::string> read;
    for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        read.insert(text.substr(at, end - at));
    EXPECT_EQ(read, std::set<std::string>(names.begin(), names.end())) << text;
    EXPECT_FALSE(fs::exists(volume->start() / "PWNED2"));
    EXPECT_FALSE(fs::exists(volume->home / "PWNED2"));
    // Nothing but the names in the folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(volume->start())) ++entries;
    EXPECT_EQ(entries, names.size());
    leave(*app, window);
}

class TerminalFollowTest : public TerminalApplicationTest {};

TEST_P(TerminalFollowTest, TheShellFollowsThePaneAfterALineWasTypedEditedAwayAndEntered) {
    const fs::path target = volume->start() / "ziel";
    fs::create_directories(target);
    startWithTheDrawer();
    if (HasFatalFailure()) return;
    type(window, "abc");
    for (const auto& key : GetParam().edit) press(window, key);
    press(window, "Return");
    // The pane goes into the folder (the cursor stands on it below ".."); the shell follows.
    pressAndWait(window, "alt+t");
    press(window, "End");
    press(window, "Return");
    ASSERT_TRUE(display->waitForWindow(target.string(), within(30s))) << app->standardError();
    pressAndWait(window, "alt+t");
    EXPECT_TRUE(shellIsIn(window, target, where)) << contentOf(where);
    leave(*app, window);
}

class TerminalOddFolderTest : public TerminalApplicationTest {};

// The shell moves into a folder whose name is no UTF-8: the pane goes along, and the names marked
// there and inserted with Super+Return name that folder's files in the shell.
TEST_P(TerminalOddFolderTest, AFolderWhoseNameIsNoUTF8TakesThePaneAlongAndItsNamesReachTheShell) {
    const fs::path plain = volume->start() / "plain";
    const fs::path odd = volume->start() / "x\xe9y";
    fs::create_directories(plain);
    fs::create_directories(odd);
    std::ofstream(plain / "victim.txt") << "plain\n";
    std::ofstream(odd / "other.txt") << "odd\n";
    startWithTheDrawer();
    if (HasFatalFailure()) return;
    enter(window, "cd plain");
    ASSERT_TRUE(display->waitForWindow(plain.string(), within(30s))) << app->standardError();
    enter(window, "cd ../$'x\\xe9y'");
    // The title names the folder, its byte that is no UTF-8 shown as U+FFFD.
    const bool followed = display->waitForWindow((volume->start() / "x\xef\xbf\xbdy").string(), within(30s)).has_value();
    display->screenshot(window, "uitest-terminal-odd-folder-" + fs::path(GetParam().shell).filename().string());
    ASSERT_TRUE(followed) << app->standardError();
    const fs::path out = volume->home / "gelesen";
    type(window, "cat -- ");
    pressAndWait(window, "alt+t");
    pressAndWait(window, "ctrl+a");
    pressAndWait(window, "super+Return");
    pressAndWait(window, "alt+t");
    enter(window, "> " + out.string());
    EXPECT_TRUE(waitUntil([&] { return contentOf(out) == "odd\n"; }, within(30s))) << contentOf(out);
    leave(*app, window);
}

class TerminalKeyboardTest : public TerminalApplicationTest {};

// Return opens the folder in the pane and Alt+T sends the keyboard back to the shell; the line
// typed right after them, while the pane still handles its keys, reaches the shell whole and
// nothing of it goes to the pane (its quick search, or Return opening ".." there).
TEST_P(TerminalKeyboardTest, ALineTypedRightAfterAltTWhileThePaneStillOpensAFolderReachesTheShell) {
    const fs::path target = volume->start() / "ziel";
    fs::create_directories(target);
    startWithTheDrawer();
    if (HasFatalFailure()) return;
    pressAndWait(window, "alt+t");
    press(window, "End");
    press(window, "Return");
    press(window, "alt+t");
    const fs::path line = volume->home / "zeile";
    enter(window, "pwd > " + line.string());
    // The shell may run the line before it follows the pane.
    const bool ran = waitUntil([&] { return !contentOf(line).empty(); }, within(30s));
    display->screenshot(window, "uitest-terminal-keys-after-alt-t-" + fs::path(GetParam().shell).filename().string());
    ASSERT_TRUE(ran) << app->standardError();
    EXPECT_TRUE(contentOf(line) == volume->start().string() + "\n" || contentOf(line) == target.string() + "\n")
        << contentOf(line);
    EXPECT_TRUE(display->waitForWindow(target.string(), within(30s)));
    EXPECT_TRUE(shellIsIn(window, target, where)) << contentOf(where);
    leave(*app, window);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    const std::string shell = fs::path(info.param.shell).filename().string();
    if (info.param.edit.empty()) return shell;
    return shell + (info.param.edit.size() > 1 ? "Backspace" : "CtrlU");
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalNamesTest,
                         ::testing::Values(Case{"/usr/bin/bash", {}}, Case{"/usr/bin/zsh", {}}), caseName);
INSTANTIATE_TEST_SUITE_P(Shells, TerminalOddFolderTest,
                         ::testing::Values(Case{"/usr/bin/bash", {}}, Case{"/usr/bin/zsh", {}}), caseName);
INSTANTIATE_TEST_SUITE_P(Shells, TerminalKeyboardTest,
                         ::testing::Values(Case{"/usr/bin/bash", {}}, Case{"/usr/bin/zsh", {}}), caseName);
INSTANTIATE_TEST_SUITE_P(Shells, TerminalFollowTest,
                         ::testing::Values(Case{"/usr/bin/bash", {"BackSpace", "BackSpace", "BackSpace"}},
                                           Case{"/usr/bin/bash", {"ctrl+u"}},
                                           Case{"/usr/bin/zsh", {"BackSpace", "BackSpace", "BackSpace"}},
                                           Case{"/usr/bin/zsh", {"ctrl+u"}}),
                         caseName);

}  // namespace
}  // namespace zorvik::uitest
