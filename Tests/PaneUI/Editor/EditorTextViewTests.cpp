#include "PaneUI/Editor/EditorFindBar.h"
#include "PaneUI/Editor/EditorLineNumberView.h"
#include "PaneUI/Editor/EditorTextView.h"

#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::KeyChord;
using commands::LineEnding;
using namespace std::string_literals;
using Pos = std::pair<std::int64_t, std::int64_t>;

QString q(std::u16string_view s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// A shown, active window holding one text view with the focus.
struct Host {
    QWidget window;
    EditorTextView* view;
    explicit Host(QSize size = {480, 320}) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new EditorTextView(&window);
        layout->addWidget(view);
        window.resize(size);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }
    void expectIndexRebuilt() const {
        const std::u16string text = view->string().toStdU16String();
        EXPECT_EQ(view->lineIndex(), EditorLineIndex(text));
    }
};

void clickKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(target, key, modifiers);
}

TEST(EditorTextView, keepsEveryCharacterThroughEditsElsewhereAndTheirUndo) {
    Host host;
    const std::u16string exact = u"CR LF\r\nlone CR\rLF\n\u2028sep\u2029\uFDD0\uFDD1 \u00A0nbsp\0nul \xD83D\xDE00 end"s;
    const std::u16string marked = u"\uFEFF" + exact;
    host.view->replaceAllUTF8(q(marked).toUtf8().toStdString());
    EXPECT_EQ(host.view->string(), q(marked));
    host.view->replaceAll(q(exact));
    EXPECT_EQ(host.view->string(), q(exact));
    EXPECT_FALSE(host.view->canUndo());
    host.view->placeCaret(2, 3);
    QTest::keyClicks(host.view, QStringLiteral("xyz"));
    clickKey(host.view, Qt::Key_Backspace);
    clickKey(host.view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(host.view, QStringLiteral("!"));
    clickKey(host.view, Qt::Key_Home, Qt::ControlModifier);
    clickKey(host.view, Qt::Key_Delete);
    host.expectIndexRebuilt();
    std::u16string edited = exact;
    edited.insert(7 + 2, u"xy");
    edited += u"!";
    edited.erase(0, 1);
    EXPECT_EQ(host.view->string(), q(edited));
    while (host.view->canUndo()) clickKey(host.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.view->string(), q(exact));
    host.expectIndexRebuilt();
    clickKey(host.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    host.expectIndexRebuilt();
    EXPECT_NE(host.view->string(), q(exact));
}

TEST(EditorTextView, screenReadersGetTheNameTheTextAndTheCaret) {
    Host host;
    host.view->replaceAll(QStringLiteral("eins\r\nzwei"));
    host.view->setSelection(6, 10);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(host.view);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("eins\r\nzwei"));
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->characterCount(), 10);
    EXPECT_EQ(text->cursorPosition(), 10);
    int start = 0, end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(6, 10));
    EXPECT_EQ(text->text(0, 4), QStringLiteral("eins"));
    QAccessibleInterface* ruler = QAccessible::queryAccessibleInterface(host.view->lineNumbers());
    ASSERT_TRUE(ruler);
    EXPECT_EQ(ruler->text(QAccessible::Name), QStringLiteral("Zeilennummern"));
    EXPECT_EQ(host.view->objectName(), QStringLiteral("editor.text"));
}

TEST(EditorTextView, typingCoalescesUntilTheCaretMoves) {
    Host host;
    QTest::keyClicks(host.view, QStringLiteral("abc"));
    clickKey(host.view, Qt::Key_Left);
    QTest::keyClicks(host.view, QStringLiteral("de"));
    EXPECT_EQ(host.view->string(), QStringLiteral("abdec"));
    host.view->undo();
    EXPECT_EQ(host.view->string(), QStringLiteral("abc"));
    host.view->undo();
    EXPECT_EQ(host.view->string(), QString());
    EXPECT_FALSE(host.view->canUndo());
}

TEST(EditorTextView, returnInsertsTheDocumentsEnding) {
    struct Case {
        LineEnding ending;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString expected;
    };
    const Case cases[] = {
        {LineEnding::lf, Qt::Key_Return, Qt::NoModifier, QStringLiteral("a\nb")},
        {LineEnding::crlf, Qt::Key_Return, Qt::NoModifier, QStringLiteral("a\r\nb")},
        {LineEnding::cr, Qt::Key_Return, Qt::NoModifier, QStringLiteral("a\rb")},
        {LineEnding::crlf, Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("a\r\nb")},
        {LineEnding::cr, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("a\rb")},
    };
    Host host;
    for (const auto& c : cases) {
        host.view->replaceAll(QStringLiteral("  ab"));
        host.view->setLineEnding(c.ending);
        host.view->setSelection(0, 2);
        clickKey(host.view, Qt::Key_Delete);
        clickKey(host.view, Qt::Key_Right);
        clickKey(host.view, c.key, c.modifiers);
        EXPECT_EQ(host.view->string(), c.expected) << static_cast<int>(&c - cases);
        host.expectIndexRebuilt();
    }
}

TEST(EditorTextView, pastedAndDroppedTextTakesTheDocumentsEnding) {
    Host host;
    QClipboard* clipboard = QGuiApplication::clipboard();
    struct Case {
        LineEnding ending;
        QString pasted;
        QString expected;
    };
    const Case cases[] = {
        {LineEnding::lf, QStringLiteral("a\r\nb\rc"), QStringLiteral("[a\nb\nc]")},
        {LineEnding::crlf, QStringLiteral("a\nb\r\n"), QStringLiteral("[a\r\nb\r\n]")},
        {LineEnding::cr, QStringLiteral("a\n\nb"), QStringLiteral("[a\r\rb]")},
        {LineEnding::lf, QString::fromStdU16String(u"\u2028\0x"s), QString::fromStdU16String(u"[\u2028\0x]"s)},
    };
    for (const auto& c : cases) {
        host.view->replaceAll(QStringLiteral("[]"));
        host.view->setLineEnding(c.ending);
        host.view->placeCaret(1, 2);
        clipboard->setText(c.pasted);
        clickKey(host.view, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(host.view->string(), c.expected) << static_cast<int>(&c - cases);
        host.expectIndexRebuilt();
    }
    // Only an image: nothing happens.
    host.view->replaceAll(QStringLiteral("[]"));
    auto* image = new QMimeData;
    image->setImageData(QImage(4, 4, QImage::Format_RGB32));
    clipboard->setMimeData(image);
    clickKey(host.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(host.view->string(), QStringLiteral("[]"));

    // A foreign drop is converted; a move inside the view keeps its endings.
    auto drop = [&](const QMimeData& mime, QPoint at, Qt::DropActions actions) {
        QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host.view->viewport(), &enter);
        QDropEvent event(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(host.view->viewport(), &event);
    };
    host.view->replaceAll(QStringLiteral("xy"));
    host.view->setLineEnding(LineEnding::lf);
    QMimeData foreign;
    foreign.setText(QStringLiteral("1\r2\r\n"));
    drop(foreign, QPoint(1, 8), Qt::CopyAction);
    EXPECT_EQ(host.view->string(), QStringLiteral("1\n2\nxy"));
    host.expectIndexRebuilt();

    host.view->replaceAll(QStringLiteral("ab\r\ncd\nef"));
    host.view->setSelection(1, 5);  // "b\r\nc"
    const auto moved = host.view->dragData();
    const QPoint end = host.view->caretRect().center() + QPoint(200, 200);
    drop(*moved, end, Qt::MoveAction);
    EXPECT_EQ(host.view->string(), QStringLiteral("ad\nefb\r\nc"));
    host.expectIndexRebuilt();
    host.view->undo();
    EXPECT_EQ(host.view->string(), QStringLiteral("ab\r\ncd\nef"));
    host.expectIndexRebuilt();
    host.view->redo();
    host.expectIndexRebuilt();
}

TEST(EditorTextView, caretPositionAndPlacing) {
    Host host;
    host.view->replaceAll(QString());
    EXPECT_EQ(host.view->cursorPosition(), Pos(1, 1));
    host.view->placeCaret(5, 9);
    EXPECT_EQ(host.view->caret(), 0);

    host.view->replaceAll(QStringLiteral("a\r\nb"));
    host.view->setSelection(3, 3);
    EXPECT_EQ(host.view->cursorPosition(), Pos(2, 1));
    host.view->setSelection(1, 1);
    EXPECT_EQ(host.view->cursorPosition(), Pos(1, 2));

    host.view->replaceAll(QString::fromStdU16String(u"ab\r\n\xD83D\xDE00x\r\nlast"));
    struct Case {
        std::int64_t line;
        std::optional<std::int64_t> column;
        std::int64_t offset;
    };
    const Case cases[] = {
        {0, std::nullopt, 0}, {-3, 2, 1}, {1, 0, 0}, {1, -5, 0}, {1, 99, 2},  // never between CR and LF
        {2, 3, 6},            {2, 9, 7},  {3, 2, 10}, {99, 1, 9}, {99, 99, 13},
    };
    for (const auto& c : cases) {
        host.view->placeCaret(c.line, c.column);
        EXPECT_EQ(host.view->caret(), c.offset) << c.line << " " << c.column.value_or(-100);
    }
    host.view->placeCaret(2, 1);
    clickKey(host.view, Qt::Key_Right);
    EXPECT_EQ(host.view->cursorPosition(), Pos(2, 3));  // the pair counts 2
    // Arrows step over a CR LF pair and a surrogate pair whole.
    host.view->placeCaret(1, 3);
    clickKey(host.view, Qt::Key_Right);
    EXPECT_EQ(host.view->caret(), 4);
    clickKey(host.view, Qt::Key_Right);
    EXPECT_EQ(host.view->caret(), 6);
    clickKey(host.view, Qt::Key_Left);
    clickKey(host.view, Qt::Key_Left);
    EXPECT_EQ(host.view->caret(), 2);
}

// Up and Down keep the column in characters as the head counts them, whatever their width on
// screen: a caret after a skin-toned emoji, a family joined by ZWJ, a flag, stacked marks or wide
// CJK characters lands after as many characters in the next line, and back.
TEST(EditorTextView, upAndDownKeepTheColumnInCharacters) {
    Host host({640, 320});
    struct Case {
        const char16_t* prefix;
        std::int64_t characters;
    };
    const Case cases[] = {
        {u"\u00E9\U0001F44D\U0001F3FD", 2},                        // é, thumbs up with a skin tone
        {u"\U0001F468\u200D\U0001F469\u200D\U0001F467ab", 3},   // a family joined by ZWJ
        {u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2},          // two flags
        {u"e\u0301\u0302o\u0308", 2},                              // stacked marks
        {u"\u6F22\u5B57\u304B\u306A", 4},                          // wide CJK characters
    };
    for (const Case& c : cases) {
        const std::u16string prefix = c.prefix;
        SCOPED_TRACE(QString::fromStdU16String(prefix).toStdString());
        const std::u16string plain = u"abcdefghijklmnopqrstuvwxyz";
        host.view->replaceAll(q(prefix + u"xyz\n" + plain + u"\n" + prefix + u"xyz"));
        const auto start = static_cast<std::int64_t>(prefix.size());
        host.view->setSelection(start, start);
        ASSERT_EQ(host.view->caretCharacterPosition(), Pos(1, c.characters + 1));
        clickKey(host.view, Qt::Key_Down);
        EXPECT_EQ(host.view->caretCharacterPosition(), Pos(2, c.characters + 1));
        clickKey(host.view, Qt::Key_Down);
        EXPECT_EQ(host.view->caretCharacterPosition(), Pos(3, c.characters + 1));
        EXPECT_EQ(host.view->caret(), 2 * start + 4 + static_cast<std::int64_t>(plain.size()) + 1);
        clickKey(host.view, Qt::Key_Up);
        clickKey(host.view, Qt::Key_Up);
        EXPECT_EQ(host.view->caret(), start);
        // From the plain line into the line of wide characters and back.
        host.view->placeCaret(2, c.characters + 2);
        clickKey(host.view, Qt::Key_Up);
        EXPECT_EQ(host.view->caretCharacterPosition(), Pos(1, c.characters + 2));
        EXPECT_EQ(host.view->caret(), start + 1);
        clickKey(host.view, Qt::Key_Down);
        EXPECT_EQ(host.view->caretCharacterPosition(), Pos(2, c.characters + 2));
        // What is typed goes where the caret shows.
        QTest::keyClicks(host.view, QStringLiteral("!"));
        EXPECT_EQ(host.view->string().split(QLatin1Char('\n'))[1],
                  q(plain.substr(0, static_cast<std::size_t>(c.characters + 1)) + u"!" +
                    plain.substr(static_cast<std::size_t>(c.characters + 1))));
    }
    // A column beyond a shorter line's end lands at that end and comes back on the longer one.
    host.view->replaceAll(QStringLiteral("abcdef\n\u6F22\nabcdef"));
    host.view->setSelection(5, 5);
    clickKey(host.view, Qt::Key_Down);
    EXPECT_EQ(host.view->caret(), 8);
    clickKey(host.view, Qt::Key_Down);
    EXPECT_EQ(host.view->caret(), 14);
}

TEST(EditorTextView, chordsForTheApplicationGoToTheHandlerWhileTextShortcutsStay) {
    Host host;
    std::vector<std::string> asked;
    bool take = true;
    host.view->setKeyChordHandler([&](const KeyChord& chord, KeyChordReply reply) {
        asked.push_back(chord.text());
        reply(take);
    });
    int menuCopy = 0, menuUndo = 0, menuSave = 0;
    auto* copyAction = new QAction(&host.window);
    copyAction->setShortcut(QKeySequence::Copy);
    QObject::connect(copyAction, &QAction::triggered, [&] { ++menuCopy; });
    auto* undoAction = new QAction(&host.window);
    undoAction->setShortcut(QKeySequence::Undo);
    QObject::connect(undoAction, &QAction::triggered, [&] { ++menuUndo; });
    auto* saveAction = new QAction(&host.window);
    saveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QObject::connect(saveAction, &QAction::triggered, [&] { ++menuSave; });
    host.window.addActions({copyAction, undoAction, saveAction});

    host.view->replaceAll(QStringLiteral("hello"));
    host.view->selectAll();
    clickKey(host.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    clickKey(host.view, Qt::Key_Right);
    QTest::keyClicks(host.view, QStringLiteral("!"));
    clickKey(host.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.view->string(), QStringLiteral("hello"));
    EXPECT_EQ(menuCopy, 0);
    EXPECT_EQ(menuUndo, 0);
    EXPECT_TRUE(asked.empty());

    clickKey(host.view, Qt::Key_S, Qt::ControlModifier);
    clickKey(host.view, Qt::Key_F5);
    clickKey(host.view, Qt::Key_Escape);
    EXPECT_EQ(asked, (std::vector<std::string>{"cmd+s", "F5", "escape"}));
    // A declined chord comes back to the view: Ctrl+Return is no text of its own, F5 neither.
    take = false;
    clickKey(host.view, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(host.view->string(), QStringLiteral("hello"));
    EXPECT_EQ(asked.back(), "cmd+q");
    // The menu keeps a chord that belongs to the application.
    clickKey(host.view, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(menuSave, 1);
}

TEST(EditorTextView, inputMethodsPreeditAndCommit) {
    Host host;
    host.view->replaceAll(QStringLiteral("ab"));
    host.view->placeCaret(1, 2);
    QInputMethodEvent preedit(QStringLiteral("\u3042"), {});
    QCoreApplication::sendEvent(host.view, &preedit);
    host.view->viewport()->repaint();
    EXPECT_EQ(host.view->string(), QStringLiteral("ab"));  // a preedit is no text yet
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u65E5\U00020000"));
    QCoreApplication::sendEvent(host.view, &commit);
    EXPECT_EQ(host.view->string(), QStringLiteral("a\u65E5\U00020000b"));
    EXPECT_EQ(host.view->cursorPosition(), Pos(1, 5));
    host.expectIndexRebuilt();
}

TEST(EditorTextView, registerSwitchAlternates) {
    Host host;
    std::vector<std::string> ran;
    host.view->registerSwitch([&] { ran.push_back("undo"); }, [&] { ran.push_back("redo"); });
    host.view->undo();
    host.view->redo();
    host.view->undo();
    host.view->redo();
    host.view->redo();
    EXPECT_EQ(ran, (std::vector<std::string>{"undo", "redo", "undo", "redo"}));
    host.view->replaceAll(QStringLiteral("new"));
    EXPECT_FALSE(host.view->canUndo());
    EXPECT_FALSE(host.view->canRedo());
}

TEST(EditorTextView, findBarShortcutsAndEscape) {
    Host host;
    int handed = 0;
    host.view->setKeyChordHandler([&](const KeyChord&, KeyChordReply reply) {
        ++handed;
        reply(true);
    });
    host.view->replaceAll(QStringLiteral("one two one\r\ntwo one"));
    clickKey(host.view, Qt::Key_F, Qt::ControlModifier);
    EditorFindBar* bar = host.view->findBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->replaceField()->isVisible());
    EXPECT_TRUE(host.view->findBarHoldsKeyboard());
    QTest::keyClicks(bar->searchField(), QStringLiteral("one"));
    EXPECT_EQ(host.view->anchor(), 0);
    EXPECT_EQ(host.view->caret(), 3);
    clickKey(bar->searchField(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(host.view->anchor(), 8);
    clickKey(bar->searchField(), Qt::Key_Return);
    EXPECT_EQ(host.view->anchor(), 17);
    clickKey(bar->searchField(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(host.view->anchor(), 8);
    clickKey(bar->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(host.view->hasFocus());
    EXPECT_EQ(handed, 0);
    clickKey(host.view, Qt::Key_Escape);  // in the text: the application's
    EXPECT_EQ(handed, 1);
    clickKey(host.view, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(host.view->anchor(), 17);

    // Use the selection, then the replace interface; "Alle ersetzen" is one undo step.
    host.view->setSelection(4, 7);
    clickKey(host.view, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(bar->searchText(), QStringLiteral("two"));
    clickKey(host.view, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(bar->replaceField()->isVisible());
    QTest::keyClicks(bar->replaceField(), QStringLiteral("2"));
    bar->findChild<QPushButton*>(QStringLiteral("editor.find.replaceAll"))->click();
    EXPECT_EQ(host.view->string(), QStringLiteral("one 2 one\r\n2 one"));
    host.expectIndexRebuilt();
    host.view->undo();
    EXPECT_EQ(host.view->string(), QStringLiteral("one two one\r\ntwo one"));
    host.expectIndexRebuilt();
}

TEST(EditorTextView, runsMoveWithEditsAndEditedTextIsPlain) {
    using highlighting::SyntaxRole;
    Host host;
    host.view->replaceAll(QStringLiteral("int x = 42;"));
    host.view->setForegroundRuns({{0, 3, SyntaxRole::type}, {8, 2, SyntaxRole::number}});
    host.view->placeCaret(1, 4);
    QTest::keyClicks(host.view, QStringLiteral("eger"));  // right after the coloured keyword
    using Run = EditorTextView::ForegroundRun;
    EXPECT_EQ(host.view->foregroundRuns(), (std::vector<Run>{{0, 3, SyntaxRole::type}, {12, 2, SyntaxRole::number}}));
    host.view->setSelection(12, 13);
    QTest::keyClicks(host.view, QStringLiteral("7"));
    EXPECT_EQ(host.view->foregroundRuns(), (std::vector<Run>{{0, 3, SyntaxRole::type}, {13, 1, SyntaxRole::number}}));
}

TEST(EditorTextView, aMillionLinesAreLaidOutOnlyWhereShown) {
    Host host;
    std::u16string text;
    text.reserve(20'000'000);
    for (int i = 0; i < 1'000'000; ++i) text += u"Zeile 0000000000000\n";
    host.view->replaceAll(std::move(text));
    host.view->viewport()->repaint();
    EXPECT_EQ(host.view->lineIndex().lineCount(), 1'000'001);
    EXPECT_LT(host.view->layoutsMade(), 100);
    host.view->placeCaret(500'000, 3);
    QTest::keyClicks(host.view, QStringLiteral("x"));
    host.view->viewport()->repaint();
    EXPECT_LT(host.view->layoutsMade(), 200);
    EXPECT_EQ(host.view->cursorPosition(), Pos(500'000, 4));
    // The first number on screen is the line at the top.
    const auto lines = host.view->visibleLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(host.view->verticalScrollBar()->value() + 1, lines.front().number);
    EXPECT_GE(lines.front().number, 499'980);
}

TEST(EditorTextView, aVeryLongWrappedLineIsShownAndReachedToItsEnd) {
    Host host({400, 300});
    const QString line = QStringLiteral("wort ").repeated(40'000) + QStringLiteral("\nnext");
    host.view->replaceAll(line);
    host.view->viewport()->repaint();
    clickKey(host.view, Qt::Key_Down);
    EXPECT_EQ(host.view->cursorPosition().first, 1);  // the next row of the same paragraph
    EXPECT_GT(host.view->caret(), 0);
    clickKey(host.view, Qt::Key_End, Qt::ControlModifier);
    host.view->viewport()->repaint();
    EXPECT_EQ(host.view->cursorPosition(), Pos(2, 5));
    const QRect caret = host.view->caretRect();
    EXPECT_TRUE(host.view->viewport()->rect().contains(caret.center())) << caret.y();
    clickKey(host.view, Qt::Key_Up);
    EXPECT_EQ(host.view->cursorPosition().first, 1);
    EXPECT_GT(host.view->caret(), 190'000);  // the paragraph's last row
    QTest::keyClicks(host.view, QStringLiteral("!"));
    host.view->viewport()->repaint();
    host.expectIndexRebuilt();
}

// A wrapped line without spaces, longer than one piece of layout, shows full rows throughout: the
// pieces break where a row ends, so no short row appears inside the line.
TEST(EditorTextView, aLongWrappedLineWithoutSpacesShowsOnlyFullRows) {
    Host host({400, 300});
    const qsizetype length = 30'000;
    host.view->replaceAll(QString(length, QLatin1Char('x')) + QStringLiteral("\nnext"));
    host.view->viewport()->repaint();
    std::vector<std::int64_t> rowStarts{0};
    while (host.view->cursorPosition().first == 1) {
        clickKey(host.view, Qt::Key_Down);
        if (host.view->cursorPosition().first == 1) rowStarts.push_back(host.view->caret());
    }
    ASSERT_GT(rowStarts.size(), 10u);
    const std::int64_t full = rowStarts[1] - rowStarts[0];
    for (std::size_t i = 1; i < rowStarts.size(); ++i)
        EXPECT_EQ(rowStarts[i] - rowStarts[i - 1], full) << "row " << i << " at " << rowStarts[i - 1];
    EXPECT_LE(length - rowStarts.back(), full);
}

// Each key on a line of 200,000 characters lays out only the part of the line near the caret, also
// while colours arrive for it, and keys, wrapped rows and the caret still behave as on any line.
TEST(EditorTextView, aKeyOnALongLineLaysOutOnlyThePartNearTheCaret) {
    Host host({640, 400});
    QString line;
    while (line.size() < 200'000) line += QStringLiteral("var value = f(\"x\", 1); ");
    line.truncate(200'000);
    host.view->replaceAll(line + QStringLiteral("\nnext"));
    std::vector<EditorTextView::ForegroundRun> runs;
    for (std::int64_t at = 0; at + 3 <= 200'000; at += 24) runs.push_back({at, 3, highlighting::SyntaxRole::keyword});
    host.view->setForegroundRuns(runs);
    host.view->placeCaret(1, 100'001);
    host.view->viewport()->repaint();
    constexpr std::int64_t bound = 20'000;  // a tenth of the line
    const auto perKey = [&](const std::function<void()>& key, const char* what) {
        const std::int64_t before = host.view->unitsLaidOut();
        key();
        host.view->viewport()->repaint();
        host.view->lineNumbers()->repaint();
        EXPECT_LT(host.view->unitsLaidOut() - before, bound) << what;
        EXPECT_TRUE(host.view->viewport()->rect().contains(host.view->caretRect().center())) << what << " " << host.view->caretRect().x() << "," << host.view->caretRect().y()  << " top " << host.view->verticalScrollBar()->value() << " vh " << host.view->viewport()->height() << " rh " << host.view->caretRect().height();
    };
    for (int i = 0; i < 4; ++i) perKey([&] { QTest::keyClicks(host.view, QStringLiteral("x")); }, "typing");
    EXPECT_EQ(host.view->cursorPosition(), Pos(1, 100'005));
    EXPECT_EQ(host.view->caretCharacterPosition(), Pos(1, 100'005));
    perKey([&] { clickKey(host.view, Qt::Key_Backspace); }, "Backspace");
    perKey([&] { clickKey(host.view, Qt::Key_Left); }, "Left");
    perKey([&] { clickKey(host.view, Qt::Key_Down); }, "Down");
    perKey([&] { clickKey(host.view, Qt::Key_Up); }, "Up");
    EXPECT_EQ(host.view->cursorPosition(), Pos(1, 100'003));
    perKey([&] { host.view->addForegroundRuns({{100'010, 3, highlighting::SyntaxRole::string}}); }, "a colour arriving");
    // Rows through the line, down and back, keep the column on screen.
    for (int i = 0; i < 300; ++i) clickKey(host.view, Qt::Key_Down);
    for (int i = 0; i < 300; ++i) clickKey(host.view, Qt::Key_Up);
    EXPECT_EQ(host.view->cursorPosition(), Pos(1, 100'003));
    perKey([&] { QTest::keyClicks(host.view, QStringLiteral("y")); }, "typing after the walk");
    perKey([&] {
        QInputMethodEvent composing(QStringLiteral("\u00B4"), {});
        QCoreApplication::sendEvent(host.view, &composing);
    }, "a composing key");
    perKey([&] {
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u00E9"));
        QCoreApplication::sendEvent(host.view, &commit);
    }, "its commit");
    EXPECT_EQ(host.view->caretCharacterPosition(), Pos(1, 100'005));
    EXPECT_TRUE(host.view->string() ==
                line.left(100'000) + QStringLiteral("xxy\u00E9x") + line.mid(100'000) + QStringLiteral("\nnext"));
    // A click lands where it is shown, a row's Home stays inside the line.
    const QRect caret = host.view->caretRect();
    EXPECT_EQ(host.view->positionAt(caret.center()), host.view->caret());
    clickKey(host.view, Qt::Key_Home);
    EXPECT_GT(host.view->caret(), 99'000);
    EXPECT_LE(host.view->caret(), 100'005);
    const auto lines = host.view->visibleLines();
    EXPECT_TRUE(lines.empty() || lines.front().number == 2);  // only a later line starts on screen
}

TEST(EditorTextView, readOnlyNoWrapFormForTheCompareColumns) {
    Host host({300, 200});
    host.view->setReadOnly(true);
    host.view->setWrapping(false);
    host.view->setBreaksAtLineFeedsOnly(true);
    const QString text = QStringLiteral("a\rb\r\n") + QString(300, QLatin1Char('w')) + QStringLiteral("\nend");
    host.view->replaceAll(text);
    EXPECT_EQ(host.view->lineIndex().starts(), (std::vector<std::int64_t>{0, 5, 306}));
    QTest::keyClicks(host.view, QStringLiteral("xy"));
    clickKey(host.view, Qt::Key_Return);
    QGuiApplication::clipboard()->setText(QStringLiteral("p"));
    clickKey(host.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(host.view->string(), text);
    // Selectable, and the long line scrolls sideways to keep the caret in view.
    host.view->placeCaret(2, 300);
    clickKey(host.view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(host.view->selectedText(), QString(299, QLatin1Char('w')));
    host.view->placeCaret(2, 300);
    EXPECT_GT(host.view->horizontalScrollBar()->value(), 0);
    // A CR LF line shows without its CR; a lone CR stays inside its line.
    host.view->placeCaret(1, 99);
    EXPECT_EQ(host.view->caret(), 3);
}

TEST(EditorLineNumberView, widthFollowsTheDigitsOfTheLineCount) {
    Host host;
    EditorLineNumberView* ruler = host.view->lineNumbers();
    auto lines = [](int count) { return QString(count - 1, QLatin1Char('\n')); };
    struct Case {
        int lines;
        int digits;
    };
    for (const Case c : {Case{1, 3}, Case{999, 3}, Case{1000, 4}, Case{10000, 5}, Case{999, 3}}) {
        host.view->replaceAll(lines(c.lines));
        EXPECT_EQ(ruler->digitCount(), c.digits) << c.lines;
        EXPECT_EQ(ruler->width(), ruler->thicknessFor(c.digits));
    }
    // Deleting back to 999 lines by typing returns to three digits.
    host.view->replaceAll(lines(1000));
    host.view->setSelection(0, 1);
    clickKey(host.view, Qt::Key_Delete);
    EXPECT_EQ(ruler->digitCount(), 3);
    host.view->replaceAll(QStringLiteral("a\n"));
    EXPECT_EQ(host.view->lineIndex().lineCount(), 2);
}

TEST(EditorLineNumberView, aWrappedParagraphGetsOneNumber) {
    Host host({300, 300});
    host.view->replaceAll(QStringLiteral("short\n") + QString(400, QLatin1Char('w')) +
                          QString::fromStdU16String(u"\u2028after\nend"));
    const auto lines = host.view->visibleLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].number, 1);
    EXPECT_EQ(lines[1].number, 2);
    EXPECT_EQ(lines[2].number, 3);
    EXPECT_GT(lines[2].firstBaseline - lines[1].firstBaseline, 3 * (lines[1].firstBaseline - lines[0].firstBaseline));
}

TEST(EditorTextView, screenshots) {
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        {
            Host host({520, 300});
            QString text;
            for (int i = 1; i <= 30; ++i) text += QStringLiteral("Zeile %1 mit CR LF\r\n").arg(i);
            host.view->replaceAll(text);
            host.view->setLineEnding(LineEnding::crlf);
            host.view->setForegroundRuns({{0, 5, highlighting::SyntaxRole::keyword}});
            host.view->setSelection(22, 30);
            EXPECT_TRUE(testing::saveScreenshot(host.window, QStringLiteral("EditorText-crlf") + look));
        }
        {
            Host host({420, 260});
            host.view->replaceAll(QStringLiteral("Kurz\n") +
                                  QStringLiteral("Eine lange Zeile, die umbricht. ").repeated(12) +
                                  QStringLiteral("\nEnde"));
            host.view->placeCaret(3, 3);
            EXPECT_TRUE(testing::saveScreenshot(host.window, QStringLiteral("EditorText-wrapped") + look));
        }
        {
            Host host({520, 300});
            host.view->replaceAll(QStringLiteral("alpha beta\ngamma beta\ndelta\n"));
            host.view->performFindAction(EditorTextView::showReplace);
            QTest::keyClicks(host.view->findBar()->searchField(), QStringLiteral("beta"));
            QTest::keyClicks(host.view->findBar()->replaceField(), QStringLiteral("BETA"));
            EXPECT_TRUE(testing::saveScreenshot(host.window, QStringLiteral("EditorText-find") + look));
        }
    }
    setDesktopPrefersDark(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
