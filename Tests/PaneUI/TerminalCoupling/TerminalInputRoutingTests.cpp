// Keys and text into the terminal of the real window: the key map's terminal chords move the
// focus without reaching the shell, Ctrl+Shift command chords run for the active pane, the shell
// keeps its control characters, Alt acts as Meta by the setting, and names, paths and drops are
// typed into the current local shell.

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"

#include "Commands/Pane/PaneStore.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::PaneSide;
using filekitcore::FSPath;

class TerminalInputRoutingTest : public TerminalShellWindowFixture {
protected:
    // Names that break a command line typed as keys: a tab completes, a line feed runs the line,
    // Escape and other control bytes edit it, ";" and a trailing backslash end the quoting; bytes
    // that are no UTF-8 are lost by a shell that reads them as text.
    const std::vector<std::string> hostileNames{"tab\there", "new\nline", "esc\x1b[31mred", "ctl\x01\x15\x7f",
                                                "x;touch PWNED2", "back\\", "it's", "bad\xff\xfe", "bad\xff\ttab"};

    void makeHostileNames() {
        for (const auto& name : hostileNames) write(temp.path() / "left" / name, "h");
    }
    // Inserts every entry of the left pane after a printf, and runs the line: the shell must
    // have read every name back byte for byte, and run nothing before the Enter.
    void insertsEveryNameIntact() {
        store->left().markAll();
        std::optional<commands::CommandContext> context;
        store->context([&](commands::CommandContext c) { context = std::move(c); });
        ASSERT_TRUE(pumpUntil([&] { return context.has_value(); }));
        const std::filesystem::path out = temp.path() / "out.bin";
        // Only a bracketed paste reaches the line as it stands (zsh's line editor turns bytes
        // that are not UTF-8, typed, into "?").
        ASSERT_TRUE(awaitBracketedPaste()) << screenText(host());
        type("/usr/bin/printf '%s\\0' ");
        typed.clear();
        drawer().insertNamesIntoTerminal(*context);
        ASSERT_FALSE(typed.empty());
        // Nothing of the text reaches the shell as a key that edits or ends the line.
        std::string body = typed;
        for (const std::string marker : {"\x1b[200~", "\x1b[201~"})
            if (const auto at = body.find(marker); at != std::string::npos) body.erase(at, marker.size());
        for (const char c : body) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << int(c);
        type("> " + out.string());
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(std::filesystem::exists(temp.path() / "left" / "PWNED2"));
        EXPECT_FALSE(std::filesystem::exists(out));
        QTest::keyClick(&host(), Qt::Key_Return);
        std::vector<std::string> read;
        ASSERT_TRUE(pumpUntil([&] {
            std::ifstream in(out, std::ios::binary);
            const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            read.clear();
            for (std::size_t from = 0, zero; (zero = all.find('\0', from)) != std::string::npos; from = zero + 1)
                read.push_back(std::filesystem::path(all.substr(from, zero - from)).filename().string());
            return read.size() == hostileNames.size() + 1;
        })) << screenText(host());
        std::vector<std::string> expected = hostileNames;
        expected.push_back("a.txt");
        std::sort(expected.begin(), expected.end());
        std::sort(read.begin(), read.end());
        EXPECT_EQ(read, expected) << screenText(host());
        EXPECT_FALSE(std::filesystem::exists(temp.path() / "left" / "PWNED2"));
        EXPECT_FALSE(std::filesystem::exists(temp.path() / "PWNED2"));
    }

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

TEST_F(TerminalInputRoutingTest, TheTerminalsCopyPasteAndTabKeysActInsteadOfTheKeyMapsCommands) {
    openWindow("/usr/bin/zsh");
    showWithActiveHooks();
    store->left().moveCursorToEnd();
    // Ctrl+Shift+V (move in the key map) pastes, bracketed, and moves nothing.
    ASSERT_TRUE(awaitBracketedPaste()) << screenText(host());
    QGuiApplication::clipboard()->setText(QStringLiteral("echo pasted"));
    key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(typed, "\x1b[200~echo pasted\x1b[201~");
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "left" / "a.txt"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "right" / "a.txt"));
    EXPECT_TRUE(host().hasFocus());
    // Ctrl+Shift+C (copy in the key map) copies the selection.
    const std::int64_t top = host().firstDisplayedLine();
    host().selectRange({top, 0}, {top, 4});
    const std::string selected = host().selectedText();
    ASSERT_FALSE(selected.empty());
    QGuiApplication::clipboard()->clear();
    key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), selected);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "right" / "a.txt"));

    // Ctrl+Super+T opens a tab from the terminal; Ctrl+PgUp and Ctrl+PgDn step between tabs.
    const TerminalTabID first = state().front;
    key(Qt::Key_T, Qt::ControlModifier | Qt::MetaModifier);
    ASSERT_TRUE(pumpUntil([&] { return state().localOrder.size() == 2 && state().front != first; }));
    const TerminalTabID second = state().front;
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() && drawer().terminalHasKeyboard(); }));
    key(Qt::Key_PageUp, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return state().front == first; }));
    ASSERT_TRUE(pumpUntil([&] { return drawer().terminalHasKeyboard(); }));
    key(Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return state().front == second; }));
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
    recordOutput();
    QTest::keyClick(&host(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return screenContains(host(), "\ninserted-while-hidden"); })) << screenText(host());
    ASSERT_TRUE(awaitIdlePrompt()) << screenText(host());
    EXPECT_EQ(typed, "\r");
    typed.clear();

    // Two local files dropped: both quoted paths, each with a space.
    ASSERT_TRUE(awaitBracketedPaste()) << screenText(host());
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
    EXPECT_EQ(typed, "\x1b[200~" + left + "/a.txt '" + left + "/b c.txt' \x1b[201~");
    // The line becomes a harmless command: back to an idle prompt.
    typeLine("");
    ASSERT_TRUE(awaitIdlePrompt()) << screenText(host());

    // Names while the shell stands in the pane's folder; full paths once it stands elsewhere.
    store->left().moveCursorToEnd();
    std::optional<commands::CommandContext> context;
    store->context([&](commands::CommandContext c) { context = std::move(c); });
    ASSERT_TRUE(pumpUntil([&] { return context.has_value(); }));
    ASSERT_TRUE(awaitBracketedPaste()) << screenText(host());
    typed.clear();
    type("true ");
    typed.clear();
    drawer().insertNamesIntoTerminal(*context);
    EXPECT_EQ(typed, "\x1b[200~'b c.txt' \x1b[201~");
    typeLine("");
    ASSERT_TRUE(awaitIdlePrompt()) << screenText(host());
    typeLine("cd /");
    ASSERT_TRUE(pumpUntil([&] { return state().local.policy->shellCwd() == FSPath::local("/"); }));
    ASSERT_TRUE(awaitIdlePrompt());
    ASSERT_TRUE(awaitBracketedPaste()) << screenText(host());
    typed.clear();
    drawer().insertNamesIntoTerminal(*context);
    EXPECT_EQ(typed, "\x1b[200~'" + left + "/b c.txt' \x1b[201~");

    // Nothing goes to a server tab in front.
    typed.clear();
    const TerminalTabID front = state().front;
    state().front = TerminalTabID::server(filekitcore::SFTPConnectionID());
    drawer().insertIntoTerminal(std::string("x "));
    drawer().insertNamesIntoTerminal(*context);
    state().front = front;
    EXPECT_EQ(typed, "");
}

TEST_F(TerminalInputRoutingTest, HostileNamesArePastedQuotedIntoBash) {
    makeHostileNames();
    openWindow("/usr/bin/bash");
    showWithActiveHooks();
    insertsEveryNameIntact();
}

TEST_F(TerminalInputRoutingTest, HostileNamesArePastedQuotedIntoZsh) {
    makeHostileNames();
    openWindow("/usr/bin/zsh");
    showWithActiveHooks();
    insertsEveryNameIntact();
}

TEST_F(TerminalInputRoutingTest, HostileNamesArePastedQuotedIntoFish) {
    makeHostileNames();
    openWindow("/usr/bin/fish");
    drawer().setTerminalVisible(true);
    drawer().moveFocusIntoTerminal();
    ASSERT_TRUE(pumpUntil([&] { return host().hasFocus(); }));
    recordTyping();
    recordOutput();
    typeLine("echo READY");
    ASSERT_TRUE(pumpUntil([&] { return screenContains(host(), "\nREADY"); })) << screenText(host());
    insertsEveryNameIntact();
}

TEST_F(TerminalInputRoutingTest, AShellWithoutQuotingForControlCharactersRefusesTheName) {
    write(temp.path() / "left" / "tab\there", "h");
    openWindow("/usr/bin/dash");
    drawer().setTerminalVisible(true);
    drawer().moveFocusIntoTerminal();
    recordTyping();
    store->left().markAll();
    std::optional<commands::CommandContext> context;
    store->context([&](commands::CommandContext c) { context = std::move(c); });
    ASSERT_TRUE(pumpUntil([&] { return context.has_value(); }));
    drawer().insertNamesIntoTerminal(*context);
    EXPECT_EQ(typed, "");
    ASSERT_TRUE(store->transientStatus());
    EXPECT_TRUE(store->transientStatus()->isFailure);
    // The name as typed, or its path while the shell's folder is unknown.
    const std::string& text = store->transientStatus()->text;
    EXPECT_TRUE(text.starts_with("„")) << text;
    EXPECT_TRUE(text.ends_with("tab\xEF\xBF\xBDhere“ wurde nicht eingesetzt: dash kann Steuerzeichen in Namen nicht "
                               "sicher lesen."))
        << text;
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
