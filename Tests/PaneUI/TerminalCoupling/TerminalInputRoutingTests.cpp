// Keys and text into the terminal of the real window: the key map's terminal chords move the
// focus without reaching the shell, Ctrl+Shift command chords run for the active pane, the shell
// keeps its control characters, Alt acts as Meta by the setting, and names, paths and drops are
// typed into the current local shell.

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"

#include "Commands/Pane/PaneStore.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::PaneSide;
using filekitcore::FSPath;

class TerminalInputRoutingTest : public TerminalShellWindowFixture {
protected:
    void sendNative(QEvent::Type type, int k, Qt::KeyboardModifiers mods, quint32 keysym, const QString& text = {}) {
        QKeyEvent event(type, k, mods, 0, keysym, 0, text);
        QCoreApplication::sendEvent(&host(), &event);
    }
};

TEST_F(TerminalInputRoutingTest, TheTerminalChordsMoveTheFocusAndNeverReachTheShell) {
    openWindow("/usr/bin/zsh");
    showWithActiveHooks();
    // Alt+T (focusTerminal in the preset) gives the keyboard to the active pane and takes it back.
    key(Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::left).hasFocus(); }));
    EXPECT_FALSE(drawer().terminalHasKeyboard());
    key(Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(pumpUntil([&] { return host().hasFocus(); }));
    EXPECT_TRUE(drawer().terminalHasKeyboard());
    // Alt+Shift+T (toggleTerminal) hides the drawer.
    key(Qt::Key_T, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_FALSE(drawer().isTerminalVisible());
    EXPECT_EQ(typed, "");

    // A chord the key map no longer binds to the terminal reaches the shell; the new one does not.
    drawer().toggleTerminal();
    ASSERT_TRUE(pumpUntil([&] { return host().hasFocus(); }));
    auto keymap = store->keymap();
    keymap.bindings.erase(*commands::KeyChord::parse("opt+t"));
    keymap.bindings[*commands::KeyChord::parse("opt+y")] = commands::CommandID::focusTerminal;
    store->setKeymap(keymap);
    key(Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(host().hasFocus());
    EXPECT_EQ(typed, "t");
    key(Qt::Key_Y, Qt::AltModifier);
    ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::left).hasFocus(); }));
    EXPECT_EQ(typed, "t");
}

TEST_F(TerminalInputRoutingTest, CtrlShiftChordsRunForTheActivePaneAndPlainCtrlChordsReachTheShell) {
    dir("left/b");
    openWindow("/usr/bin/bash");
    showWithActiveHooks();
    store->left().moveCursorToEnd();
    store->left().toggleMark();
    ASSERT_FALSE(store->left().pane().marked.empty());
    // Ctrl+Shift+A (markNone) runs for the left pane; the keyboard stays in the terminal.
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().marked.empty(); }));
    EXPECT_TRUE(host().hasFocus());
    EXPECT_EQ(typed, "");

    // Ctrl+C interrupts the running command.
    ASSERT_TRUE(startSleeping()) << screenText(host());
    typed.clear();
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(typed, "\x03");
    ASSERT_TRUE(pumpUntil([&] {
        return !state().local.commandRunning && state().local.policy->prompt() == terminal::PromptState::atPrompt;
    })) << screenText(host());
}

TEST_F(TerminalInputRoutingTest, AltIsMetaByTheSettingAndTheWordKeysEditByWords) {
    openWindow("/usr/bin/zsh");
    showWithActiveHooks();
    // Word keys with the setting "off": ESC b, ESC f, ESC DEL.
    window->setTerminalOptionKey(TerminalOptionKey::off);
    key(Qt::Key_Left, Qt::AltModifier);
    key(Qt::Key_Right, Qt::AltModifier);
    key(Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(typed, "\x1b" "b" "\x1b" "f" "\x1b\x7f");

    // "right" with only Alt_L down types the letter; with Alt_R down it is Meta.
    window->setTerminalOptionKey(TerminalOptionKey::right);
    struct Row {
        quint32 altKeysym;
        const char* expected;
    } rows[] = {{TerminalOptionKeys::altLeftKeysym, "l"}, {TerminalOptionKeys::altRightKeysym, "\x1b" "l"}};
    for (const Row& row : rows) {
        typed.clear();
        sendNative(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, row.altKeysym);
        sendNative(QEvent::KeyPress, Qt::Key_L, Qt::AltModifier, 0x6c, QStringLiteral("l"));
        sendNative(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, row.altKeysym);
        EXPECT_EQ(typed, row.expected) << row.altKeysym;
    }
}

TEST_F(TerminalInputRoutingTest, DropsNamesAndPathsAreTypedIntoTheLocalShell) {
    write(temp.path() / "left" / "b c.txt", "b");
    openWindow("/usr/bin/zsh");
    // Inserting while the drawer is hidden shows it first.
    ASSERT_FALSE(drawer().isTerminalVisible());
    drawer().insertIntoTerminal(std::string("echo inserted-while-hidden "));
    EXPECT_TRUE(drawer().isTerminalVisible());
    drawer().moveFocusIntoTerminal();
    recordTyping();
    QTest::keyClick(&host(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return screenContains(host(), "\ninserted-while-hidden"); })) << screenText(host());
    ASSERT_TRUE(awaitIdlePrompt()) << screenText(host());
    EXPECT_EQ(typed, "\r");
    typed.clear();

    // Two local files dropped: both quoted paths, each with a space.
    type("true ");
    typed.clear();
    QMimeData data;
    const std::string left = folder("left").posix();
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(left + "/a.txt")),
                  QUrl::fromLocalFile(QString::fromStdString(left + "/b c.txt"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&host(), &drop);
    EXPECT_EQ(typed, left + "/a.txt '" + left + "/b c.txt' ");
    // The line becomes a harmless command: back to an idle prompt.
    typeLine("");
    ASSERT_TRUE(awaitIdlePrompt()) << screenText(host());

    // Names while the shell stands in the pane's folder; full paths once it stands elsewhere.
    store->left().moveCursorToEnd();
    std::optional<commands::CommandContext> context;
    store->context([&](commands::CommandContext c) { context = std::move(c); });
    ASSERT_TRUE(pumpUntil([&] { return context.has_value(); }));
    typed.clear();
    type("true ");
    typed.clear();
    drawer().insertNamesIntoTerminal(*context);
    EXPECT_EQ(typed, "'b c.txt' ");
    typeLine("");
    ASSERT_TRUE(awaitIdlePrompt()) << screenText(host());
    typeLine("cd /");
    ASSERT_TRUE(pumpUntil([&] { return state().local.policy->shellCwd() == FSPath::local("/"); }));
    ASSERT_TRUE(awaitIdlePrompt());
    typed.clear();
    drawer().insertNamesIntoTerminal(*context);
    EXPECT_EQ(typed, "'" + left + "/b c.txt' ");

    // Nothing goes to a server tab in front.
    typed.clear();
    const TerminalTabID front = state().front;
    state().front = TerminalTabID::server(filekitcore::SFTPConnectionID());
    drawer().insertIntoTerminal(std::string("x "));
    drawer().insertNamesIntoTerminal(*context);
    state().front = front;
    EXPECT_EQ(typed, "");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
