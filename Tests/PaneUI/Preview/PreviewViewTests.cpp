#include "PaneUI/Editor/EditorFindBar.h"
#include "PaneUI/Preview/PreviewFindBar.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "Preview/TextLoader.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Keys/KeyTranslator.h"

#include "Commands/Pane/Rows/RowFormatter.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::KeyChord;
using Body = PreviewView::Body;

preview::LoadedText loaded(std::string text) {
    preview::LoadedText t;
    t.byteCount = static_cast<std::int64_t>(text.size());
    t.text = std::move(text);
    return t;
}

std::string numberedLines(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += "Zeile " + std::to_string(i) + "\n";
    return s;
}

std::optional<KeyChord> chordOf(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    return KeyTranslator::chord(key, mods, text);
}

// A shown, active window with the preview and a field outside it.
struct Host {
    QWidget window;
    PreviewView* view = nullptr;
    QLineEdit* outside = nullptr;
    std::vector<std::string> chords;
    std::vector<KeyChordReply> replies;

    explicit Host(QSize size = {520, 360}) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        outside = new QLineEdit(&window);
        view = new PreviewView(&window);
        layout->addWidget(outside);
        layout->addWidget(view, 1);
        window.resize(size);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // A handler that records each chord and keeps its reply for the test to give.
    void deferChords() {
        view->setOnKeyChord([this](const KeyChord& chord, KeyChordReply reply) {
            chords.push_back(chord.text());
            replies.push_back(std::move(reply));
        });
    }
    void declineChords() {
        view->setOnKeyChord([this](const KeyChord& chord, KeyChordReply reply) {
            chords.push_back(chord.text());
            reply(false);
        });
    }
};

// Main-thread work the test runs by hand, in order.
struct ManualSlices {
    std::deque<std::function<void()>> jobs;
    void install(PreviewView& view) {
        view.textSliceScheduler = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    bool runOne() {
        if (jobs.empty()) return false;
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
        return true;
    }
    int drain() {
        int n = 0;
        while (runOne()) ++n;
        return n;
    }
};

std::vector<QWidget*> visibleHosts(const PreviewView& view) {
    std::vector<QWidget*> shown;
    for (QWidget* host : {&view.quickLookHost(), &view.textHost(), static_cast<QWidget*>(&view.hexScrollView()),
                          static_cast<QWidget*>(&view.stateView()), &view.pdfHost(), &view.playerHost()}) {
        if (host->isVisibleTo(&view)) shown.push_back(host);
    }
    return shown;
}

// ---- Shell ------------------------------------------------------------------------------------

TEST(PreviewViewShell, ANewViewShowsOnlyTheCardAndSwitchesKeepTheTextUntilCleared) {
    Host host;
    PreviewView& view = *host.view;
    EXPECT_EQ(view.body(), Body::state);
    EXPECT_EQ(visibleHosts(view), std::vector<QWidget*>{&view.stateView()});
    EXPECT_EQ(view.focusTarget(), &view.stateView());

    view.showText(loaded("eins\nzwei\n"), "/t/a.txt", false);
    EXPECT_EQ(visibleHosts(view), std::vector<QWidget*>{&view.textHost()});
    EXPECT_EQ(view.focusTarget(), &view.textView());

    struct Case {
        Body body;
        QWidget* shown;
        QWidget* focus;
    };
    const Case cases[] = {
        {Body::hex, &view.hexScrollView(), &view.hexScrollView()},
        {Body::quickLook, &view.quickLookHost(), &view.quickLookHost()},
        {Body::pdf, &view.pdfHost(), &view.pdfHost()},
        {Body::player, &view.playerHost(), &view.playerHost()},
        {Body::table, nullptr, &view.stateView()},  // no table body made yet
    };
    for (const Case& c : cases) {
        const auto number = view.textGrowthNumber();
        view.switchBody(c.body, {});
        EXPECT_EQ(view.body(), c.body);
        EXPECT_EQ(view.textGrowthNumber(), number + 1);
        EXPECT_EQ(visibleHosts(view), c.shown ? std::vector<QWidget*>{c.shown} : std::vector<QWidget*>{});
        EXPECT_EQ(view.focusTarget(), c.focus);
        // Hidden, not emptied.
        EXPECT_EQ(view.textView().string(), QStringLiteral("eins\nzwei\n"));
        EXPECT_EQ(view.textItem(), "/t/a.txt");
    }

    view.switchBody(Body::quickLook, {});
    view.zoom(1);
    view.clear();
    EXPECT_EQ(view.body(), Body::state);
    EXPECT_EQ(visibleHosts(view), std::vector<QWidget*>{&view.stateView()});
    EXPECT_EQ(view.stateView().model(), PreviewStateModel::empty());
    EXPECT_TRUE(view.textView().string().isEmpty());
    EXPECT_FALSE(view.textItem());
}

TEST(PreviewViewShell, TheFocusFollowsTheNewBodyOnlyWhenItSatInside) {
    Host host;
    PreviewView& view = *host.view;
    view.showText(loaded("text\n"), "/t/a.txt", false);
    view.textView().setFocus();
    ASSERT_TRUE(view.focusSitsInside());
    view.showState(PreviewStateModel::loading());
    EXPECT_EQ(QApplication::focusWidget(), &view.stateView());

    host.outside->setFocus();
    EXPECT_FALSE(view.focusSitsInside());
    view.showText(loaded("text\n"), "/t/a.txt", false);
    EXPECT_EQ(QApplication::focusWidget(), host.outside);

    int focused = 0;
    view.setOnBecomeFirstResponder([&] { ++focused; });
    view.textView().setFocus();
    EXPECT_EQ(focused, 1);
    view.showState(PreviewStateModel::loading());
    EXPECT_EQ(focused, 2);  // the state card took it
}

TEST(PreviewViewShell, KeysReachTheHandlerInOrderAndDeclinedOnesTheText) {
    Host host;
    PreviewView& view = *host.view;
    host.deferChords();
    EXPECT_EQ(view.textView().keyChords, view.keyChords());
    EXPECT_EQ(view.stateView().keyChords, view.keyChords());

    view.showText(loaded("alpha beta\n"), "/t/a.txt", false);
    view.textView().setFocus();
    QTest::keyClick(&view.textView(), Qt::Key_F5);
    QTest::keyPress(&view.textView(), Qt::Key_Shift);  // no chord: waits its turn all the same
    QTest::keyRelease(&view.textView(), Qt::Key_Shift);
    QTest::keyClick(&view.textView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(host.chords, std::vector<std::string>{"F5"});
    // Shift, then Control and Ctrl+A (QTest presses the modifier first): all wait.
    EXPECT_EQ(view.keyChords()->waitingCount(), 3u);

    host.replies[0](false);
    ASSERT_EQ(host.chords.size(), 2u);
    EXPECT_TRUE(view.textView().selectedText().isEmpty());  // still waiting for the handler
    host.replies[1](false);
    EXPECT_EQ(view.textView().selectedText(), QStringLiteral("alpha beta\n"));
    EXPECT_TRUE(view.keyChords()->isIdle());

    // A chord the handler takes does not reach the text; the state card shares the queue.
    view.textView().setSelection(0, 0);
    host.view->setOnKeyChord([&](const KeyChord& chord, KeyChordReply reply) {
        host.chords.push_back(chord.text());
        reply(true);
    });
    QTest::keyClick(&view.textView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(view.textView().selectedText().isEmpty());
    view.showState(PreviewStateModel::loading());
    QTest::keyClick(&view.stateView(), Qt::Key_F3);
    EXPECT_EQ(host.chords.size(), 4u);
}

TEST(PreviewViewShell, ABoundControlTabIsTakenBeforeTheWindowsShortcuts) {
    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound);
        Host host;
        PreviewView& view = *host.view;
        int shortcutFired = 0;
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), &host.window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
        host.declineChords();
        view.setIsChordBound([bound](const KeyChord& chord) {
            return bound && chord.key().kind() == commands::KeyKind::tab;
        });
        view.showText(loaded("text\n"), "/t/a.txt", false);
        view.textView().setFocus();
        QTest::keyClick(&view.textView(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(host.chords.size(), bound ? 1u : 0u);
        EXPECT_EQ(shortcutFired, bound ? 0 : 1);
        EXPECT_EQ(QApplication::focusWidget(), &view.textView());
    }
}

TEST(PreviewViewShell, ZoomChordsAndZoomSteps) {
    using commands::Modifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        std::optional<int> step;
    };
    const Case cases[] = {
        {Qt::Key_Plus, Qt::ControlModifier, "+", 1},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+", 1},
        {Qt::Key_Minus, Qt::ControlModifier, "-", -1},
        {Qt::Key_0, Qt::ControlModifier, "0", 0},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::AltModifier, "+", std::nullopt},
        {Qt::Key_0, Qt::ControlModifier | Qt::ShiftModifier, "0", std::nullopt},
        {Qt::Key_Plus, Qt::NoModifier, "+", std::nullopt},
        {Qt::Key_Minus, Qt::ShiftModifier | Qt::ControlModifier, "-", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto chord = chordOf(c.key, c.mods, c.text);
        ASSERT_TRUE(chord);
        EXPECT_EQ(PreviewView::zoomStep(*chord), c.step) << chord->text();
    }

    PreviewView view;
    view.switchBody(Body::quickLook, {});
    for (int i = 0; i < 9; ++i) view.zoom(1);
    EXPECT_EQ(view.quickLookZoomStep(), 8);
    view.zoom(-3);
    EXPECT_EQ(view.quickLookZoomStep(), 5);
    view.zoom(0);
    EXPECT_EQ(view.quickLookZoomStep(), 0);
    for (int i = 0; i < 12; ++i) view.zoom(-1);
    EXPECT_EQ(view.quickLookZoomStep(), -8);
    view.showText(loaded("x"), "/t/a.txt", false);
    view.zoom(1);
    EXPECT_EQ(view.quickLookZoomStep(), -8);  // only the Quick Look body zooms
}

TEST(PreviewViewShell, ZoomChordsAreTakenInTheQuickLookBodyOnly) {
    Host host;
    PreviewView& view = *host.view;
    host.declineChords();
    view.switchBody(Body::quickLook, {});
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Plus, Qt::ControlModifier);
    ASSERT_EQ(host.chords.size(), 1u);
    QTest::keyClick(&view, Qt::Key_A);  // an ordinary key goes to the handler as well
    EXPECT_EQ(host.chords.size(), 2u);
    QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_Plus, Qt::ControlModifier, QStringLiteral("+"));
    EXPECT_TRUE(view.keyEquivalent(press));
    view.switchBody(Body::hex, {});
    view.setFocus();
    EXPECT_FALSE(view.keyEquivalent(press));
}

TEST(PreviewViewShell, ScrollingTheTextByLinesAndPages) {
    Host host({520, 360});
    PreviewView& view = *host.view;
    view.showText(loaded(numberedLines(300)), "/t/a.txt", false);
    QApplication::processEvents();
    QScrollBar* v = view.textView().verticalScrollBar();
    const int rows = (view.textView().viewport()->height() - 4) / view.textView().fontMetrics().height();
    ASSERT_GT(rows, 5);
    const int maxTop = 301 - rows;  // 300 lines and the empty one after the last line feed

    const auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const auto chord = chordOf(key, mods, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        return chord && view.scroll(*chord);
    };
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(v->value(), 0);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(v->value(), 1);
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_EQ(v->value(), 1 + rows - 1);
    EXPECT_TRUE(press(Qt::Key_Space, Qt::ShiftModifier));
    EXPECT_EQ(v->value(), 1);
    EXPECT_TRUE(press(Qt::Key_End));
    EXPECT_EQ(v->value(), maxTop);
    EXPECT_TRUE(press(Qt::Key_PageDown));
    EXPECT_EQ(v->value(), maxTop);
    EXPECT_TRUE(press(Qt::Key_Home));
    EXPECT_EQ(v->value(), 0);
    EXPECT_FALSE(press(Qt::Key_Return));
    EXPECT_FALSE(press(Qt::Key_Space, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_FALSE(press(Qt::Key_Tab));

    view.showText(loaded("kurz\n"), "/t/b.txt", false);
    for (int key : {Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Space}) {
        EXPECT_TRUE(press(key));
        EXPECT_EQ(v->value(), 0);
    }
    view.showState(PreviewStateModel::loading());
    EXPECT_FALSE(press(Qt::Key_Down));  // the card does not scroll
}

TEST(PreviewViewShell, EscapeInTheFindBarHidesItAndTheTextTakesTheFocus) {
    Host host;
    PreviewView& view = *host.view;
    host.declineChords();
    view.showText(loaded("alpha\nbeta\nalpha\n"), "/t/a.txt", false);
    EXPECT_FALSE(view.hideFind());
    view.textView().setFocus();
    view.showFind();
    EXPECT_EQ(view.findRequestCountForTesting, 1);
    ASSERT_TRUE(view.isFindShown());
    EXPECT_EQ(QApplication::focusWidget(), view.findBar().searchField());
    QTest::keyClicks(view.findBar().searchField(), QStringLiteral("alpha"));
    EXPECT_EQ(view.textView().anchor(), 0);
    QTest::keyClick(view.findBar().searchField(), Qt::Key_Return);
    EXPECT_EQ(view.textView().anchor(), 11);
    QTest::keyClick(view.findBar().searchField(), Qt::Key_Escape);
    EXPECT_FALSE(view.isFindShown());
    EXPECT_EQ(QApplication::focusWidget(), &view.textView());
    // Ctrl+F declined by the pane opens the preview's own bar, not the editor's.
    QTest::keyClick(&view.textView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(view.isFindShown());
    EXPECT_FALSE(view.textView().findBar()->isVisible());
}

// The preview's bar finds by case and by word and counts the matches of the text shown.
TEST(PreviewViewShell, TheFindBarMatchesCaseAndWordsAndCountsTheMatches) {
    Host host;
    PreviewView& view = *host.view;
    host.declineChords();
    view.showText(loaded("Zeile zeile ZEILE Zeilen\n"), "/t/a.txt", false);
    view.textView().setFocus();
    view.showFind();
    PreviewFindBar& bar = view.findBar();
    auto* count = bar.findChild<QLabel*>(QStringLiteral("zorv.preview.find.count"));
    auto* matchCase = bar.findChild<QCheckBox*>(QStringLiteral("zorv.preview.find.matchCase"));
    auto* mode = bar.findChild<QComboBox*>(QStringLiteral("zorv.preview.find.mode"));
    ASSERT_TRUE(count && matchCase && mode);
    EXPECT_TRUE(count->text().isEmpty());
    QTest::keyClicks(bar.searchField(), QStringLiteral("zeile"));
    EXPECT_EQ(count->text(), QStringLiteral("4 Treffer"));
    EXPECT_EQ(view.textView().anchor(), 0);
    matchCase->setChecked(true);
    EXPECT_EQ(count->text(), QStringLiteral("1 Treffer"));
    QTest::keyClick(bar.searchField(), Qt::Key_Return);
    EXPECT_EQ(view.textView().anchor(), 6);
    EXPECT_EQ(view.textView().caret(), 11);
    matchCase->setChecked(false);
    mode->setCurrentIndex(mode->findText(QStringLiteral("Ganzes Wort")));
    EXPECT_EQ(count->text(), QStringLiteral("3 Treffer"));
    QTest::keyClick(bar.searchField(), Qt::Key_Return);
    EXPECT_EQ(view.textView().anchor(), 12);
    QTest::keyClick(bar.searchField(), Qt::Key_Return);
    EXPECT_EQ(view.textView().anchor(), 0);  // round to the first; "Zeilen" is no whole word
    QTest::keyClicks(bar.searchField(), QStringLiteral("x"));
    EXPECT_EQ(count->text(), QStringLiteral("Kein Treffer"));
}

// ---- Text body --------------------------------------------------------------------------------

TEST(PreviewViewText, TheSameFileKeepsItsPlaceAnotherStartsAtTheTop) {
    Host host;
    PreviewView& view = *host.view;
    int willShow = 0, didShow = 0;
    view.onTextWillShow = [&] { ++willShow; };
    view.onTextDidShow = [&] {
        ++didShow;
        EXPECT_EQ(view.body(), Body::text);
    };
    view.showText(loaded(numberedLines(400)), "/t/a.txt", false);
    QApplication::processEvents();
    view.restoreTextScroll({0, 120});
    EXPECT_EQ(view.textScrollOrigin().y(), 120);
    view.showState(PreviewStateModel::loading());
    view.showText(loaded(numberedLines(400)), "/t/a.txt", false);
    EXPECT_EQ(view.textScrollOrigin().y(), 120);
    // Shorter now: clamped to the end.
    view.showText(loaded(numberedLines(100)), "/t/a.txt", false);
    const int rows = (view.textView().viewport()->height() - 4) / view.textView().fontMetrics().height();
    EXPECT_EQ(view.textScrollOrigin().y(), 101 - rows);
    view.showText(loaded(numberedLines(400)), "/t/b.txt", false);
    EXPECT_EQ(view.textScrollOrigin().y(), 0);
    EXPECT_EQ(willShow, 4);
    EXPECT_EQ(didShow, 4);
}

TEST(PreviewViewText, OnlyAnAllowedTextKeepsAHighlightRequest) {
    PreviewView view;
    view.showText(loaded("int main() {}\n"), "/t/src/main.cpp", true);
    ASSERT_TRUE(view.highlightRequest());
    EXPECT_EQ(view.highlightRequest()->fileName(), "main.cpp");
    EXPECT_EQ(view.highlightRequest()->text(), "int main() {}\n");
    view.showText(loaded("int main() {}\n"), "/t/src/main.cpp", false);
    EXPECT_FALSE(view.highlightRequest());
    view.showText(loaded("x\n"), "/t/src/main.cpp", true);
    view.showState(PreviewStateModel::loading());  // a switch forgets it
    EXPECT_FALSE(view.highlightRequest());
}

TEST(PreviewTextView, LineQuestionsCountLineFeedsOnly) {
    PreviewTextView view;
    using Range = std::pair<std::int64_t, std::int64_t>;
    view.setText("");
    EXPECT_EQ(view.paragraphLine(0), 0);
    EXPECT_EQ(view.paragraphLine(5), 0);
    EXPECT_EQ(view.paragraphRange(0), Range(0, 0));

    view.setText("ab\ncd\n");
    EXPECT_EQ(view.paragraphLine(-3), 0);
    EXPECT_EQ(view.paragraphLine(2), 0);
    EXPECT_EQ(view.paragraphLine(3), 1);
    EXPECT_EQ(view.paragraphLine(99), 2);  // beyond the end: the number of line feeds
    EXPECT_EQ(view.paragraphRange(0), Range(0, 3));
    EXPECT_EQ(view.paragraphRange(1), Range(3, 3));
    EXPECT_EQ(view.paragraphRange(2), Range(6, 0));  // the empty line after the last line feed
    EXPECT_EQ(view.paragraphRange(7), Range(6, 0));
    EXPECT_EQ(view.newlines(0, 6), 2);
    EXPECT_EQ(view.newlines(2, 1), 1);
    EXPECT_EQ(view.newlines(3, 0), 0);

    view.setText("a\rb\rc");  // carriage returns alone: one line
    EXPECT_EQ(view.paragraphLine(4), 0);
    EXPECT_EQ(view.paragraphRange(0), Range(0, 5));
    EXPECT_EQ(view.lineIndex().lineCount(), 1);

    view.setText("a\r\nb\r\n");  // CR LF ends one line
    EXPECT_EQ(view.paragraphLine(1), 0);
    EXPECT_EQ(view.paragraphLine(3), 1);
    EXPECT_EQ(view.paragraphRange(0), Range(0, 3));
    EXPECT_EQ(view.paragraphRange(1), Range(3, 3));

    // A long text replaced by a short one answers for the short one.
    view.setText(numberedLines(5000));
    EXPECT_EQ(view.paragraphLine(1'000'000), 5000);
    view.setText("x\ny");
    EXPECT_EQ(view.paragraphLine(1'000'000), 1);
}

TEST(PreviewTextView, ScreenReadersGetLinesFromTheIndexAboveTheThreshold) {
    for (const std::int64_t length : {PreviewTextView::accessibilityThreshold, PreviewTextView::accessibilityThreshold + 1}) {
        SCOPED_TRACE(length);
        QWidget window;
        auto* view = new PreviewTextView(&window);
        window.resize(300, 200);
        window.show();
        // Lines of 64 units, the last one filled up to the length.
        std::string text;
        while (static_cast<std::int64_t>(text.size()) + 64 <= length) text += std::string(63, 'x') + "\n";
        text += std::string(static_cast<std::size_t>(length) - text.size(), 'y');
        view->setText(text);
        ASSERT_EQ(view->length(), length);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(accessible, nullptr);
        QAccessibleTextInterface* textInterface = accessible->textInterface();
        ASSERT_NE(textInterface, nullptr);
        int start = -1, end = -1;
        const QString line = textInterface->textAtOffset(64 * 5 + 10, QAccessible::LineBoundary, &start, &end);
        EXPECT_EQ(start, 64 * 5);
        EXPECT_EQ(end, 64 * 6);
        EXPECT_EQ(line.size(), 64);
        if (length > PreviewTextView::accessibilityThreshold) {
            EXPECT_EQ(accessible->childCount(), 0);
        } else {
            EXPECT_GT(accessible->childCount(), 0);
        }
    }
}

TEST(PreviewViewText, LinesOf64KiBShowWrappedAndUnwrapped) {
    Host host({420, 300});
    PreviewView& view = *host.view;
    std::string text = "kurz\n";
    for (int i = 0; i < 3; ++i) text += std::string(65536, static_cast<char>('a' + i)) + "\n";
    text += "Ende\n";
    for (const bool wraps : {true, false, true}) {
        SCOPED_TRACE(wraps);
        view.setWrapsLines(wraps);
        EXPECT_EQ(view.textView().wraps(), wraps);
        view.showText(loaded(text), "/t/long.txt", false);
        const QImage picture = view.grab().toImage();
        EXPECT_FALSE(picture.isNull());
        const auto end = chordOf(Qt::Key_End);
        EXPECT_TRUE(view.scroll(*end));
        EXPECT_EQ(view.textView().lineIndex().lineCount(), 6);
        view.grab();
    }
}

// ---- Text growth ------------------------------------------------------------------------------

struct Growth {
    PreviewView view;
    ManualSlices slices;
    int finished = 0;
    std::vector<QString> afterEachSlice;

    Growth() { slices.install(view); }
    void showHead(const std::string& full, std::size_t head, const std::string& url = "/t/big.txt") {
        view.showText(loaded(full.substr(0, head)), url, false);
    }
    void grow(const std::string& full, std::int64_t after, const std::string& url = "/t/big.txt") {
        view.appendTextInSlices(full, after, url,
                                highlighting::HighlightRequest(full, static_cast<std::int64_t>(full.size()), "big.txt"),
                                [this] { ++finished; });
    }
    void runAll() {
        while (slices.runOne()) afterEachSlice.push_back(view.textView().string());
    }
};

TEST(PreviewViewGrowth, SlicesEndAfterLineFeedsAndTheCompletionRunsOnceAtTheEnd) {
    std::string full;
    while (full.size() < 1'200'000) full += std::string(99, 'a' + static_cast<char>(full.size() / 100 % 26)) + "\n";
    Growth g;
    g.showHead(full, 100'000);
    g.grow(full, 100'000);
    EXPECT_EQ(g.view.textSliceCountForTesting, 0);  // never inside the call
    EXPECT_EQ(g.slices.jobs.size(), 1u);
    EXPECT_TRUE(g.view.isGrowingText());
    g.runAll();
    EXPECT_EQ(g.finished, 1);
    EXPECT_FALSE(g.view.isGrowingText());
    EXPECT_EQ(g.view.textView().string().toStdString(), full);
    EXPECT_EQ(g.view.textSliceCountForTesting, 3);
    EXPECT_LE(g.view.maxTextSliceUnitsForTesting, 524288);
    qsizetype previous = 100'000;
    for (const QString& text : g.afterEachSlice) {
        EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
        EXPECT_LE(text.size() - previous, 524288);
        previous = text.size();
    }
    ASSERT_TRUE(g.view.highlightRequest());
    EXPECT_EQ(g.view.highlightRequest()->text().size(), full.size());
    EXPECT_EQ(g.view.textView().lineIndex().lineCount(), 12001);
}

TEST(PreviewViewGrowth, WithoutLineFeedsSlicesAreWholeWindowsThatNeverSplitACharacter) {
    // "€" is three bytes, "ä" two: windows of 524,288 bytes end inside them now and then.
    std::string full;
    while (full.size() < 1'700'000) full += "x€äy";
    Growth g;
    g.showHead(full, 0);
    g.grow(full, 0);
    std::vector<std::int64_t> sliceBytes;
    std::size_t before = 0;
    while (g.slices.runOne()) {
        const std::size_t now = g.view.textView().string().toUtf8().size();
        sliceBytes.push_back(static_cast<std::int64_t>(now - before));
        before = now;
    }
    ASSERT_EQ(sliceBytes.size(), 4u);
    for (std::size_t i = 0; i + 1 < sliceBytes.size(); ++i) {
        EXPECT_LE(sliceBytes[i], 524288);
        EXPECT_GE(sliceBytes[i], 524288 - 3);
    }
    EXPECT_EQ(g.view.textView().string().toStdString(), full);
    EXPECT_EQ(g.finished, 1);
}

TEST(PreviewViewGrowth, AWindowWhoseOnlyLineFeedComesFirstIsThatLineFeed) {
    Growth g;
    g.view.textSliceBytes = 8;
    const std::string full = "head\nabcdefghijklmn";
    g.showHead(full, 4);
    g.grow(full, 4);
    ASSERT_TRUE(g.slices.runOne());
    EXPECT_EQ(g.view.textView().string(), QStringLiteral("head\n"));
    ASSERT_TRUE(g.slices.runOne());
    EXPECT_EQ(g.view.textView().string(), QStringLiteral("head\nabcdefgh"));
    g.runAll();
    EXPECT_EQ(g.view.textView().string().toStdString(), full);
    EXPECT_EQ(g.finished, 1);
}

TEST(PreviewViewGrowth, OffsetsAtOrBeyondTheEnd) {
    Growth g;
    const std::string full = "alles schon da\n";
    g.showHead(full, full.size());
    g.grow(full, static_cast<std::int64_t>(full.size()));
    EXPECT_EQ(g.finished, 1);  // within the call
    EXPECT_TRUE(g.slices.jobs.empty());
    EXPECT_TRUE(g.view.highlightRequest());

    for (const std::int64_t offset : {std::int64_t{-1}, static_cast<std::int64_t>(full.size()) + 1}) {
        Growth h;
        const std::string longer = numberedLines(50);
        h.showHead(longer, 10);
        h.grow(longer, 10);  // under way
        h.grow(longer.substr(0, 20), offset == -1 ? -1 : 21);
        EXPECT_FALSE(h.view.isGrowingText());
        h.runAll();
        EXPECT_EQ(h.view.textView().string().toStdString(), longer.substr(0, 10));
        EXPECT_EQ(h.finished, 0);
    }
    // Another file or another body: nothing starts.
    Growth other;
    other.showHead(full, 3);
    other.grow(full, 3, "/t/other.txt");
    other.view.showState(PreviewStateModel::loading());
    other.grow(full, 3);
    EXPECT_TRUE(other.slices.jobs.empty());
    EXPECT_EQ(other.finished, 0);
}

TEST(PreviewViewGrowth, ASwitchOrANewGrowthEndsTheOldOneForGood) {
    const std::string full = numberedLines(200'000);  // about 2.2 MB
    {
        Growth g;
        g.showHead(full, 1000);
        g.grow(full, 1000);
        ASSERT_TRUE(g.slices.runOne());
        const QString shown = g.view.textView().string();
        g.view.switchBody(Body::hex, {});
        g.runAll();
        EXPECT_EQ(g.view.textView().string(), shown);
        EXPECT_EQ(g.finished, 0);
        EXPECT_FALSE(g.view.highlightRequest());
        // Back to the same text: the old growth stays ended.
        g.view.showText(loaded(full.substr(0, 1000)), "/t/big.txt", false);
        g.runAll();
        EXPECT_EQ(g.finished, 0);
    }
    {
        Growth g;
        g.showHead(full, 1000);
        g.grow(full, 1000);
        ASSERT_TRUE(g.slices.runOne());
        const std::int64_t firstSlices = g.view.textSliceCountForTesting;
        const std::size_t shown = static_cast<std::size_t>(g.view.textView().string().toUtf8().size());
        // The second growth starts where it says, after what is shown now.
        int secondFinished = 0;
        g.view.appendTextInSlices(full, static_cast<std::int64_t>(shown), "/t/big.txt", std::nullopt,
                                  [&] { ++secondFinished; });
        g.runAll();
        EXPECT_EQ(g.finished, 0);
        EXPECT_EQ(secondFinished, 1);
        EXPECT_GT(g.view.textSliceCountForTesting, firstSlices);
        EXPECT_EQ(g.view.textView().string().toStdString(), full);
        EXPECT_FALSE(g.view.highlightRequest());  // the second one had none
    }
    {
        // The view goes away with a slice scheduled: the slice does nothing.
        ManualSlices slices;
        auto view = std::make_unique<PreviewView>();
        slices.install(*view);
        view->showText(loaded(full.substr(0, 10)), "/t/big.txt", false);
        view->appendTextInSlices(full, 10, "/t/big.txt", std::nullopt, [] { FAIL(); });
        view.reset();
        EXPECT_EQ(slices.drain(), 1);
    }
}

TEST(PreviewViewGrowth, TheAppendedTextContinuesInTheHeadsLook) {
    Growth g;
    const std::string full = "erste Zeile\nzweite Zeile\n";
    g.showHead(full, 12);
    const QFont font = g.view.textView().font();
    g.grow(full, 12);
    g.runAll();
    EXPECT_EQ(g.view.textView().font(), font);
    EXPECT_TRUE(font.fixedPitch() || QFontInfo(font).fixedPitch());
    EXPECT_TRUE(g.view.textView().foregroundRuns().empty());
    EXPECT_EQ(g.view.textView().lineIndex().lineCount(), 3);
}

// ---- Pictures ---------------------------------------------------------------------------------

TEST(PreviewViewPictures, Screenshots) {
    const commands::RowFormatter formatter("de_DE", "Europe/Berlin", commands::SizeColumnStyle::units);
    const auto snap = [](Host& host, const QString& name) {
        QApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(*host.view, name));
    };
    {
        Host host;
        host.view->clear();
        snap(host, QStringLiteral("Preview-empty"));
        host.view->showState(PreviewStateModel::loading());
        snap(host, QStringLiteral("Preview-loading"));
        preview::FolderInfo info{"Projekte 2026", 1482, false,
                                 std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000)),
                                 std::string("Daten")};
        host.view->showState(PreviewStateModel::make(preview::PreviewPlan{info}, formatter));
        snap(host, QStringLiteral("Preview-folder"));
        host.view->showState(PreviewStateModel::make(
            preview::PreviewPlan::none({preview::NoPreviewReason::Unreadable{EACCES}}), formatter));
        snap(host, QStringLiteral("Preview-unreadable"));
        host.view->showState(PreviewStateModel::make(
            preview::PreviewPlan::none({preview::NoPreviewReason::Unreadable{ETIMEDOUT}}), formatter));
        snap(host, QStringLiteral("Preview-unresponsive"));
    }
    std::string sample = "// Vorschau einer Textdatei\r\nint main() {\r\n    return 0;\r\n}\r\n\r\n";
    sample += "Umlaute: äöü ß — עברית ימין לשמאל\n";
    sample += std::string(300, 'w') + "\n";
    sample += numberedLines(30);
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        Host host;
        host.view->showText(loaded(sample), "/t/beispiel.txt", false);
        snap(host, dark ? QStringLiteral("Preview-text-dark") : QStringLiteral("Preview-text-light"));
    }
    setDesktopPrefersDark(std::nullopt);
    {
        Host host;
        host.view->showText(loaded(sample), "/t/beispiel.txt", false);
        host.view->textView().setFocus();
        host.view->showFind();
        QTest::keyClicks(host.view->findBar().searchField(), QStringLiteral("Zeile"));
        snap(host, QStringLiteral("Preview-find"));
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
