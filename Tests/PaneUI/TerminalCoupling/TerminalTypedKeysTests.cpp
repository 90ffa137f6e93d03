// The typed-key count of the current local shell agrees with the real shell after any editing:
// a line typed, edited away with the editor's keys and ended with Enter leaves nothing pending,
// and the pane still moves the shell afterwards (bash and zsh with their hook scripts).

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"

#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Paths/FSPath.h"

#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
namespace fs = std::filesystem;

class TerminalTypedKeysTest : public TerminalShellWindowFixture {
protected:
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    struct Edit {
        const char* name;
        const char* text;        // typed first
        std::vector<Key> keys;   // then these
    };

    std::string cwdOfShell() {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(host().processId()) + "/cwd", ec).string();
    }
    // After each edit and an Enter the pane moves the shell into a new folder.
    void everyEditLeavesTheShellFollowing(const std::vector<Edit>& edits, bool enter) {
        int n = 0;
        for (const Edit& edit : edits) {
            type(edit.text);
            for (const Key& k : edit.keys) QTest::keyClick(&host(), k.key, k.modifiers);
            if (enter) QTest::keyClick(&host(), Qt::Key_Return);
            const std::string name = "d" + std::to_string(n++);
            dir("left/" + name);
            store->left().navigate(folder("left/" + name));
            ASSERT_TRUE(pumpUntil([&] { return cwdOfShell() == fs::canonical(temp.path() / "left" / name).string(); }))
                << edit.name << "\n"
                << screenText(host());
            ASSERT_TRUE(awaitIdlePrompt()) << edit.name;
            EXPECT_FALSE(state().local.policy->typedKeyCount().hasKeys()) << edit.name;
        }
    }
    std::vector<Edit> editsThatEmptyTheLine() const {
        return {
            {"Backspace", "abc", {{Qt::Key_Backspace}, {Qt::Key_Backspace}, {Qt::Key_Backspace}}},
            {"Ctrl+U", "abc def", {{Qt::Key_U, Qt::ControlModifier}}},
            {"Ctrl+W", "ab cd", {{Qt::Key_W, Qt::ControlModifier}, {Qt::Key_W, Qt::ControlModifier}}},
            {"Ctrl+K", "abc", {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_K, Qt::ControlModifier}}},
            {"Delete", "abc", {{Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Delete}, {Qt::Key_Delete},
                               {Qt::Key_Delete}}},
            {"history", "", {{Qt::Key_Up}, {Qt::Key_Down}}},
            {"completion", "/usr/bi", {{Qt::Key_Tab}, {Qt::Key_U, Qt::ControlModifier}}},
            {"blank", "   ", {}},
        };
    }
    // Waits until a program of this name holds the terminal (its group in the foreground), then
    // has the view take in what the shell printed before it started the program. The shell turns
    // bracketed paste off as it accepts the line: a view that has not read that yet still brackets
    // a paste, the program reads the brackets as text and a Ctrl+D after them ends no input. (The
    // shell wrote it before the program started, so a read that finds nothing more has it.)
    bool inFront(const std::string& program) {
        if (!pumpUntil([&] { return frontProgram() == program; })) return false;
        host().drainOutput();
        return true;
    }
    // Lines that a program reads, not the shell: once it ended, nothing typed is pending and the
    // pane moves the shell again.
    void linesReadByAProgramLeaveTheShellFollowing(const char* shellPath) {
        openWindow(shellPath);
        showWithActiveHooks();
        struct Input {
            const char* name;
            const char* command;
            const char* program;
            std::function<void()> give;
        };
        const Input inputs[] = {
            {"typed cat", "cat", "cat",
             [&] {
                 typeLine("one");
                 typeLine("two");
                 QTest::keyClick(&host(), Qt::Key_D, Qt::ControlModifier);
             }},
            {"pasted cat", "cat", "cat",
             [&] {
                 host().paste(QStringLiteral("a\nb\nc\n"));
                 QTest::keyClick(&host(), Qt::Key_D, Qt::ControlModifier);
             }},
            {"read", "read answer", nullptr, [&] { typeLine("y"); }},
        };
        int n = 0;
        for (const Input& input : inputs) {
            SCOPED_TRACE(input.name);
            typed.clear();
            typeLine(input.command);
            if (input.program) {
                ASSERT_TRUE(inFront(input.program)) << screenText(host());
            } else {
                ASSERT_TRUE(pumpUntil([&] { return state().local.commandRunning; })) << screenText(host());
            }
            input.give();
            ASSERT_TRUE(pumpUntil([&] { return !state().local.commandRunning; }))
                << screenText(host()) << "sent: " << ::testing::PrintToString(typed);
            const std::string name = "p" + std::to_string(n++);
            dir("left/" + name);
            store->left().navigate(folder("left/" + name));
            ASSERT_TRUE(pumpUntil([&] { return cwdOfShell() == fs::canonical(temp.path() / "left" / name).string(); }))
                << screenText(host());
            ASSERT_TRUE(awaitIdlePrompt());
            EXPECT_FALSE(state().local.policy->typedKeyCount().hasKeys());
        }
    }
    void runEditsAfterACommand(const char* shellPath) {
        openWindow(shellPath);
        showWithActiveHooks();
        // One command for the history.
        typeLine("true");
        ASSERT_TRUE(awaitIdlePrompt());
        everyEditLeavesTheShellFollowing(editsThatEmptyTheLine(), true);
    }
};

TEST_F(TerminalTypedKeysTest, BashFollowsAfterEveryEditThatEmptiedTheLine) { runEditsAfterACommand("/usr/bin/bash"); }

TEST_F(TerminalTypedKeysTest, ZshFollowsAfterEveryEditThatEmptiedTheLine) { runEditsAfterACommand("/usr/bin/zsh"); }

TEST_F(TerminalTypedKeysTest, BashFollowsAgainAfterLinesTypedIntoAProgram) {
    linesReadByAProgramLeaveTheShellFollowing("/usr/bin/bash");
}

TEST_F(TerminalTypedKeysTest, ZshFollowsAgainAfterLinesTypedIntoAProgram) {
    linesReadByAProgramLeaveTheShellFollowing("/usr/bin/zsh");
}

TEST_F(TerminalTypedKeysTest, ZshFollowsAsSoonAsItReportsTheEditedLineEmpty) {
    openWindow("/usr/bin/zsh");
    showWithActiveHooks();
    typeLine("true");
    ASSERT_TRUE(awaitIdlePrompt());
    // No Enter: the line report alone proves the keys consumed (blanks leave a line that is not).
    std::vector<Edit> edits = editsThatEmptyTheLine();
    std::erase_if(edits, [](const Edit& edit) { return std::string_view(edit.name) == "blank"; });
    everyEditLeavesTheShellFollowing(edits, false);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
