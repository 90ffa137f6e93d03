#include "Commands/GermanFormat.h"
#include "PaneUI/Editor/Compare/CompareTextView.h"
#include "PaneUI/Editor/Compare/EditorCompareView.h"
#include "PaneUI/Editor/Compare/EditorConflictCompare.h"

#include "Commands/CommandID.h"
#include "Commands/Editor/EditorPrompting.h"
#include "Commands/Keymap/Keymap.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Paths/FileItem.h"
#include "PaneUI/Compare/CompareChoiceTexts.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::CommandID;
using commands::CompareSide;
using commands::ConflictDecision;

// A shown, active window holding one compare view, with what its callbacks received.
struct CompareViewHost {
    QWidget window;
    EditorCompareView* view;
    std::vector<std::string> choices;
    std::vector<ConflictDecision> decisions;
    std::vector<std::pair<CompareSide, std::string>> merges;

    explicit CompareViewHost(QSize size = {760, 420}) {
        testing::fillWithChromeBackground(window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new EditorCompareView(&window);
        layout->addWidget(view);
        view->onChoice = [this](const std::string& id) { choices.push_back(id); };
        view->onDecision = [this](ConflictDecision d) { decisions.push_back(std::move(d)); };
        view->onMerge = [this](CompareSide side, const std::string& text) { merges.emplace_back(side, text); };
        window.resize(size);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QCoreApplication::processEvents();
    }
    QString label(const char* name) const { return view->findChild<ElidingLabel*>(QString::fromLatin1(name))->text(); }
    QPushButton* button(const char* name) const { return view->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QToolButton* stepButton(const char* name) const {
        return view->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    CompareTextView* text(bool left) const {
        return view->findChild<CompareTextView*>(left ? QStringLiteral("editor.compare.left")
                                                      : QStringLiteral("editor.compare.right"));
    }
    // The decision bar's buttons, in order.
    std::vector<QPushButton*> bar() const {
        std::vector<QPushButton*> out;
        for (QPushButton* b : view->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!b->objectName().startsWith(QStringLiteral("zorv.compare.merge"))) out.push_back(b);
        }
        std::sort(out.begin(), out.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        return out;
    }
    // Sends a key the way the application delivers it: first as a shortcut override, then as a
    // press when no shortcut took it. True when the view claimed it.
    bool key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent override_(QEvent::ShortcutOverride, k, modifiers, text);
        override_.ignore();
        QApplication::sendEvent(view, &override_);
        QKeyEvent press(QEvent::KeyPress, k, modifiers, text);
        QApplication::sendEvent(view, &press);
        return override_.isAccepted();
    }
};

CompareButton compareButton(std::string id, CompareButton::Role role, bool enabled = true) {
    return {id, "Knopf " + id, "test." + id, "Tipp " + id, role, enabled};
}

// Buttons of every role, a default, and a merge setup.
CompareViewConfig compareTestConfig(std::string defaultButton = "over") {
    CompareViewConfig c;
    c.leftTitle = "Links";
    c.rightTitle = "Rechts";
    c.leftDetail = "eins";
    c.rightDetail = "zwei";
    c.summary = "Zwei Fassungen.";
    c.buttons = {compareButton("plain", CompareButton::Role::plain()),
                 compareButton("merge", CompareButton::Role::mergeBegin()),
                 compareButton("cancel", CompareButton::Role::cancel()),
                 compareButton("over", CompareButton::Role::overwriting())};
    c.defaultButton = std::move(defaultButton);
    CompareMergeSetup setup;
    setup.defaultSide = CompareSide::left;
    setup.summary = "Wählen.";
    setup.buttons = {compareButton("cancel", CompareButton::Role::cancel()),
                     compareButton("mergeApply", CompareButton::Role::mergeApply(CompareSide::left))};
    setup.defaultButton = "mergeApply";
    c.merge = setup;
    return c;
}

// Three differences: a change, a change and an addition at the end.
const std::string compareLeft = "a\nb\nc\nd\ne\n";
const std::string compareRight = "a\nB\nc\nD\ne\nf\n";

// A text of `lines` lines of which every 10th differs between `variant`s.
std::string compareLines(int lines, int variant, std::size_t width = 20) {
    std::string s;
    for (int i = 0; i < lines; ++i) {
        std::string line = "line " + std::to_string(i);
        if (i % 10 == 5) line += " v" + std::to_string(variant);
        line.resize(width, '.');
        s += line + '\n';
    }
    return s;
}

QColor compareCurrent() { return ZorvikTheme::compareCurrentFill(ZorvikTheme::accent()); }

TEST(EditorCompareView, countsAndStepsThroughDifferences) {
    CompareViewHost host;
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    EXPECT_EQ(host.label("editor.compare.counter"), QStringLiteral("3 Unterschiede"));
    EXPECT_EQ(host.label("editor.compare.summary"), QStringLiteral("Zwei Fassungen."));
    EXPECT_EQ(host.label("editor.compare.leftTitle"), QStringLiteral("Links"));
    EXPECT_EQ(host.label("editor.compare.rightDetail"), QStringLiteral("zwei"));
    EXPECT_EQ(host.text(true)->string(), QStringLiteral("a\nb\nc\nd\ne\n\n"));
    EXPECT_EQ(host.text(false)->string(), QStringLiteral("a\nB\nc\nD\ne\nf\n"));
    EXPECT_EQ(host.view->currentDifference(), 0u);
    // The previous one of the first is the last; the next one of the last the first.
    QTest::mouseClick(host.stepButton("editor.compare.previous"), Qt::LeftButton);
    EXPECT_EQ(host.view->currentDifference(), 2u);
    QTest::mouseClick(host.stepButton("editor.compare.next"), Qt::LeftButton);
    EXPECT_EQ(host.view->currentDifference(), 0u);
    QTest::mouseClick(host.stepButton("editor.compare.next"), Qt::LeftButton);
    EXPECT_EQ(host.view->currentDifference(), 1u);

    host.view->show(compareTestConfig(), "x\n", std::string("y\n"));
    host.view->step(1);
    EXPECT_EQ(host.view->currentDifference(), 0u);
    host.view->step(-1);
    EXPECT_EQ(host.view->currentDifference(), 0u);

    for (const auto& [right, counter, rightText] :
         {std::tuple{std::optional<std::string>(compareLeft), QStringLiteral("Keine Unterschiede"),
                     QString::fromStdString(compareLeft)},
          std::tuple{std::optional<std::string>(), QString(), QString()},
          std::tuple{std::optional<std::string>(""), QStringLiteral("1 Unterschied"), QStringLiteral("\n\n\n\n\n")}}) {
        host.view->show(compareTestConfig(), compareLeft, right);
        EXPECT_EQ(host.label("editor.compare.counter"), counter);
        EXPECT_EQ(host.text(true)->string(), QString::fromStdString(compareLeft));
        EXPECT_EQ(host.text(false)->string(), rightText);
        const bool any = host.view->differenceCount() > 0;
        EXPECT_EQ(host.stepButton("editor.compare.previous")->isEnabled(), any);
        EXPECT_EQ(host.stepButton("editor.compare.next")->isEnabled(), any);
        EXPECT_EQ(host.view->currentDifference().has_value(), any);
        if (!any) {
            EXPECT_TRUE(host.text(true)->backgroundRanges().empty());
        }
    }
}

TEST(EditorCompareView, coloursCurrentOtherAndLosingDifferences) {
    CompareViewHost host;
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    auto fills = [&](bool left) {
        std::vector<QColor> out;
        const auto& ranges = host.text(left)->backgroundRanges();
        for (std::size_t i = 0; i < ranges.size(); i += 2) out.push_back(ranges[i].color);
        return out;
    };
    const QColor tint = ZorvikTheme::accentTint(), none(Qt::transparent);
    EXPECT_EQ(fills(true), (std::vector<QColor>{compareCurrent(), tint, tint}));
    EXPECT_EQ(fills(false), (std::vector<QColor>{compareCurrent(), tint, tint}));
    // The addition at the end: a filler band on the left.
    const auto& left = host.text(true)->backgroundRanges();
    ASSERT_EQ(left.size(), 6u);
    EXPECT_EQ(left[5].length, 1);
    EXPECT_EQ(left[5].color, ZorvikTheme::headerBackground());
    host.view->step(1);
    EXPECT_EQ(fills(true), (std::vector<QColor>{tint, compareCurrent(), tint}));
    EXPECT_FALSE(host.text(true)->frameView()->isVisible());
    EXPECT_FALSE(host.text(true)->currentFrameRange().has_value());

    // Merge mode: the left side wins by default, so the right side loses every difference.
    host.view->decide("merge");
    ASSERT_TRUE(host.view->isMerging());
    EXPECT_EQ(fills(true), (std::vector<QColor>{tint, compareCurrent(), tint}));
    EXPECT_EQ(fills(false), (std::vector<QColor>{none, tint, none}));
    QTest::mouseClick(host.button("zorv.compare.merge.takeRight"), Qt::LeftButton);
    EXPECT_EQ(fills(true), (std::vector<QColor>{tint, tint, tint}));
    EXPECT_EQ(fills(false), (std::vector<QColor>{none, compareCurrent(), none}));
    host.view->step(1);
    // Stepping away leaves exactly what a full recolouring gives.
    EXPECT_EQ(fills(true), (std::vector<QColor>{tint, none, compareCurrent()}));
    EXPECT_EQ(fills(false), (std::vector<QColor>{none, tint, tint}));
}

TEST(EditorCompareView, framesTheCurrentDifferenceOnlyWhileMerging) {
    CompareViewHost host;
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    CompareTextView* left = host.text(true);
    EXPECT_FALSE(left->frameView()->isVisible());
    host.view->decide("merge");
    QCoreApplication::processEvents();
    ASSERT_TRUE(left->frameView()->isVisible());
    // The first difference is row 1 (one line) on both sides.
    const QRect row = *left->lineRect(2);
    EXPECT_EQ(left->frameView()->geometry().top(), row.top());
    EXPECT_EQ(left->frameView()->geometry().height(), row.height());
    EXPECT_EQ(left->frameView()->width(), left->viewport()->width());
    EXPECT_TRUE(left->frameView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The last: an addition on the right, a filler band on the left.
    host.view->step(-1);
    EXPECT_EQ(left->currentFrameRange(), (CompareRange{10, 1}));
    EXPECT_EQ(host.text(false)->currentFrameRange(), (CompareRange{10, 2}));
    // Narrowing re-places the frame at once.
    host.window.resize(420, 420);
    QCoreApplication::processEvents();
    EXPECT_EQ(left->frameView()->width(), left->viewport()->width());
    // A new comparison hides it.
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    EXPECT_FALSE(left->frameView()->isVisible());
}

TEST(EditorCompareView, frameLineLiesInsideItsBounds) {
    const bool contrast = increaseContrast();
    CompareViewHost host;
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    host.view->decide("merge");
    CompareFrameView* frame = host.text(true)->frameView();
    ASSERT_TRUE(frame->isVisible());
    for (const bool more : {false, true}) {
        overrideIncreaseContrast(more);
        const QColor edge = ZorvikTheme::color(ThemeRole::accentEdge);
        const int width = more ? 3 : 2;
        EXPECT_EQ(CompareFrameView::lineWidth(), width);
        const QImage image = frame->grab().toImage();
        const int middle = image.height() / 2;
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(image.pixelColor(x, middle).rgb(), edge.rgb()) << x;
            EXPECT_EQ(image.pixelColor(image.width() - 1 - x, middle).rgb(), edge.rgb()) << x;
        }
        EXPECT_NE(image.pixelColor(width, middle).rgb(), edge.rgb());
        EXPECT_EQ(image.pixelColor(image.width() / 2, 0).rgb(), edge.rgb());
    }
    overrideIncreaseContrast(contrast);
}

TEST(EditorCompareView, couplesVerticalScrollingOnly) {
    CompareViewHost host({760, 300});
    host.view->show(compareTestConfig(), compareLines(300, 1, 400), compareLines(300, 2, 400));
    QScrollBar* lv = host.text(true)->verticalScrollBar();
    QScrollBar* rv = host.text(false)->verticalScrollBar();
    ASSERT_GT(rv->maximum(), 100);
    rv->setValue(100);
    EXPECT_EQ(lv->value(), 100);
    lv->setValue(40);
    EXPECT_EQ(rv->value(), 40);
    QWheelEvent wheel(QPointF(20, 20), host.text(false)->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(host.text(false)->viewport(), &wheel);
    EXPECT_GT(rv->value(), 40);
    EXPECT_EQ(lv->value(), rv->value());
    QScrollBar* lh = host.text(true)->horizontalScrollBar();
    QScrollBar* rh = host.text(false)->horizontalScrollBar();
    // The painted lines are wider than the column.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lh->maximum() > 0; }, 10'000));
    lh->setValue(30);
    EXPECT_EQ(rh->value(), 0);
    // Stepping scrolls both to the difference.
    host.view->step(-1);
    EXPECT_GT(lv->value(), 250);
    EXPECT_EQ(rv->value(), lv->value());
    // The arrow keys scroll the left column, and the right one follows.
    lv->setValue(0);
    host.view->setFocus();
    for (int i = 0; i < 40; ++i) QTest::keyClick(host.view, Qt::Key_Down);
    EXPECT_GT(lv->value(), 0);
    EXPECT_EQ(rv->value(), lv->value());
}

TEST(EditorCompareView, decisionBarFollowsRolesAndState) {
    CompareViewHost host;
    CompareViewConfig config = compareTestConfig();
    config.buttons.push_back(compareButton("off", CompareButton::Role::plain(), false));
    host.view->show(config, compareLeft, compareRight);
    std::vector<QString> titles;
    for (QPushButton* b : host.bar()) titles.push_back(b->text());
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Knopf plain"), QStringLiteral("Knopf merge"),
                                            QStringLiteral("Knopf cancel  Eingabe"),
                                            QStringLiteral("Knopf over  Strg+Eingabe"), QStringLiteral("Knopf off")}));
    EXPECT_EQ(Tooltips::attachedText(host.button("test.over")), QStringLiteral("Tipp over"));
    EXPECT_EQ(host.button("test.over")->accessibleName(), QStringLiteral("Knopf over"));
    EXPECT_FALSE(host.button("test.off")->isEnabled());
    EXPECT_TRUE(host.button("test.merge")->isEnabled());
    // A cancel button named as default keeps the cancel hint only.
    host.view->show(compareTestConfig("cancel"), compareLeft, compareRight);
    EXPECT_EQ(host.button("test.cancel")->text(), QStringLiteral("Knopf cancel  Eingabe"));
    EXPECT_EQ(host.button("test.over")->text(), QStringLiteral("Knopf over"));
    // No difference: nothing to merge.
    host.view->show(compareTestConfig(), compareLeft, compareLeft);
    EXPECT_FALSE(host.button("test.merge")->isEnabled());
    // Without buttons the bar is empty.
    CompareViewConfig bare;
    host.view->show(bare, compareLeft, compareRight);
    EXPECT_TRUE(host.bar().empty());
    EXPECT_FALSE(host.view->cancelID().has_value());
    EXPECT_TRUE(host.key(Qt::Key_Escape));
    EXPECT_TRUE(host.choices.empty());
}

TEST(EditorCompareView, buildsLargeTextsInTheBackground) {
    CompareViewHost host;
    // 262,144 bytes together are compared at once, one more goes to a worker.
    std::string half(131'072, 'x');
    half.back() = '\n';
    host.view->show(compareTestConfig(), half, half);
    EXPECT_FALSE(host.view->isComputing());
    EXPECT_EQ(host.label("editor.compare.counter"), QStringLiteral("Keine Unterschiede"));
    host.view->show(compareTestConfig(), half, half + "y");
    EXPECT_TRUE(host.view->isComputing());
    EXPECT_EQ(host.label("editor.compare.counter"), QStringLiteral("Vergleiche …"));
    // Meanwhile overwriting, merging and stepping wait; plain and cancel buttons work.
    EXPECT_FALSE(host.button("test.over")->isEnabled());
    EXPECT_FALSE(host.button("test.merge")->isEnabled());
    EXPECT_TRUE(host.button("test.plain")->isEnabled());
    EXPECT_TRUE(host.button("test.cancel")->isEnabled());
    EXPECT_FALSE(host.stepButton("editor.compare.next")->isEnabled());
    host.view->decide("over");
    EXPECT_TRUE(host.choices.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.view->isComputing(); }, 60'000));
    EXPECT_EQ(host.label("editor.compare.counter"), QStringLiteral("1 Unterschied"));
    EXPECT_TRUE(host.button("test.over")->isEnabled());

    // A second show while the first builds: only the second result is shown.
    const std::string big1 = compareLines(40'000, 1), big2 = compareLines(40'000, 2);
    host.view->show(compareTestConfig(), big1, big2);
    ASSERT_TRUE(host.view->isComputing());
    host.view->show(compareTestConfig(), big1, big1 + "end\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !host.view->isComputing(); }, 60'000));
    EXPECT_EQ(host.view->differenceCount(), 1u);
    EXPECT_EQ(host.text(false)->length(), static_cast<std::int64_t>(big1.size() + 4));

    // A decision while building ends the comparison; the build's result never shows.
    host.view->show(compareTestConfig(), big1, big2);
    host.view->decide("cancel");
    EXPECT_EQ(host.choices.back(), "cancel");
    EXPECT_FALSE(host.view->isActive());
    filekitcore::ManualMainQueue queue;
    host.view->setMainQueue(queue);
    host.view->show(compareTestConfig(), big1, big2);
    host.view->decide("plain");
    // Whatever comes back late is dropped.
    if (queue.waitForWork(std::chrono::milliseconds(0))) queue.drain();
    host.view->show(compareTestConfig(), big1, big2);
    ASSERT_TRUE(queue.waitForWork(std::chrono::seconds(60)));
    while (host.view->isComputing() && queue.waitForWork(std::chrono::seconds(60))) queue.drain();
    EXPECT_EQ(host.view->differenceCount(), 4000u);
    EXPECT_EQ(host.text(true)->length(), static_cast<std::int64_t>(big1.size()));
}

TEST(EditorCompareView, decidesOncePerShowByClickAndKey) {
    CompareViewHost host;
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    QTest::mouseClick(host.button("test.plain"), Qt::LeftButton);
    QTest::mouseClick(host.button("test.plain"), Qt::LeftButton);
    EXPECT_FALSE(host.key(Qt::Key_Escape));
    EXPECT_EQ(host.choices, std::vector<std::string>{"plain"});
    EXPECT_TRUE(host.decisions.empty());
    EXPECT_FALSE(host.key(Qt::Key_Return));  // inactive: nothing is taken

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool consumed;
        std::vector<std::string> choices;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, true, {"cancel"}},
        {Qt::Key_Enter, Qt::KeypadModifier, true, {"cancel"}},
        {Qt::Key_Escape, Qt::NoModifier, true, {"cancel"}},
        {Qt::Key_Return, Qt::ControlModifier, true, {"over"}},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true, {"over"}},
        {Qt::Key_Return, Qt::ShiftModifier, false, {}},
        {Qt::Key_Return, Qt::AltModifier, false, {}},
        {Qt::Key_Escape, Qt::ShiftModifier, false, {}},
        {Qt::Key_A, Qt::NoModifier, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        host.choices.clear();
        host.view->show(compareTestConfig(), compareLeft, compareRight);
        EXPECT_EQ(host.key(c.key, c.modifiers, c.key == Qt::Key_A ? QStringLiteral("a") : QString()), c.consumed);
        EXPECT_EQ(host.choices, c.choices);
        EXPECT_EQ(host.view->isActive(), c.choices.empty());
    }
    // Keys reach the view also while a column has the focus.
    host.choices.clear();
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    host.text(false)->setFocus();
    QTest::keyClick(host.text(false), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(host.choices, std::vector<std::string>{"over"});
    // A disabled default button: Ctrl+Return is taken and does nothing.
    host.choices.clear();
    CompareViewConfig config = compareTestConfig();
    config.buttons.back().isEnabled = false;
    host.view->show(config, compareLeft, compareRight);
    EXPECT_TRUE(host.key(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_TRUE(host.choices.empty());
    EXPECT_TRUE(host.view->isActive());
}

TEST(EditorCompareView, mergesWithDefaultsAndExplicitChoices) {
    CompareViewHost host;
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    host.view->decide("merge");
    ASSERT_TRUE(host.view->isMerging());
    EXPECT_TRUE(host.view->isActive());
    EXPECT_EQ(QApplication::focusWidget(), host.view);
    EXPECT_TRUE(host.button("zorv.compare.merge.takeLeft")->isVisible());
    EXPECT_EQ(host.label("editor.compare.counter"), QStringLiteral("0 von 3 gewählt"));
    EXPECT_EQ(host.label("editor.compare.summary"), QStringLiteral("Wählen. Unterschied 1: links"));
    std::vector<QString> titles;
    for (QPushButton* b : host.bar()) titles.push_back(b->text());
    EXPECT_EQ(titles, (std::vector<QString>{QStringLiteral("Knopf cancel  Eingabe"),
                                            QStringLiteral("Knopf mergeApply  Strg+Eingabe")}));
    // Nothing chosen: every difference takes the default side.
    EXPECT_TRUE(host.key(Qt::Key_Return, Qt::ControlModifier));
    ASSERT_EQ(host.merges.size(), 1u);
    EXPECT_EQ(host.merges[0], std::pair(CompareSide::left, compareLeft));
    EXPECT_EQ(host.choices, std::vector<std::string>{"mergeApply"});
    ASSERT_EQ(host.decisions.size(), 1u);
    EXPECT_EQ(host.decisions[0], (ConflictDecision{ConflictDecision::Kind::merged, compareLeft}));
    EXPECT_FALSE(host.view->isActive());

    // Explicit choices by the key map's chords: "n" next, "r" the right version, "l" the left.
    commands::Keymap map;
    map.bindings.emplace(commands::KeyChord(commands::Key::character("n")), CommandID::nextDifference);
    map.bindings.emplace(commands::KeyChord(commands::Key::character("p")), CommandID::previousDifference);
    map.bindings.emplace(commands::KeyChord(commands::Key::character("r")), CommandID::setDirectionToLeft);
    map.bindings.emplace(commands::KeyChord(commands::Key::character("l")), CommandID::setDirectionToRight);
    host.view->chordCommand = [map](const commands::KeyChord& chord) { return map.command(chord); };
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    // Outside merge mode the chords do nothing.
    EXPECT_FALSE(host.key(Qt::Key_N, Qt::NoModifier, QStringLiteral("n")));
    EXPECT_EQ(host.view->currentDifference(), 0u);
    host.view->decide("merge");
    auto type = [&](char c) {
        EXPECT_TRUE(host.key(static_cast<Qt::Key>(Qt::Key_A + (c - 'a')), Qt::NoModifier, QString(QChar(c))));
    };
    type('r');
    type('r');
    EXPECT_EQ(host.label("editor.compare.counter"), QStringLiteral("1 von 3 gewählt"));
    EXPECT_EQ(host.label("editor.compare.summary"), QStringLiteral("Wählen. Unterschied 1: rechts"));
    type('n');
    type('n');
    type('r');
    type('p');
    type('l');
    EXPECT_EQ(host.label("editor.compare.counter"), QStringLiteral("3 von 3 gewählt"));
    EXPECT_EQ(host.label("editor.compare.summary"), QStringLiteral("Wählen. Unterschied 2: links"));
    QTest::mouseClick(host.button("test.mergeApply"), Qt::LeftButton);
    ASSERT_EQ(host.merges.size(), 2u);
    EXPECT_EQ(host.merges[1].second, "a\nB\nc\nd\ne\nf\n");
    EXPECT_EQ(host.decisions.back(), (ConflictDecision{ConflictDecision::Kind::merged, "a\nB\nc\nd\ne\nf\n"}));

    // A setup-less configuration cannot merge.
    CompareViewConfig plain = compareTestConfig();
    plain.merge.reset();
    host.view->show(plain, compareLeft, compareRight);
    host.view->decide("merge");
    EXPECT_FALSE(host.view->isMerging());
}

TEST(EditorCompareView, conflictConfiguration) {
    const commands::Keymap& keymap = commands::Keymap::builtInPreset();
    const filekitcore::FileTimestamp modified{1'700'000'000, 500'000'000};
    // Written as every date the user reads: "14.11.23 23:13".
    const std::string date = commands::GermanFormat::dateTime(std::chrono::system_clock::from_time_t(1'700'000'000) +
                                                              std::chrono::milliseconds(500));
    const std::string cancelTip = "Zurück in den Editor, nichts wird geschrieben (Eingabe oder Esc)";
    const std::string mergeTip = "Je Unterschied wählen, welche Fassung gilt; die Mischung landet ungesichert im Editor";
    const std::string refusal = "Geht nicht: Kodierung oder BOM der beiden Fassungen sind verschieden.";
    struct Row {
        std::string id, title, identifier, tip;
        CompareButton::Role role;
        bool enabled;
    };
    auto rows = [](const std::vector<CompareButton>& buttons) {
        std::vector<std::tuple<std::string, std::string, std::string, std::string, bool>> out;
        for (const CompareButton& b : buttons) out.emplace_back(b.id, b.title, b.identifier, b.tip, b.isEnabled);
        return out;
    };
    struct Case {
        const char* name;
        bool theirs;
        std::optional<filekitcore::FileTimestamp> modified;
        EditorLocationLabel location;
        std::optional<EditorMergeOffer> merge;
        std::string rightTitle, rightDetail, summary;
        std::vector<std::string> ids;
        bool takeTheirsEnabled;
        std::optional<std::pair<std::string, bool>> mergeButton;  // tooltip, enabled
    };
    const Case cases[] = {
        {"changed file", true, modified, EditorLocationLabel::local(), std::nullopt, "Auf der Platte", date,
         "Die Datei hat sich seit dem Öffnen geändert.", {"takeTheirs", "saveCopy", "cancel", "saveMine"}, true,
         std::nullopt},
        {"changed without a known time", true, std::nullopt, EditorLocationLabel::local(), std::nullopt,
         "Auf der Platte", "", "Die Datei hat sich seit dem Öffnen geändert.",
         {"takeTheirs", "saveCopy", "cancel", "saveMine"}, true, std::nullopt},
        {"file gone, merge offered", false, std::nullopt, EditorLocationLabel::local(), EditorMergeOffer::possible(),
         "Auf der Platte", "gibt es nicht mehr", "Die Datei gibt es nicht mehr.",
         {"takeTheirs", "saveCopy", "cancel", "saveMine"}, false, std::nullopt},
        {"server", true, modified, EditorLocationLabel::server("build-01.example"), std::nullopt,
         "Auf build-01.example", date, "Die Datei hat sich seit dem Öffnen geändert.",
         {"takeTheirs", "saveCopy", "cancel", "saveMine"}, true, std::nullopt},
        {"merge possible", true, modified, EditorLocationLabel::local(), EditorMergeOffer::possible(),
         "Auf der Platte", date, "Die Datei hat sich seit dem Öffnen geändert.",
         {"takeTheirs", "saveCopy", "merge", "cancel", "saveMine"}, true, std::pair(mergeTip, true)},
        {"merge refused", true, modified, EditorLocationLabel::local(), EditorMergeOffer::refused(refusal),
         "Auf der Platte", date, "Die Datei hat sich seit dem Öffnen geändert.",
         {"takeTheirs", "saveCopy", "merge", "cancel", "saveMine"}, true, std::pair(refusal, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompareViewConfig config =
            EditorConflictCompare::config("notes.txt", c.theirs, c.modified, c.location, c.merge, keymap);
        EXPECT_EQ(config.leftTitle, "Ihre Fassung");
        EXPECT_EQ(config.leftDetail, "ungesichert");
        EXPECT_EQ(config.rightTitle, c.rightTitle);
        EXPECT_EQ(config.rightDetail, c.rightDetail);
        EXPECT_EQ(config.summary, c.summary);
        EXPECT_EQ(config.defaultButton, "saveMine");
        EXPECT_EQ(config.accessibilityLabel, std::optional<std::string>("notes.txt"));
        std::vector<std::string> ids;
        for (const CompareButton& b : config.buttons) ids.push_back(b.id);
        EXPECT_EQ(ids, c.ids);
        const CompareButton* takeTheirs = config.button("takeTheirs");
        ASSERT_NE(takeTheirs, nullptr);
        EXPECT_EQ(takeTheirs->isEnabled, c.takeTheirsEnabled);
        const auto expectedFixed = std::vector<std::tuple<std::string, std::string, std::string, std::string, bool>>{
            {"takeTheirs", "Die andere übernehmen", "editor.compare.takeTheirs",
             "Ihre Änderungen verwerfen und die Datei von der Platte laden", c.takeTheirsEnabled},
            {"saveCopy", "Meine als Kopie sichern …", "editor.compare.saveCopy",
             "Ihre Fassung als neue Datei sichern; die Datei selbst bleibt unberührt", true}};
        const auto shown = rows(config.buttons);
        EXPECT_EQ(std::vector(shown.begin(), shown.begin() + 2), expectedFixed);
        EXPECT_EQ(shown[shown.size() - 2], std::tuple(std::string("cancel"), std::string("Abbrechen"),
                                                      std::string("editor.compare.cancel"), cancelTip, true));
        EXPECT_EQ(shown.back(),
                  std::tuple(std::string("saveMine"), std::string("Meine sichern"), std::string("editor.compare.saveMine"),
                             std::string("Ihre Fassung sichern; die andere wird überschrieben (Strg+Eingabe)"), true));
        EXPECT_EQ(config.button("takeTheirs")->role, CompareButton::Role::overwriting());
        EXPECT_EQ(config.button("saveCopy")->role, CompareButton::Role::plain());
        EXPECT_EQ(config.button("cancel")->role, CompareButton::Role::cancel());
        EXPECT_EQ(config.button("saveMine")->role, CompareButton::Role::overwriting());
        if (c.mergeButton) {
            const CompareButton* merge = config.button("merge");
            ASSERT_NE(merge, nullptr);
            EXPECT_EQ(merge->title, "Zusammenführen…");
            EXPECT_EQ(merge->identifier, "editor.compare.merge");
            EXPECT_EQ(merge->tip, c.mergeButton->first);
            EXPECT_EQ(merge->isEnabled, c.mergeButton->second);
            EXPECT_EQ(merge->role, CompareButton::Role::mergeBegin());
            ASSERT_TRUE(config.merge.has_value());
            EXPECT_EQ(config.merge->defaultSide, CompareSide::left);
            EXPECT_EQ(config.merge->summary, CompareChoiceTexts::summary(keymap));
            EXPECT_EQ(config.merge->defaultButton, "mergeApply");
            ASSERT_EQ(config.merge->buttons.size(), 2u);
            EXPECT_EQ(config.merge->buttons[0], *config.button("cancel"));
            EXPECT_EQ(rows(config.merge->buttons)[1],
                      std::tuple(std::string("mergeApply"), std::string("Mischung übernehmen"),
                                 std::string("editor.compare.mergeApply"),
                                 std::string("Die Mischung in den Editor setzen, ungesichert; gesichert wird erst mit "
                                             "Strg+S (Strg+Eingabe)"),
                                 true));
            EXPECT_EQ(config.merge->buttons[1].role, CompareButton::Role::mergeApply(CompareSide::left));
        } else {
            EXPECT_EQ(config.button("merge"), nullptr);
            EXPECT_FALSE(config.merge.has_value());
        }
    }
}

TEST(EditorCompareView, conflictOutcomesReachTheEditor) {
    CompareViewHost host;
    const std::string mine = "eins\nzwei\ndrei\nvier\n", theirs = "eins\nZWEI\ndrei\nVIER\n";
    host.view->show("notes.txt", mine, theirs, std::nullopt, EditorLocationLabel::local(), EditorMergeOffer::possible());
    EXPECT_EQ(host.view->accessibleName(), QStringLiteral("notes.txt"));
    EXPECT_EQ(host.button("editor.compare.saveMine")->text(), QStringLiteral("Meine sichern  Strg+Eingabe"));
    EXPECT_EQ(host.button("editor.compare.cancel")->text(), QStringLiteral("Abbrechen  Eingabe"));
    EXPECT_TRUE(host.key(Qt::Key_Return, Qt::ControlModifier));
    ASSERT_EQ(host.decisions.size(), 1u);
    EXPECT_EQ(host.decisions[0].kind, ConflictDecision::Kind::saveMine);
    for (const auto& [id, kind] : {std::pair("takeTheirs", ConflictDecision::Kind::takeTheirs),
                                   std::pair("saveCopy", ConflictDecision::Kind::saveMineAsCopy),
                                   std::pair("cancel", ConflictDecision::Kind::cancel)}) {
        host.view->show("notes.txt", mine, theirs, std::nullopt, EditorLocationLabel::local(), std::nullopt);
        host.view->decide(id);
        EXPECT_EQ(host.decisions.back().kind, kind);
    }
    // Merge: the user's version is the base; the right version wins where it was taken.
    host.view->show("notes.txt", mine, theirs, std::nullopt, EditorLocationLabel::local(), EditorMergeOffer::possible());
    QTest::mouseClick(host.button("editor.compare.merge"), Qt::LeftButton);
    QTest::mouseClick(host.button("zorv.compare.merge.takeRight"), Qt::LeftButton);
    EXPECT_TRUE(host.key(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_EQ(host.decisions.back(), (ConflictDecision{ConflictDecision::Kind::merged, "eins\nZWEI\ndrei\nvier\n"}));
    // File gone: no merge, nothing to take, an empty counter.
    host.view->show("notes.txt", mine, std::nullopt, std::nullopt, EditorLocationLabel::local(),
                    EditorMergeOffer::possible());
    EXPECT_EQ(host.button("editor.compare.merge"), nullptr);
    EXPECT_FALSE(host.button("editor.compare.takeTheirs")->isEnabled());
    EXPECT_EQ(host.label("editor.compare.counter"), QString());
    EXPECT_EQ(host.label("editor.compare.rightDetail"), QStringLiteral("gibt es nicht mehr"));
}

TEST(EditorCompareView, keepsEqualColumnsAndNarrowsWithTheWindow) {
    CompareViewHost host({900, 400});
    CompareViewConfig config = compareTestConfig();
    config.leftTitle = "Ein sehr langer Titel für die linke Seite, der viel Platz haben möchte";
    host.view->show(config, compareLeft, compareRight);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.text(true)->width(), host.text(false)->width());
    // Far narrower than the buttons of the bar: the view follows and clips.
    host.window.resize(240, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.view->width(), 240);
    EXPECT_EQ(host.text(true)->width(), host.text(false)->width());
}

TEST(EditorCompareView, recoloursForANewAppearance) {
    CompareViewHost host;
    host.view->show(compareTestConfig(), compareLeft, compareRight);
    // The left filler band of the addition at the end.
    auto band = [&] { return host.text(true)->backgroundRanges()[5].color; };
    setDesktopPrefersDark(false);
    host.view->reapplyAppearance();
    const QColor light = ZorvikTheme::headerBackground();
    EXPECT_EQ(band(), light);
    setDesktopPrefersDark(true);
    host.view->reapplyAppearance();
    const QColor dark = ZorvikTheme::headerBackground();
    setDesktopPrefersDark(std::nullopt);
    ASSERT_NE(light, dark);
    EXPECT_EQ(band(), dark);
}

TEST(EditorCompareView, showsALoneCarriageReturnAsAMark) {
    CompareViewHost host;
    host.view->show(compareTestConfig(), "a\rb\nsame\n", std::string("a\rc\nsame\n"));
    // The text keeps the CR; the rows stay paired.
    EXPECT_EQ(host.text(true)->string(), QStringLiteral("a\rb\nsame\n"));
    EXPECT_EQ(host.text(true)->lineIndex().lineCount(), host.text(false)->lineIndex().lineCount());
    EXPECT_EQ(host.text(true)->lineIndex().lineCount(), 3);
    EXPECT_EQ(host.text(true)->backgroundRanges()[0].length, 4);
    // The CR is drawn as the carriage-return symbol.
    CompareViewHost marked;
    marked.view->show(compareTestConfig(), "a\xE2\x90\x8D" "b\nsame\n", std::string("a\xE2\x90\x8D" "c\nsame\n"));
    // No caret in either picture.
    host.view->setFocus();
    marked.view->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.text(true)->grab().toImage(), marked.text(true)->grab().toImage());
}

bool comparePicture(QWidget& window, const QString& name) {
    QCoreApplication::processEvents();
    return testing::saveScreenshot(window, name);
}

TEST(EditorCompareView, screenshots) {
    const std::string mine =
        "[server]\nport = 2222\nhost = build-01.example\nuser = deploy\n\n[paths]\nroot = /srv/app\n"
        "logs = /var/log/app\ncache = /tmp/app-cache\n\n[limits]\nworkers = 8\ntimeout = 30\n";
    const std::string theirs =
        "[server]\nport = 22\nhost = build-01.example\n\n[paths]\nroot = /srv/app\nlogs = /var/log/app\n"
        "cache = /var/cache/app\nspool = /var/spool/app\n\n[limits]\nworkers = 8\ntimeout = 30\nretries = 3\n";
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        {
            CompareViewHost host({860, 440});
            host.view->show("app.conf", mine, theirs, filekitcore::FileTimestamp{1'766'150'000, 0},
                            EditorLocationLabel::local(), EditorMergeOffer::possible());
            host.view->step(1);
            EXPECT_TRUE(comparePicture(host.window, QStringLiteral("EditorCompare-conflict") + look));
            QTest::mouseClick(host.button("editor.compare.merge"), Qt::LeftButton);
            QTest::mouseClick(host.button("zorv.compare.merge.takeRight"), Qt::LeftButton);
            host.view->step(1);
            EXPECT_TRUE(comparePicture(host.window, QStringLiteral("EditorCompare-merge") + look));
        }
        {
            CompareViewHost host({860, 300});
            host.view->show("app.conf", mine, std::nullopt, std::nullopt, EditorLocationLabel::server("build-01.example"),
                            EditorMergeOffer::possible());
            EXPECT_TRUE(comparePicture(host.window, QStringLiteral("EditorCompare-gone") + look));
        }
    }
    setDesktopPrefersDark(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
