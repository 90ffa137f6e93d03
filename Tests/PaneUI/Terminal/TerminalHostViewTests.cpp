#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Terminal/TerminalTesting.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPaintEvent>
#include <QTest>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace zorvik;
using namespace zorvik::paneui;
using namespace zorvik::paneui::testing;
using commands::KeyChord;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

// A view in a window with a menu bar, recording what reaches the shell and the routing members.
struct ViewFixture : ::testing::Test {
    QMainWindow window;
    TerminalHostView* view = new TerminalHostView(ZorvikTheme::currentTerminalFont(), 1000);
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Ablage"));
    std::string toShell;
    std::vector<std::string> routed;
    std::vector<std::string> commands;

    ViewFixture() {
        window.setCentralWidget(view);
        window.resize(640, 420);
        window.show();
        view->setFocus();
        view->onBytesToShell = [this](TerminalHostView::Bytes b) { toShell.append(b.begin(), b.end()); };
        view->onCommandChord = [this](const KeyChord& c) { commands.push_back(c.text()); };
        QCoreApplication::processEvents();
    }
    QAction* menuAction(const QKeySequence& shortcut, int& triggered) {
        QAction* action = menu->addAction(QStringLiteral("Befehl"));
        action->setShortcut(shortcut);
        QObject::connect(action, &QAction::triggered, [&triggered] { ++triggered; });
        return action;
    }
    void sendNative(QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 keysym, const QString& text = {}) {
        QKeyEvent event(type, key, mods, 0, keysym, 0, text);
        QCoreApplication::sendEvent(view, &event);
    }
};

// Which keys reach the shell and which the application takes first.
TEST_F(ViewFixture, KeyRouting) {
    // Alt+T without onChord reaches the shell; with an onChord that takes it, it does not.
    QTest::keyClick(view, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(toShell, "t");
    toShell.clear();
    view->onChord = [this](const KeyChord& c) { return routed.push_back(c.text()), true; };
    QTest::keyClick(view, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(routed, std::vector<std::string>{"opt+t"});
    EXPECT_EQ(toShell, "");

    // A taken Ctrl chord goes to the menu first, else to onCommandChord, never to the shell.
    view->routesCommandChord = [](const KeyChord& c) { return c.text() == "cmd+shift+t"; };
    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(commands, std::vector<std::string>{"cmd+shift+t"});
    int newTab = 0;
    menuAction(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), newTab);
    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(newTab, 1);
    EXPECT_EQ(commands.size(), 1u);
    EXPECT_EQ(toShell, "");

    // The shell's control characters win over the menu's shortcuts.
    int copied = 0, quit = 0;
    menuAction(QKeySequence(Qt::CTRL | Qt::Key_C), copied);
    menuAction(QKeySequence(Qt::CTRL | Qt::Key_Q), quit);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_BracketRight, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(copied + quit, 0);
    EXPECT_EQ(toShell, "\x03\x11\x1d\t");
    EXPECT_TRUE(view->hasFocus());

    // A modifier alone is never routed and sends nothing.
    toShell.clear();
    routed.clear();
    view->isRoutedChord = [this](const KeyChord& c) { return routed.push_back("asked " + c.text()), true; };
    QTest::keyClick(view, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyClick(view, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(routed.empty());
    EXPECT_EQ(toShell, "");
}

// Alt_L and Alt_R are told apart by their own presses; AltGr composes and is never Meta.
TEST_F(ViewFixture, MetaByAltSide) {
    struct Row {
        TerminalOptionKey setting;
        quint32 altKeysym;
        const char* expected;
    } rows[] = {
        {TerminalOptionKey::left, TerminalOptionKeys::altLeftKeysym, "\x1b" "b"},
        {TerminalOptionKey::left, TerminalOptionKeys::altRightKeysym, "b"},
        {TerminalOptionKey::right, TerminalOptionKeys::altRightKeysym, "\x1b" "b"},
        {TerminalOptionKey::both, TerminalOptionKeys::altRightKeysym, "\x1b" "b"},
        {TerminalOptionKey::off, TerminalOptionKeys::altLeftKeysym, "b"},
    };
    for (const Row& row : rows) {
        toShell.clear();
        view->optionKey = row.setting;
        sendNative(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, row.altKeysym);
        sendNative(QEvent::KeyPress, Qt::Key_B, Qt::AltModifier, 0x62, QStringLiteral("b"));
        sendNative(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, row.altKeysym);
        EXPECT_EQ(toShell, row.expected) << rawValue(row.setting) << " " << row.altKeysym;
    }
    // AltGr (ISO_Level3_Shift) types the layout's character, without ESC, even with "both".
    toShell.clear();
    view->optionKey = TerminalOptionKey::both;
    sendNative(QEvent::KeyPress, Qt::Key_AltGr, Qt::GroupSwitchModifier, 0xfe03);
    sendNative(QEvent::KeyPress, Qt::Key_L, Qt::GroupSwitchModifier, 0x1b3, QStringLiteral("ł"));
    EXPECT_EQ(toShell, "ł");
    // Word keys: ESC DEL, ESC b, ESC f for Alt alone, whatever the setting.
    toShell.clear();
    view->optionKey = TerminalOptionKey::off;
    QTest::keyClick(view, Qt::Key_Backspace, Qt::AltModifier);
    QTest::keyClick(view, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(view, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(toShell, "\x1b\x7f\x1b" "b\x1b" "f");
}

TEST(TerminalOptionKey, RulesAndRawValues) {
    using TerminalOptionKeys::sendsMeta;
    using TerminalOptionKeys::wordKeyBytes;
    const HeldAltKeys right{false, true};
    EXPECT_FALSE(sendsMeta(TerminalOptionKey::left, Qt::AltModifier, right));
    EXPECT_TRUE(sendsMeta(TerminalOptionKey::right, Qt::AltModifier, right));
    EXPECT_FALSE(sendsMeta(TerminalOptionKey::both, Qt::NoModifier, right));
    EXPECT_FALSE(sendsMeta(TerminalOptionKey::off, Qt::AltModifier, {true, true}));
    EXPECT_EQ(wordKeyBytes(Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, false), std::nullopt);
    EXPECT_EQ(wordKeyBytes(Qt::Key_Left, Qt::AltModifier, true), std::nullopt);
    EXPECT_EQ(wordKeyBytes(Qt::Key_Up, Qt::AltModifier, false), std::nullopt);
    EXPECT_EQ(wordKeyBytes(Qt::Key_Backspace, Qt::AltModifier, false), (std::vector<std::uint8_t>{0x1b, 0x7f}));
    for (TerminalOptionKey key : allTerminalOptionKeys) EXPECT_EQ(terminalOptionKeyFromRawValue(rawValue(key)), key);
    EXPECT_EQ(terminalOptionKeyFromRawValue("Left"), std::nullopt);
}

// The application's own sequences reach the process without being reported as typing.
TEST_F(ViewFixture, OwnSequencesReachTheShellUnreported) {
    ASSERT_EQ(view->startProcess(shellSpec("/bin/sh", {"-c", "read line; echo got:$line; read x"}), "/tmp"), 0);
    view->sendOwnSequence("hi\r");
    EXPECT_EQ(toShell, "");
    EXPECT_TRUE(waitFor([&] { return screenContains(*view, "got:hi"); })) << screenText(*view);
    view->send("\r");
    EXPECT_TRUE(waitFor([&] { return !view->processRunning(); }));
}

// Link requests carry the click's modifiers and row, or the keyboard's and no row.
TEST_F(ViewFixture, LinkRequests) {
    std::vector<std::tuple<std::string, Qt::KeyboardModifiers, std::optional<int>>> links;
    view->onOpenLink = [&](const std::string& t, Qt::KeyboardModifiers m, std::optional<int> r) { links.emplace_back(t, m, r); };
    view->engine().consumeOutput("one\r\ntwo \"/etc/hosts\"\r\n");
    const QSize cell = view->cellSize();
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(cell.width() * 8, cell.height() + 3));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    view->requestLink("https://example.org");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0], std::make_tuple(std::string("/etc/hosts"), Qt::KeyboardModifiers(Qt::ControlModifier), std::optional<int>(1)));
    EXPECT_EQ(std::get<2>(links[1]), std::nullopt);
    EXPECT_FALSE(std::get<1>(links[1]) & Qt::ControlModifier);
}

// Which row a click belongs to.
TEST_F(ViewFixture, ClickedRow) {
    view->engine().consumeOutput("alpha /srv/long/path\r\nbeta\r\ngamma\r\n");
    const int h = view->cellSize().height();
    const int rows = view->engine().rows();
    struct Row {
        double y;
        const char* link;
        int expected;
    } table[] = {
        {h * 0.3, "alpha", 0},                   // top half of the first row
        {h * (rows + 3.0), "nothing", rows - 1}, // below the last row
        {h * 1.5, "/srv/long/path", 0},          // the text starts on the row above
        {h * 1.5, "beta", 1},
        {h * 1.5, "gamma", 2},                   // and on the row below
        {h * 1.5, "delta", 1},                   // nowhere: the clicked row
    };
    for (const Row& row : table) EXPECT_EQ(view->clickedRow(row.y, row.link), row.expected) << row.link;
    view->resize(view->width(), 0);
    EXPECT_EQ(view->clickedRow(5, "alpha"), 0);
}

TEST(TerminalLinkText, AroundTheClickedCell) {
    // Rows as the view has them, all 30 columns; the third is filled to its last column and so
    // continues on the fourth.
    std::vector<std::u32string> rows{U"ls (see ./a.txt). x", U"open 'b c' <file:///tmp/x>;", U"cd wrapped/into/the/next/rows/",
                                     U"x.md, done", U"(src/main.cpp:12:);"};
    for (auto& row : rows) row.resize(30, U' ');
    struct Row {
        int row, col;
        const char* expected;
    } table[] = {
        {0, 0, "ls"},   {0, 9, "./a.txt"},       {0, 3, "see"},  {0, 2, ""},
        {1, 6, "b"},    {1, 12, "file:///tmp/x"}, {2, 5, "wrapped/into/the/next/rows/x.md"},
        {3, 1, "wrapped/into/the/next/rows/x.md"}, {3, 7, "done"}, {4, 1, "src/main.cpp:12:"},
    };
    for (const Row& r : table) EXPECT_EQ(TerminalHostView::linkTextAt(rows, r.row, r.col), r.expected) << r.row << "," << r.col;
}


// Only local files drop, one path each in order; a server tab's view refuses drops.
TEST_F(ViewFixture, Drops) {
    std::vector<std::vector<filekitcore::FSPath>> dropped;
    view->onDroppedPaths = [&](const std::vector<filekitcore::FSPath>& p) { dropped.push_back(p); };
    auto drop = [&](QMimeData* data) {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &event);
        EXPECT_EQ(enter.isAccepted(), event.isAccepted());
        delete data;
        return event.isAccepted();
    };
    auto urls = [](QList<QUrl> list) {
        auto* data = new QMimeData;
        data->setUrls(list);
        return data;
    };
    {
        std::unique_ptr<QMimeData> both(urls({QUrl::fromLocalFile("/tmp"), QUrl::fromLocalFile("/etc/hosts")}));
        EXPECT_EQ(TerminalHostView::droppedPaths(*both).size(), 2u);
    }
    EXPECT_TRUE(drop(urls({QUrl::fromLocalFile("/tmp"), QUrl::fromLocalFile("/etc/hosts")})));
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0], (std::vector{filekitcore::FSPath::local("/tmp"), filekitcore::FSPath::local("/etc/hosts")}));
    EXPECT_FALSE(drop(urls({QUrl::fromLocalFile("/tmp"), QUrl("sftp://host/srv/x")})));
    auto* text = new QMimeData;
    text->setText(QStringLiteral("/etc/hosts"));
    EXPECT_FALSE(drop(text));
    view->acceptsDroppedPaths = false;
    EXPECT_FALSE(drop(urls({QUrl::fromLocalFile("/tmp")})));
    EXPECT_EQ(dropped.size(), 1u);
}

// Selecting copies, a paste is bracketed when the program asks, an input method commit is text.
TEST_F(ViewFixture, SelectionPasteAndInputMethod) {
    view->engine().consumeOutput("hello world\r\nsecond line");
    const std::int64_t top = view->firstDisplayedLine();
    view->selectRange({top, 6}, {top + 1, 6});
    EXPECT_EQ(view->selectedText(), "world\nsecond");
    QTest::keyClick(view, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "world\nsecond");
    const QSize cell = view->cellSize();
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(cell.width() * 2 + 2, cell.height() / 2));
    EXPECT_EQ(view->selectedText(), "hello");
    EXPECT_EQ(toShell, "");

    view->engine().consumeOutput("\x1b[?2004h");
    QGuiApplication::clipboard()->setText(QStringLiteral("echo a\x1b[201~b"));
    QTest::keyClick(view, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(toShell, "\x1b[200~echo ab\x1b[201~");

    toShell.clear();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("ä"));
    QCoreApplication::sendEvent(view, &commit);
    EXPECT_EQ(toShell, "ä");
}

// Ctrl+Shift+C and Ctrl+Shift+V copy and paste even where a command would take the chord;
// Ctrl+Super+letter is an application chord, never a control character.
TEST_F(ViewFixture, TerminalCopyPasteChordsAndSuperChords) {
    view->routesCommandChord = [](const KeyChord&) { return true; };
    view->engine().consumeOutput("copy me\r\n");
    const std::int64_t top = view->firstDisplayedLine();
    view->selectRange({top, 0}, {top, 7});
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "copy me");
    view->engine().consumeOutput("\x1b[?2004h");
    QGuiApplication::clipboard()->setText(QStringLiteral("ls\n"));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(toShell, "\x1b[200~ls\n\x1b[201~");
    EXPECT_TRUE(commands.empty());

    toShell.clear();
    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(commands, std::vector<std::string>{KeyChord::parse("cmd+ctrl+t")->text()});
    EXPECT_EQ(toShell, "");
}

// The context menu opens without a loop of its own: the event returns while the menu shows.
TEST_F(ViewFixture, TheContextMenuPopsUpWithoutANestedLoop) {
    bool returned = false;
    bool firedInside = false;
    QTimer::singleShot(0, [&] {
        firedInside = !returned;
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), view->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(view, &event);
    returned = true;
    EXPECT_FALSE(firedInside);
    QPointer<QMenu> menu = view->findChild<QMenu*>(QStringLiteral("zorv.terminal.contextMenu"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    QCoreApplication::processEvents();
    if (menu) menu->close();
}

// Scrolling back with the wheel and Shift+PageUp; typing returns to the bottom.
TEST_F(ViewFixture, ScrollBack) {
    for (int i = 0; i < 100; ++i) view->engine().consumeOutput(fmt::format("row {}\r\n", i));
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(view->viewOffset(), view->engine().rows() - 1);
    EXPECT_LT(view->scrollPosition(), 1.0);
    EXPECT_EQ(toShell, "");
    QWheelEvent wheel(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    EXPECT_EQ(view->viewOffset(), view->engine().rows() - 1 + 3);
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(view->viewOffset(), 0);
    EXPECT_EQ(toShell, "a");
}

// A key typed while the view shows the scroll-back brings the screen back whole, also after output
// came in meanwhile: not just the cells the echo changes (the rest kept the scroll-back's rows).
TEST_F(ViewFixture, TypingWhileScrolledBackPaintsTheWholeScreen) {
    ASSERT_EQ(view->startProcess(shellSpec("/bin/sh", {"-c", "exec cat"}), "/tmp"), 0);
    for (int i = 0; i < 100; ++i) view->engine().consumeOutput(fmt::format("row {}\r\n", i));
    struct PaintWatch : QObject {
        TerminalHostView* view = nullptr;
        std::vector<QRect> rects;  // of the paints since the last clear
        bool echoPainted = false;  // a paint came after the echo of "x" reached the screen
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::Paint) return false;
            rects.push_back(static_cast<QPaintEvent*>(event)->rect());
            if (screenContains(*view, "x")) echoPainted = true;
            return false;
        }
    } paints;
    paints.view = view;
    view->installEventFilter(&paints);
    QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
    ASSERT_GT(view->viewOffset(), 0);
    ASSERT_TRUE(waitFor([&] { return !paints.rects.empty(); }, 5s));
    // Output while the scroll-back is shown (the terminal's echo of bytes that leave the view where
    // it is), painted before the key.
    view->sendOwnSequence("x");
    ASSERT_TRUE(waitFor([&] { return paints.echoPainted; }, 5s));
    ASSERT_GT(view->viewOffset(), 0);
    paints.rects.clear();
    QTest::keyClick(view, Qt::Key_Q);
    EXPECT_EQ(view->viewOffset(), 0);
    auto wholeViewPainted = [&] {
        return std::any_of(paints.rects.begin(), paints.rects.end(), [&](const QRect& r) { return r.contains(view->rect()); });
    };
    EXPECT_TRUE(waitFor([&] { return screenContains(*view, "xq") && wholeViewPainted(); }, 5s));
    view->removeEventFilter(&paints);
}
// The block cursor shows the character of its own cell, also after a wide character or a
// character with a combining mark earlier in the line (they take more cells, or more code points,
// than one): the cell looks as with the character at the line's start.
TEST_F(ViewFixture, TheBlockCursorShowsTheCharacterOfItsCell) {
    const QColor caret(0, 0, 255);
    view->setColors(Qt::black, Qt::white, caret, Qt::lightGray);
    QImage alone;
    for (const std::string before : {"", "\u65e5", "e\u0301"}) {
        SCOPED_TRACE(before);
        // The cursor is put back onto the "x", and cat keeps the terminal open.
        ASSERT_EQ(view->startProcess(shellSpec("/bin/sh", {"-c", "printf '\\033[H\\033[2J" + before + "x\\033[D'; exec cat"}), "/tmp"), 0);
        const int col = before.empty() ? 0 : before == "e\u0301" ? 1 : 2;
        ASSERT_TRUE(waitFor([&] { return screenContains(*view, before + "x") && view->engine().cursor().col == col; }, 10s));
        ASSERT_TRUE(view->hasFocus());
        view->repaint();
        const QSize cell = view->cellSize();
        const QImage shown = view->grab(QRect(QPoint(col * cell.width(), 0), cell)).toImage();
        if (before.empty()) {
            alone = shown;
            EXPECT_EQ(shown.pixelColor(0, cell.height() - 1), caret) << "no block cursor";
            int notCaret = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x) notCaret += shown.pixelColor(x, y) != caret;
            EXPECT_GT(notCaret, 0) << "the cursor's cell is all caret";
        } else {
            EXPECT_EQ(shown, alone);
        }
        ::kill(view->processId(), SIGKILL);
        ASSERT_TRUE(waitFor([&] { return !view->processRunning(); }, 10s));
    }
    // Over a wide character the block covers both of its columns, and the character shows whole.
    ASSERT_EQ(view->startProcess(shellSpec("/bin/sh", {"-c", "printf '\\033[H\\033[2J\u65e5\\033[2D'; exec cat"}), "/tmp"), 0);
    ASSERT_TRUE(waitFor([&] { return screenContains(*view, "\u65e5") && view->engine().cursor().col == 0; }, 10s));
    view->repaint();
    const QSize cell = view->cellSize();
    const QImage right = view->grab(QRect(QPoint(cell.width(), 0), cell)).toImage();
    int shown = 0;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x) shown += right.pixelColor(x, y) != caret;
    EXPECT_EQ(right.pixelColor(cell.width() - 1, cell.height() - 1), caret) << "the block ends halfway";
    EXPECT_GT(shown, 0) << "the right half of the character is not drawn";
    ::kill(view->processId(), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !view->processRunning(); }, 10s));
}
// What a view paints, and what its window then holds.
struct PaintFixture : ViewFixture {
    // The paints of the view while installed: how many, and the region they covered together.
    struct PaintWatch : QObject {
        int count = 0;
        QRegion painted;
        std::vector<QRegion> each;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::Paint) return false;
            const QRegion region = static_cast<QPaintEvent*>(event)->region();
            ++count, painted += region, each.push_back(region);
            return false;
        }
        void reset() { count = 0, painted = {}, each.clear(); }
    } paints;
    // Cells [first, end) of a row with a cell's margin on each side, as the view paints a change.
    QRegion cells(int row, int first, int end) const {
        const QSize cell = view->cellSize();
        const int cols = view->engine().cols();
        const int from = std::max(0, first - 1), to = std::min(cols, end + 1);
        return QRegion(from * cell.width(), row * cell.height(), (to >= cols ? view->width() : to * cell.width()) - from * cell.width(),
                       cell.height());
    }
    QRegion cursorCell(terminal::TerminalCursor c) const { return cells(c.row, c.col, c.col + 1); }
    terminal::TerminalCursor cursor() const { return view->engine().cursor(); }
    // What the window holds where the view is: the frames painted one after the other.
    QImage onWindow() const {
        const QPoint at = view->mapTo(&window, QPoint(0, 0));
        return view->screen()->grabWindow(window.winId(), at.x(), at.y(), view->width(), view->height()).toImage();
    }
    // The view painted whole, from the engine's cells as they are now.
    QImage wholePaint() {
        view->removeEventFilter(&paints);
        QImage whole = view->grab().toImage();
        view->installEventFilter(&paints);
        return whole;
    }
};

// A typed key's echo is one paint of the cells it changed: the character's, and the cursor's old
// and new cell. Then, while nothing is due, the first of them once more (what keeps the window's
// backing store from waiting for the display server in the next key's frame), and nothing else.
TEST_F(PaintFixture, AKeyEchoIsOnePaintWhereItChanged) {
    ASSERT_EQ(view->startProcess(shellSpec("/bin/sh", {"-c", "printf 'bereit '; exec cat"}), "/tmp"), 0);
    ASSERT_TRUE(waitFor([&] { return screenContains(*view, "bereit") && cursor().col == 7; }, 10s));
    ASSERT_TRUE(waitFor([&] { return onWindow() == wholePaint(); }, 10s)) << "the first frame";
    // The window's activation gives the view its focus, which repaints it whole: not in a change.
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }, 10s));
    QCoreApplication::processEvents();
    view->installEventFilter(&paints);
    const QSize cell = view->cellSize();
    for (const char key : std::string("abc")) {
        SCOPED_TRACE(key);
        const terminal::TerminalCursor was = cursor();
        paints.reset();
        QTest::keyClick(view, key);
        ASSERT_TRUE(waitFor([&] { return cursor().col == was.col + 1 && paints.count > 0; }, 10s));
        EXPECT_EQ(paints.each.front(), cells(was.row, was.col, was.col + 1) + cursorCell(cursor()));
        ASSERT_TRUE(waitFor([&] { return paints.count > 1; }, 10s));
        EXPECT_EQ(paints.each[1], QRegion((was.col - 1) * cell.width(), was.row * cell.height(), cell.width(), cell.height()));
        // Nothing else is due: a paint that still came would come within a frame interval or two.
        EXPECT_FALSE(waitFor([&] { return paints.count > 2; }, 100ms)) << paints.count << " paints";
        EXPECT_TRUE(onWindow() == wholePaint()) << "the window differs from a whole paint";
    }
    view->removeEventFilter(&paints);
}

// Each change paints the cells it touched, and no others: what the window then holds (the backing
// store, painted frame after frame) looks exactly as a paint of the whole view.
TEST_F(PaintFixture, EachChangePaintsItsCellsAndLooksAsAWholePaint) {
    // Each line typed is printed as a printf format, nothing echoed.
    ASSERT_EQ(view->startProcess(shellSpec("/bin/sh", {"-c", "stty -echo; while IFS= read -r l; do printf \"$l\"; done"}), "/tmp"),
              0);
    // The view's first picture, with a line of colours, a wide character and a selection's worth of text.
    view->sendOwnSequence("\\033[H\\033[2J\\033[1;31mrot\\033[0m plain \u65e5\u672c e\\314\\201 end\\r\\nzweite Zeile\\r\\ndritte Zeile\\r\\n\n");
    ASSERT_TRUE(waitFor([&] { return screenContains(*view, "dritte Zeile") && cursor().row == 3; }, 10s));
    ASSERT_TRUE(waitFor([&] { return onWindow() == wholePaint(); }, 10s)) << "the first frame";
    // The window's activation gives the view its focus, which repaints it whole: not in a change.
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }, 10s));
    QCoreApplication::processEvents();
    view->installEventFilter(&paints);

    struct Change {
        const char* name;
        std::function<void()> make;
        std::function<bool()> done;
        QRegion touched;  // what the change shows on: painted whole, and nothing beyond it
        bool oneRowOfOutput = false;  // its frame's first cell is painted once more a moment later
        bool shownByFrames = true;    // what it shows goes through the view's frames (a new size does not)
    };
    const int rows = view->engine().rows();
    const QRegion everything(view->rect());
    terminal::TerminalCursor was;
    const std::int64_t top = view->firstDisplayedLine();
    const std::vector<std::function<Change()>> changes = {
        [&] {
            return Change{"typed character", [&] { view->sendOwnSequence("x\n"); }, [&] { return screenContains(*view, "x"); },
                          cells(was.row, was.col, was.col + 1) + cursorCell({was.row, was.col + 1}), true};
        },
        [&] {
            return Change{"cursor move", [&] { view->sendOwnSequence("\\033[6;20H\n"); }, [&] { return cursor().row == 5 && cursor().col == 19; },
                          cursorCell(was) + cursorCell({5, 19})};
        },
        [&] {
            // Over the right half of the first: both are cut.
            return Change{"wide character over a wide character's half", [&] { view->sendOwnSequence("\\033[1;12H\u672c\n"); },
                          [&] { return cursor().row == 0 && cursor().col == 13; }, cells(0, 10, 14) + cursorCell(was)};
        },
        [&] {
            return Change{"erase to the line's end", [&] { view->sendOwnSequence("\\033[2;8H\\033[K\n"); },
                          [&] { return view->engine().rowText(1) == "zweite"; }, cells(1, 6, view->engine().cols()) + cursorCell(was)};
        },
        [&] {
            QRegion region;
            for (int y = 2; y < 8; ++y) region += cells(y, 0, view->engine().cols());
            return Change{"scroll of a region",
                          [&] { view->sendOwnSequence("\\033[3;8r\\033[8;1H\\n\\033[r\\033[4;3H\n"); },
                          [&] { return view->engine().rowText(2) == "x" && cursor().row == 3 && cursor().col == 2; },
                          region + cursorCell(was) + cursorCell({3, 2})};
        },
        [&] {
            return Change{"scroll of the whole screen", [&, rows] { view->sendOwnSequence(fmt::format("\\033[{};1H\\n\n", rows)); },
                          [&] { return view->firstDisplayedLine() > top; }, everything};
        },
        [&] {
            return Change{"selection", [&] { view->selectRange({top + 1, 2}, {top + 1, 7}); }, [&] { return view->hasSelection(); },
                          cells(0, 2, 7)};
        },
        [&] {
            return Change{"selection grown", [&] { view->selectRange({top + 1, 4}, {top + 2, 3}); }, [] { return true; },
                          cells(0, 2, 4) + cells(0, 7, view->engine().cols()) + cells(1, 0, 3)};
        },
        [&] {
            return Change{"selection cleared", [&] { view->clearSelection(); }, [&] { return !view->hasSelection(); },
                          cells(0, 4, view->engine().cols()) + cells(1, 0, 3)};
        },
        [&] {
            return Change{"alternate screen entered", [&] { view->sendOwnSequence("\\033[?1049h\\033[H\\033[7mvoll\\033[0m\n"); },
                          [&] { return view->engine().alternateScreenActive() && view->engine().rowText(0) == "voll"; }, everything};
        },
        [&] {
            return Change{"typed on the alternate screen", [&] { view->sendOwnSequence("\\033[3;5Hab\n"); },
                          [&] { return view->engine().rowText(2) == "    ab"; }, cursorCell(was) + cells(2, 4, 7)};
        },
        [&] {
            return Change{"alternate screen left", [&] { view->sendOwnSequence("\\033[?1049l\n"); },
                          [&] { return !view->engine().alternateScreenActive() && view->engine().rowText(0) == "zweite"; }, everything};
        },
        [&] {
            const int before = view->engine().cols();
            return Change{"resize", [&] { window.resize(720, 460); }, [&, before] { return view->engine().cols() > before; },
                          QRegion(0, 0, 4000, 4000), false, false};
        },
    };
    for (const auto& next : changes) {
        was = cursor();
        paints.reset();
        const Change change = next();
        SCOPED_TRACE(change.name);
        change.make();
        // Painted where it shows, then nothing more that is due.
        ASSERT_TRUE(waitFor([&] { return change.done() && (paints.painted & change.touched) == (change.touched & QRegion(view->rect())); }, 10s));
        if (change.oneRowOfOutput) {
            ASSERT_TRUE(waitFor([&] { return paints.count > 1; }, 10s)) << "the frame's first cell painted again";
        }
        // Output read in more than one piece may leave a frame due after what is shown already.
        if (change.shownByFrames) {
            ASSERT_TRUE(waitFor([&] { return !view->frameDue(); }, 10s)) << "a frame still due";
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(paints.painted - change.touched, QRegion()) << "painted beyond the change";
        EXPECT_TRUE(onWindow() == wholePaint()) << "the window differs from a whole paint";
    }
    view->removeEventFilter(&paints);
}
}  // namespace ZORVIK_UNITY_ID
