#include "Support/BuildPaths.h"
#include "PaneUI/Editor/EditorFindBar.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "Preview/TextLoader.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "Highlighting/Catalog/BundledGrammars.h"
#include "Highlighting/Catalog/GrammarCatalog.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/Service/Highlighter.h"
#include "Highlighting/Service/SyntaxHighlighting.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"
#include "PaneUI/Support/EventWait.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::EditorEncoding;
using commands::EditorReadOnlyReason;
using commands::EditorTextFormat;
using commands::LineEnding;
using highlighting::HighlightEvent;
using highlighting::HighlightSkip;
using highlighting::RoleRun;
using highlighting::SyntaxRole;
using namespace std::chrono_literals;

QString labelText(const QWidget& head, const char* name) {
    const auto* label = head.findChild<ElidingLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}
bool labelShown(const QWidget& head, const char* name) {
    const auto* label = head.findChild<ElidingLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(&head);
}
QPushButton* saveButton(const QWidget& head) { return head.findChild<QPushButton*>(QStringLiteral("editor.head.save")); }

using testing::eventsUntil;

// ---- Head -------------------------------------------------------------------------------------

TEST(EditorHead, startsWithItsMarksHiddenAndSaveDisabled) {
    EditorHeadView head;
    for (const char* name : {"editor.head.name", "editor.head.location", "editor.head.encoding", "editor.head.ending"})
        EXPECT_EQ(labelText(head, name), QString()) << name;
    for (const char* name : {"editor.head.dirty", "editor.head.readOnly", "editor.head.readOnlyReason",
                             "editor.head.hint", "editor.head.mixed"})
        EXPECT_FALSE(labelShown(head, name)) << name;
    ASSERT_NE(saveButton(head), nullptr);
    EXPECT_FALSE(saveButton(head)->isEnabled());
    EXPECT_EQ(saveButton(head)->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(Tooltips::attachedText(saveButton(head)), QStringLiteral("Sichern (Strg+S)"));
    const auto* fullWidth = head.findChild<QToolButton*>(QStringLiteral("editor.head.fullWidth"));
    const auto* close = head.findChild<QToolButton*>(QStringLiteral("editor.head.close"));
    ASSERT_TRUE(fullWidth && close);
    EXPECT_EQ(fullWidth->size(), QSize(24, 24));
    EXPECT_EQ(fullWidth->accessibleName(), QStringLiteral("Volle Breite"));
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Schließen"));
    EXPECT_EQ(Tooltips::attachedText(fullWidth), QStringLiteral("Editor auf volle Breite umschalten"));
    EXPECT_EQ(Tooltips::attachedText(close), QStringLiteral("Editor schließen (Esc)"));
    EXPECT_FALSE(fullWidth->icon().isNull());
    EXPECT_FALSE(close->icon().isNull());
}

TEST(EditorHead, savesExactlyWhenDirtyAndEditableInEveryOrder) {
    enum Op { dirty, clean, readOnly, editable };
    struct Step {
        Op op;
        bool saveEnabled;
    };
    const std::vector<std::vector<Step>> sequences{
        {{dirty, true}, {clean, false}},
        {{dirty, true}, {readOnly, false}, {editable, true}},
        {{readOnly, false}, {dirty, false}, {editable, true}, {clean, false}},
        {{readOnly, false}, {editable, false}, {dirty, true}, {readOnly, false}},
    };
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        EditorHeadView head;
        bool isDirty = false;
        for (const Step& step : sequences[i]) {
            switch (step.op) {
            case dirty:
            case clean:
                head.setDirty(isDirty = step.op == dirty);
                break;
            case readOnly:
                head.setReadOnly(EditorReadOnlyReason::notWritable);
                break;
            case editable:
                head.setReadOnly(std::nullopt);
                break;
            }
            EXPECT_EQ(saveButton(head)->isEnabled(), step.saveEnabled) << "sequence " << i;
            EXPECT_EQ(labelShown(head, "editor.head.dirty"), isDirty) << "sequence " << i;
        }
    }
}

TEST(EditorHead, showsEveryReadOnlyReasonWithItsSentenceEvenWithTooltipsOff) {
    const struct {
        EditorReadOnlyReason reason;
        const char* shown;
        const char* sentence;
    } cases[]{
        {EditorReadOnlyReason::protectedTab, "– Tab schreibgeschützt", "Tab ist schreibgeschützt"},
        {EditorReadOnlyReason::notWritable, "– keine Schreibrechte", "Keine Schreibrechte für diese Datei."},
        {EditorReadOnlyReason::noAtomicRename, "– Server kann nicht sicher überschreiben",
         "Dieser Server kann nicht sicher überschreiben."},
        {EditorReadOnlyReason::disconnected, "– getrennt", "getrennt"},
        {EditorReadOnlyReason::closing, "– wird geschlossen", "Der Editor wird geschlossen."},
    };
    Tooltips::setEnabled(false);
    Tooltips::refreshAll();
    for (const auto& c : cases) {
        EditorHeadView head;
        head.setReadOnly(c.reason);
        EXPECT_EQ(labelText(head, "editor.head.readOnly"), QStringLiteral("Nur lesen"));
        EXPECT_EQ(labelText(head, "editor.head.readOnlyReason"), QString::fromUtf8(c.shown));
        for (const char* name : {"editor.head.readOnly", "editor.head.readOnlyReason"}) {
            const auto* label = head.findChild<ElidingLabel*>(QString::fromLatin1(name));
            EXPECT_TRUE(label->isVisibleTo(&head));
            EXPECT_EQ(Tooltips::attachedInfo(label), QString::fromUtf8(c.sentence));
            EXPECT_FALSE(label->toolTip().isEmpty()) << name;
            EXPECT_EQ(label->accessibleDescription(), QString::fromUtf8(c.sentence));
        }
        EXPECT_TRUE(saveButton(head)->toolTip().isEmpty());
        head.setReadOnly(std::nullopt);
        EXPECT_FALSE(labelShown(head, "editor.head.readOnly"));
        EXPECT_FALSE(labelShown(head, "editor.head.readOnlyReason"));
    }
    Tooltips::setEnabled(true);
    Tooltips::refreshAll();
}

TEST(EditorHead, namesTheFormatTheLocationAndTheCursor) {
    const struct {
        EditorTextFormat format;
        const char* encoding;
        const char* ending;
    } cases[]{
        {{EditorEncoding::utf8, LineEnding::lf, false}, "UTF-8", "LF"},
        {{EditorEncoding::utf8BOM, LineEnding::crlf, true}, "UTF-8 mit BOM", "CRLF"},
        {{EditorEncoding::utf16LE, LineEnding::cr, false}, "UTF-16 LE", "CR"},
        {{EditorEncoding::utf16BE, LineEnding::lf, true}, "UTF-16 BE", "LF"},
    };
    EditorHeadView head;
    for (const auto& c : cases) {
        head.setFile(QStringLiteral("a.txt"), std::nullopt, c.format);
        EXPECT_EQ(labelText(head, "editor.head.encoding"), QString::fromUtf8(c.encoding));
        EXPECT_EQ(labelText(head, "editor.head.ending"), QString::fromUtf8(c.ending));
        EXPECT_EQ(labelShown(head, "editor.head.mixed"), c.format.isMixed);
        EXPECT_EQ(labelText(head, "editor.head.location"), QStringLiteral("lokal"));
    }
    head.setFile(QStringLiteral("b.txt"), QStringLiteral("build-01"), {});
    EXPECT_EQ(labelText(head, "editor.head.name"), QStringLiteral("b.txt"));
    EXPECT_EQ(labelText(head, "editor.head.location"), QStringLiteral("build-01"));
    head.setCursor(12, 3);
    EXPECT_EQ(labelText(head, "editor.head.cursor"), QStringLiteral("Z 12, S 3"));
    head.setHint(QStringLiteral("Notiz"));
    EXPECT_TRUE(labelShown(head, "editor.head.hint"));
    head.setHint(std::nullopt);
    EXPECT_FALSE(labelShown(head, "editor.head.hint"));
    EXPECT_EQ(labelText(head, "editor.head.hint"), QString());
}

TEST(EditorHead, givesWayWithTheReasonFirst) {
    QWidget window;
    auto* head = new EditorHeadView(&window);
    head->setFile(QStringLiteral("ein-recht-langer-dateiname.cpp"), QStringLiteral("server"), {});
    head->setReadOnly(EditorReadOnlyReason::noAtomicRename);
    head->setCursor(1, 1);
    auto* reason = head->findChild<ElidingLabel*>(QStringLiteral("editor.head.readOnlyReason"));
    auto* name = head->findChild<ElidingLabel*>(QStringLiteral("editor.head.name"));
    head->resize(2000, head->sizeHint().height());
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(reason->width(), reason->sizeHint().width());
    EXPECT_EQ(name->width(), name->sizeHint().width());
    // Narrower than the full row by less than the reason's width: only the reason shortens.
    head->layout()->activate();
    const int full = head->layout()->sizeHint().width() + reason->sizeHint().width();
    head->resize(full - reason->sizeHint().width() / 2, head->height());
    QCoreApplication::processEvents();
    EXPECT_LT(reason->width(), reason->sizeHint().width());
    EXPECT_EQ(name->width(), name->sizeHint().width());
}

// Where the head has room the notice and the read-only reason show their whole text: in a hinted
// font, whose drawn widths differ from the unhinted measure, and also when the head is placed
// under its parent only after they were set.
TEST(EditorHead, notesKeepTheirWholeTextWhereTheHeadHasRoom) {
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved);
        QWidget window;
        QFont hinted(QStringLiteral("DejaVu Sans"), 10);
        hinted.setHintingPreference(QFont::PreferFullHinting);
        window.setFont(hinted);
        auto* layout = new QVBoxLayout(&window);
        auto* head = new EditorHeadView(moved ? nullptr : &window);
        head->setFile(QStringLiteral("bigfile.cpp"), std::nullopt, {});
        head->setCursor(1, 1);
        head->setHint(QStringLiteral("Zu groß für die Hervorhebung"));
        head->setReadOnly(EditorReadOnlyReason::notWritable);
        layout->addWidget(head);
        window.resize(1400, 60);
        window.show();
        QCoreApplication::processEvents();
        for (const char* id : {"editor.head.hint", "editor.head.readOnlyReason"}) {
            auto* label = head->findChild<ElidingLabel*>(QString::fromLatin1(id));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->shownText(), label->text()) << id;
        }
    }
}

TEST(EditorHead, theNameKeepsItsWidthBeforeTheNoticeShortens) {
    QWidget window;
    auto* head = new EditorHeadView(&window);
    head->setFile(QStringLiteral("bigfile.cpp"), std::nullopt, {});
    head->setCursor(1, 1);
    head->setHint(QStringLiteral("Zu groß für die Hervorhebung: Dateien über 4 MB bleiben ohne Farben"));
    auto* name = head->findChild<ElidingLabel*>(QStringLiteral("editor.head.name"));
    auto* hint = head->findChild<ElidingLabel*>(QStringLiteral("editor.head.hint"));
    head->resize(2000, head->sizeHint().height());
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(hint->shownText(), hint->text());
    // Too narrow for both: the notice shortens, the name stays whole.
    head->resize(520, head->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(name->shownText(), name->text());
    EXPECT_NE(hint->shownText(), hint->text());
}

// ---- Editor view ------------------------------------------------------------------------------

// A shown, active window holding one editor view under its head.
struct ViewHost {
    QWidget window;
    EditorView* view;
    explicit ViewHost(QSize size = {560, 320}) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        view = new EditorView(&window);
        layout->addWidget(view->head());
        layout->addWidget(view, 1);
        window.resize(size);
        testing::fillWithChromeBackground(window);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        view->textView()->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }
    void show(const QString& text, std::optional<EditorReadOnlyReason> readOnly = std::nullopt,
              const QString& name = QStringLiteral("notes.txt")) {
        view->showDocument(text, name, std::nullopt, {}, readOnly);
    }
    // Shows the text with the find bar's replace interface open.
    EditorFindBar* showWithReplaceBar(const QString& text) {
        show(text);
        view->textView()->performFindAction(EditorTextView::showReplace);
        return view->textView()->findBar();
    }
    QString cursor() const { return labelText(*view->head(), "editor.head.cursor"); }
    bool dirtyShown() const { return labelShown(*view->head(), "editor.head.dirty"); }
};

TEST(EditorView, showingADocumentForgetsTheOneBefore) {
    ViewHost host;
    host.show(QStringLiteral("first\nsecond\n"));
    host.view->placeCaret(2, 3);
    QTest::keyClicks(host.view->textView(), QStringLiteral("xy"));
    ASSERT_TRUE(host.view->apply({{0, 5, SyntaxRole::keyword}}));
    host.view->head()->setHint(QStringLiteral("alt"));
    EXPECT_TRUE(host.view->isDirty());
    EXPECT_EQ(host.cursor(), QStringLiteral("Z 2, S 5"));

    host.show(QStringLiteral("other"));
    EXPECT_FALSE(host.view->isDirty());
    EXPECT_FALSE(host.dirtyShown());
    EXPECT_TRUE(host.view->textView()->foregroundRuns().empty());
    EXPECT_FALSE(labelShown(*host.view->head(), "editor.head.hint"));
    EXPECT_FALSE(host.view->textView()->canUndo());
    EXPECT_EQ(host.cursor(), QStringLiteral("Z 1, S 1"));
    EXPECT_EQ(labelText(*host.view->head(), "editor.head.name"), QStringLiteral("notes.txt"));
    EXPECT_EQ(labelText(*host.view->head(), "editor.head.location"), QStringLiteral("lokal"));
}

TEST(EditorView, theFirstKeystrokeMarksTheDocumentDirty) {
    ViewHost host;
    host.show(QStringLiteral("abc"));
    int edits = 0;
    std::vector<bool> dirtyAtEdit;
    host.view->onEdit = [&] {
        ++edits;
        dirtyAtEdit.push_back(host.view->isDirty());
    };
    QTest::keyClick(host.view->textView(), Qt::Key_X);
    EXPECT_TRUE(host.view->isDirty());
    EXPECT_TRUE(host.dirtyShown());
    EXPECT_TRUE(saveButton(*host.view->head())->isEnabled());
    QTest::keyClick(host.view->textView(), Qt::Key_Y);
    EXPECT_EQ(edits, 2);
    EXPECT_EQ(dirtyAtEdit, (std::vector<bool>{true, true}));
    EXPECT_EQ(host.cursor(), QStringLiteral("Z 1, S 3"));
    host.view->setDirty(false);
    EXPECT_FALSE(host.dirtyShown());
}

// Clean exactly when the text is the saved text: undo back to the save point, or typing the
// same text again, clears the mark and greys "Sichern"; undo past it or redo away marks it again.
TEST(EditorView, theDocumentIsCleanExactlyWhenItsTextIsTheSavedText) {
    ViewHost host;
    host.show(QStringLiteral("abc"));
    std::vector<bool> reported;
    host.view->onEdit = [&] { reported.push_back(host.view->isDirty()); };
    EditorTextView* text = host.view->textView();
    const auto expectDirty = [&](bool dirty, const char* step) {
        EXPECT_EQ(host.view->isDirty(), dirty) << step;
        EXPECT_EQ(host.dirtyShown(), dirty) << step;
        EXPECT_EQ(saveButton(*host.view->head())->isEnabled(), dirty) << step;
    };
    host.view->placeCaret(1, 4);
    QTest::keyClick(text, Qt::Key_X);
    expectDirty(true, "typed");
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    expectDirty(false, "undone to the loaded text");
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    expectDirty(true, "redone");
    QTest::keyClick(text, Qt::Key_Backspace);
    expectDirty(false, "the typed character deleted again");
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true, false}));

    // Saved at "abcyz": that is the clean text now, the loaded one is not.
    QTest::keyClicks(text, QStringLiteral("yz"));
    host.view->setDirty(false);
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    expectDirty(true, "undone past the save");
    EXPECT_EQ(text->string(), QStringLiteral("abc"));
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    expectDirty(false, "redone to the save");

    // Recovered text measured against what the file holds.
    host.show(QStringLiteral("draft"));
    host.view->setDirty(true);
    host.view->setSavedText("drafts");
    text->placeCaret(1, 6);
    QTest::keyClick(text, Qt::Key_S);
    expectDirty(false, "typed up to the file's text");
    QTest::keyClick(text, Qt::Key_Backspace);
    expectDirty(true, "the recovered text again");
}

TEST(EditorView, theHeadCountsColumnsInCharactersAsTheCaretStepsOverThem) {
    ViewHost host;
    // e with a combining accent, a thumb with a skin tone (two surrogate pairs), then X.
    host.show(QStringLiteral("e\u0301\U0001F44D\U0001F3FDX"));
    const std::vector<QString> expected{QStringLiteral("Z 1, S 2"), QStringLiteral("Z 1, S 3"), QStringLiteral("Z 1, S 4")};
    for (const QString& column : expected) {
        QTest::keyClick(host.view->textView(), Qt::Key_Right);
        EXPECT_EQ(host.cursor(), column);
    }
    QTest::keyClick(host.view->textView(), Qt::Key_Y);
    EXPECT_EQ(host.cursor(), QStringLiteral("Z 1, S 5"));
    // On a longer line too, where the count goes on from a place behind the caret.
    host.show(QStringLiteral("e\u0301\U0001F44D\U0001F3FD").repeated(100) + QStringLiteral("\nzwei"));
    EditorTextView* text = host.view->textView();
    const auto key = [&](Qt::Key k) { return [&, k] { QTest::keyClick(text, k); }; };
    const auto place = [&](std::int64_t column) { return [&, column] { text->placeCaret(1, column); }; };
    const struct {
        std::function<void()> step;
        const char* cursor;
    } steps[]{{place(601), "Z 1, S 201"},    {key(Qt::Key_Y), "Z 1, S 202"},     {key(Qt::Key_Left), "Z 1, S 201"},
              {key(Qt::Key_Left), "Z 1, S 200"}, {key(Qt::Key_Backspace), "Z 1, S 200"}, {place(1), "Z 1, S 1"},
              {place(1000), "Z 1, S 202"},      {place(301), "Z 1, S 101"}};
    for (const auto& step : steps) {
        step.step();
        EXPECT_EQ(host.cursor(), QString::fromUtf8(step.cursor)) << step.cursor;
    }
}

TEST(EditorView, emptyAndLoadingStatesHideTheText) {
    ViewHost host;
    host.show(QStringLiteral("line one\nline two\n"));
    int retries = 0;
    host.view->onRetry = [&] { ++retries; };

    host.view->showLoading();
    EXPECT_FALSE(host.view->showsText());
    EXPECT_FALSE(host.view->textView()->isVisible());
    EXPECT_EQ(host.view->stateLabel()->text(), QStringLiteral("lädt …"));
    EXPECT_FALSE(host.view->retryButton()->isVisible());
    EXPECT_EQ(host.view->textView()->string(), QStringLiteral("line one\nline two\n"));
    EXPECT_TRUE(host.view->textView()->isReadOnly());
    host.view->placeCaret(2, 2);
    EXPECT_EQ(host.view->textView()->caret(), 0);

    host.view->showEmpty(QStringLiteral("Die Datei ist zu groß."), true);
    EXPECT_EQ(host.view->stateLabel()->text(), QStringLiteral("Die Datei ist zu groß."));
    EXPECT_TRUE(host.view->stateLabel()->isVisible());
    ASSERT_TRUE(host.view->retryButton()->isVisible());
    EXPECT_EQ(host.view->retryButton()->text(), QStringLiteral("Erneut versuchen"));
    EXPECT_EQ(host.view->retryButton()->objectName(), QStringLiteral("editor.retry"));
    EXPECT_TRUE(host.view->textView()->string().isEmpty());
    QTest::mouseClick(host.view->retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    host.view->placeCaret(1, 1);

    host.view->showEmpty(QString(), false);
    EXPECT_FALSE(host.view->retryButton()->isVisible());
    EXPECT_TRUE(host.view->stateLabel()->text().isEmpty());

    host.show(QStringLiteral("shown\nagain"));
    EXPECT_TRUE(host.view->showsText());
    EXPECT_TRUE(host.view->textView()->isVisible());
    EXPECT_FALSE(host.view->stateLabel()->isVisible());
    EXPECT_FALSE(host.view->textView()->isReadOnly());
    host.view->placeCaret(2, 3);
    EXPECT_EQ(host.cursor(), QStringLiteral("Z 2, S 3"));
}

// Find and replace through the bar: case, where a match stands, and the count of matches, which
// follows the text as it changes.
TEST(EditorView, findAndReplaceMatchCaseAndWholeWordsAndCountTheMatches) {
    ViewHost host;
    EditorFindBar* bar = host.showWithReplaceBar(QStringLiteral("Zeile zeile ZEILE Zeilen"));
    EditorTextView* text = host.view->textView();
    auto* count = bar->findChild<QLabel*>(QStringLiteral("editor.find.count"));
    auto* matchCase = bar->findChild<QCheckBox*>(QStringLiteral("editor.find.matchCase"));
    auto* mode = bar->findChild<QComboBox*>(QStringLiteral("editor.find.mode"));
    auto* replaceAll = bar->findChild<QPushButton*>(QStringLiteral("editor.find.replaceAll"));
    ASSERT_TRUE(count && matchCase && mode && replaceAll);
    ASSERT_EQ(QApplication::focusWidget(), bar->searchField());
    QTest::keyClicks(bar->searchField(), QStringLiteral("zeile"));
    EXPECT_EQ(count->text(), QStringLiteral("4 Treffer"));
    bar->replaceField()->setText(QStringLiteral("x"));

    matchCase->setChecked(true);
    EXPECT_EQ(count->text(), QStringLiteral("1 Treffer"));
    QTest::mouseClick(replaceAll, Qt::LeftButton);
    EXPECT_EQ(text->string(), QStringLiteral("Zeile x ZEILE Zeilen"));
    EXPECT_EQ(count->text(), QStringLiteral("Kein Treffer"));
    text->undo();
    EXPECT_EQ(count->text(), QStringLiteral("1 Treffer"));

    matchCase->setChecked(false);
    mode->setCurrentIndex(mode->findText(QStringLiteral("Ganzes Wort")));
    EXPECT_EQ(count->text(), QStringLiteral("3 Treffer"));
    QTest::mouseClick(replaceAll, Qt::LeftButton);
    EXPECT_EQ(text->string(), QStringLiteral("x x x Zeilen"));
    text->undo();

    mode->setCurrentIndex(mode->findText(QStringLiteral("Beginnt mit")));
    EXPECT_EQ(count->text(), QStringLiteral("4 Treffer"));
    bar->searchField()->setText(QStringLiteral("eile"));
    EXPECT_FALSE(text->findMatch(bar->searchText(), true, true));  // "eile" begins no word
    mode->setCurrentIndex(mode->findText(QStringLiteral("Enthält")));
    text->setSelection(0, 0);
    bar->searchField()->setFocus();  // the clicks on "Alle ersetzen" gave it to the text
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    EXPECT_EQ(text->anchor(), 1);
    // "Ersetzen" replaces only a selection that matches as the bar says.
    matchCase->setChecked(true);
    bar->searchField()->setText(QStringLiteral("EILE"));
    text->setSelection(1, 5);
    bar->onReplace();
    EXPECT_EQ(text->string(), QStringLiteral("Zeile zeile ZEILE Zeilen"));
    EXPECT_EQ(text->anchor(), 13);
}

TEST(EditorView, replacesTheWholeTextAsOneUndoStep) {
    ViewHost host;
    host.show(QStringLiteral("read only"), EditorReadOnlyReason::notWritable);
    host.view->replaceUndoably(QStringLiteral("changed"));
    EXPECT_EQ(host.view->textView()->string(), QStringLiteral("read only"));
    EXPECT_FALSE(host.view->isDirty());

    host.show(QStringLiteral("old text"));
    host.view->placeCaret(1, 5);
    int edits = 0;
    host.view->onEdit = [&] { ++edits; };
    host.view->replaceUndoably(QStringLiteral("merged\ntext"));
    EXPECT_EQ(host.view->textView()->string(), QStringLiteral("merged\ntext"));
    EXPECT_EQ(host.view->textView()->caret(), 0);
    EXPECT_TRUE(host.view->isDirty());
    EXPECT_EQ(edits, 1);
    // Typing right after it is a step of its own.
    QTest::keyClick(host.view->textView(), Qt::Key_Z);
    host.view->textView()->undo();
    EXPECT_EQ(host.view->textView()->string(), QStringLiteral("merged\ntext"));
    host.view->textView()->undo();
    EXPECT_EQ(host.view->textView()->string(), QStringLiteral("old text"));
    EXPECT_FALSE(host.view->textView()->canUndo());
}

TEST(EditorView, tabInTheFindBarGoesFromSearchToReplaceAndTypingAlwaysLandsInAField) {
    ViewHost host;
    EditorFindBar* bar = host.showWithReplaceBar(QStringLiteral("alpha beta\n"));
    ASSERT_TRUE(bar->searchField()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(bar->replaceField()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("neu"));
    EXPECT_EQ(bar->replaceText(), QStringLiteral("neu"));
    // On a button, typed text goes on in the search field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), bar->searchField());
    ASSERT_NE(QApplication::focusWidget(), bar->replaceField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("be"));
    EXPECT_TRUE(bar->searchField()->hasFocus());
    EXPECT_EQ(bar->searchText(), QStringLiteral("be"));
}

TEST(EditorView, closingTheFindBarReturnsTheFocusOnlyWhenItLeftInTheSameTurn) {
    ViewHost host;
    auto* other = new QLineEdit(&host.window);
    host.window.layout()->addWidget(other);
    other->show();
    host.show(QStringLiteral("alpha beta\n"));
    EditorTextView* text = host.view->textView();

    // The focus leaves the bar and the bar closes in the same turn: back to the text.
    text->performFindAction(EditorTextView::showFind);
    ASSERT_TRUE(text->findBar()->searchField()->hasFocus());
    other->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(other->hasFocus());
    text->performFindAction(EditorTextView::hideFind);
    EXPECT_TRUE(text->hasFocus());

    // The user moved the focus elsewhere in an earlier turn: it stays there.
    text->performFindAction(EditorTextView::showFind);
    ASSERT_TRUE(text->findBar()->searchField()->hasFocus());
    other->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    text->performFindAction(EditorTextView::hideFind);
    EXPECT_TRUE(other->hasFocus());
}

// ---- Colouring --------------------------------------------------------------------------------

// A highlighter whose streams the test feeds by hand.
class ScriptedHighlighter final : public highlighting::SyntaxHighlighting {
public:
    filekitcore::Stream<HighlightEvent> highlight(highlighting::HighlightRequest request) override {
        auto [stream, continuation] = filekitcore::makeStream<HighlightEvent>();
        std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
        runs.push_back(std::move(continuation));
        return std::move(stream);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return requests.size();
    }
    filekitcore::StreamContinuation<HighlightEvent>& run(std::size_t i) {
        std::lock_guard lock(mutex);
        return runs.at(i);
    }
    filekitcore::StreamContinuation<HighlightEvent>& last() { return run(count() - 1); }

    std::mutex mutex;
    std::vector<highlighting::HighlightRequest> requests;
    std::vector<filekitcore::StreamContinuation<HighlightEvent>> runs;
};

// The main queue of the colouring tests: drained by the test, counting what reached it.
class CountingQueue final : public filekitcore::MainQueue {
public:
    void post(std::function<void()> fn) override {
        inner.post(std::move(fn));
        ++posted;
    }
    filekitcore::ManualMainQueue inner;
    std::atomic<int> posted{0};
};

struct ColourHost : ViewHost {
    filekitcore::ManualClock clock;
    CountingQueue queue;
    std::shared_ptr<ScriptedHighlighter> highlighter = std::make_shared<ScriptedHighlighter>();

    ColourHost() {
        view->setClock(clock);
        view->setMainQueue(queue);
        view->setHighlighter(highlighter);
    }
    ~ColourHost() {
        delete view;
        settle();
    }
    // Runs what is due: delays on the clock, then posts, then the event loop's zero-time shots.
    void settle() {
        EXPECT_TRUE(filekitcore::MainQueueDelay::settle(clock, 10s));
        queue.inner.drain();
        QCoreApplication::processEvents();
    }
    void pass(std::chrono::milliseconds d) {
        clock.advance(d);
        settle();
    }
    // Sends an event on a run and waits until the view was handed it.
    void send(std::size_t run, HighlightEvent event) {
        const int before = queue.posted;
        ASSERT_EQ(highlighter->run(run).yield(std::move(event)), filekitcore::YieldResult::enqueued);
        ASSERT_TRUE(eventsUntil([&] { return queue.posted > before; }));
        settle();
    }
    std::vector<EditorTextView::ForegroundRun> runs() const { return view->textView()->foregroundRuns(); }
    QString hint() const {
        return labelShown(*view->head(), "editor.head.hint") ? labelText(*view->head(), "editor.head.hint") : QString();
    }
};

TEST(EditorColouring, startsWithADocumentAndOnceAfterTheLastKeyOfABurst) {
    ColourHost host;
    host.show(QStringLiteral("int x = 1;\n"), std::nullopt, QStringLiteral("main.cpp"));
    ASSERT_EQ(host.highlighter->count(), 1u);
    EXPECT_EQ(host.highlighter->requests[0].fileName(), "main.cpp");
    EXPECT_EQ(host.highlighter->requests[0].byteCount(), 11);
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C}) {
        QTest::keyClick(host.view->textView(), key);
        host.pass(100ms);
    }
    EXPECT_EQ(host.highlighter->count(), 1u);
    // The first key released the run; its reader ends it on its own thread.
    EXPECT_TRUE(eventsUntil([&] { return host.highlighter->run(0).isTerminated(); }));
    host.pass(19ms);
    EXPECT_EQ(host.highlighter->count(), 1u);
    host.pass(1ms);
    ASSERT_EQ(host.highlighter->count(), 2u);
    EXPECT_EQ(host.highlighter->requests[1].text(), "abcint x = 1;\n");

    // Without a highlighter edits only mark the document dirty.
    host.view->setHighlighter(nullptr);
    QTest::keyClick(host.view->textView(), Qt::Key_D);
    EXPECT_FALSE(host.view->isDebouncing());
    EXPECT_FALSE(host.view->isColouring());
    host.pass(1s);
    EXPECT_EQ(host.highlighter->count(), 2u);
}

TEST(EditorColouring, colouringLimitCountsUTF8OnlyWhenTheLengthDoesNotTell) {
    const struct {
        std::int64_t units;
        std::int64_t bytes;  // -1: must not be counted
        bool tooLarge;
    } cases[]{
        {4'194'305, -1, true},        {1'398'101, -1, false},      {1'500'000, 1'500'000, false},
        {1'500'000, 4'500'000, true}, {4'194'304, 4'194'304, false}, {4'194'304, 4'194'305, true},
    };
    for (const auto& c : cases) {
        bool counted = false;
        const bool tooLarge = EditorView::isTooLargeToColour(c.units, [&] {
            counted = true;
            return c.bytes;
        });
        EXPECT_EQ(tooLarge, c.tooLarge) << c.units << " " << c.bytes;
        EXPECT_EQ(counted, c.bytes >= 0) << c.units;
    }

    ColourHost host;
    // 65,536 lines of 64 units: 4,194,304 units; the first character takes two bytes, one more than
    // the limit.
    QString big = (QString(63, QLatin1Char('a')) + QLatin1Char('\n')).repeated(65'536);
    big[0] = QChar(0x00e9);
    host.show(big);
    EXPECT_EQ(host.highlighter->count(), 0u);
    EXPECT_EQ(host.hint(), QStringLiteral("Zu groß für die Hervorhebung"));
    host.view->textView()->setSelection(0, 1);
    QTest::keyClick(host.view->textView(), Qt::Key_B);
    host.pass(120ms);
    ASSERT_EQ(host.highlighter->count(), 1u);
    EXPECT_EQ(host.highlighter->requests[0].byteCount(), 4'194'304);
    EXPECT_EQ(host.hint(), QString());

    // 1,500,000 characters of a three-byte script stay plain.
    host.show((QString(63, QChar(0x0915)) + QLatin1Char('\n')).repeated(23'438).left(1'500'000));
    EXPECT_EQ(host.highlighter->count(), 1u);
    EXPECT_EQ(host.hint(), QStringLiteral("Zu groß für die Hervorhebung"));
}

// The pass after a key on a line of 200,000 characters brings the line's colours again; only the
// part of the line whose colours changed is laid out again, not the line up to the caret.
TEST(EditorColouring, aNewPassAfterAKeyOnALongLineLaysOutOnlyWhereTheColoursChanged) {
    ColourHost host;
    QString line;
    while (line.size() < 200'000) line += QStringLiteral("var value = f(\"x\", 1); ");
    line.truncate(200'000);
    // A keyword at the start of every statement; those after `typedAt` one unit later.
    const auto keywords = [](std::int64_t typedAt) {
        std::vector<RoleRun> runs;
        for (std::int64_t at = 0; at + 3 <= 200'000; at += 24) runs.push_back({at + (at >= typedAt ? 1 : 0), 3, SyntaxRole::keyword});
        return runs;
    };
    host.show(line + QStringLiteral("\n"), std::nullopt, QStringLiteral("long.js"));
    host.send(0, HighlightEvent::block(keywords(200'001)));
    host.send(0, HighlightEvent::finished());
    EditorTextView* text = host.view->textView();
    text->placeCaret(1, 100'001);
    text->viewport()->repaint();
    QTest::keyClicks(text, QStringLiteral("x"));
    text->viewport()->repaint();
    host.pass(120ms);
    ASSERT_EQ(host.highlighter->count(), 2u);
    const std::int64_t before = text->unitsLaidOut();
    host.send(1, HighlightEvent::block(keywords(100'000)));
    host.send(1, HighlightEvent::finished());
    text->viewport()->repaint();
    EXPECT_LT(text->unitsLaidOut() - before, 20'000);
    const std::vector<RoleRun> expected = keywords(100'000);
    ASSERT_EQ(host.runs().size(), expected.size());
    for (std::size_t i : {std::size_t{0}, expected.size() / 2, expected.size() - 1}) {
        EXPECT_EQ(host.runs()[i], (EditorTextView::ForegroundRun{expected[i].location, 3, SyntaxRole::keyword})) << i;
    }
}

TEST(EditorColouring, appliesBlocksAndEndsEveryRunAsItsEventsSay) {
    using Runs = std::vector<EditorTextView::ForegroundRun>;
    const Runs before{{0, 3, SyntaxRole::keyword}};
    const struct {
        const char* what;
        std::vector<HighlightEvent> events;
        Runs expected;
        const char* hint;
    } cases[]{
        {"blocks keep the old colours until the first arrives",
         {HighlightEvent::block({{4, 1, SyntaxRole::number}}), HighlightEvent::block({{6, 2, SyntaxRole::comment}})},
         {{4, 1, SyntaxRole::number}, {6, 2, SyntaxRole::comment}},
         ""},
        {"a run beyond the end", {HighlightEvent::block({{4, 1, SyntaxRole::number}, {8, 50, SyntaxRole::string}})}, {}, ""},
        {"a negative run", {HighlightEvent::block({{-1, 2, SyntaxRole::number}})}, {}, ""},
        {"a negative length", {HighlightEvent::block({{2, -1, SyntaxRole::number}})}, {}, ""},
        {"finished without blocks", {HighlightEvent::finished()}, {}, ""},
        {"no grammar", {HighlightEvent::skipped(HighlightSkip::noGrammar())}, {}, ""},
        {"too slow", {HighlightEvent::skipped(HighlightSkip::tooSlow())}, {}, ""},
        {"too deep", {HighlightEvent::skipped(HighlightSkip::tooDeep())}, {}, ""},
        {"grammar error", {HighlightEvent::skipped(HighlightSkip::grammarError("mine.json"))}, {}, ""},
        {"too large", {HighlightEvent::skipped(HighlightSkip::tooLarge())}, {}, "Zu groß für die Hervorhebung"},
        {"a block then a skip keeps nothing", {HighlightEvent::block({{4, 1, SyntaxRole::number}}),
                                                HighlightEvent::skipped(HighlightSkip::tooSlow())}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ColourHost host;
        host.show(QStringLiteral("int x = 1;\n"));
        host.send(0, HighlightEvent::block({{0, 3, SyntaxRole::keyword}, {3, 1, SyntaxRole::plain}}));
        host.send(0, HighlightEvent::finished());
        ASSERT_EQ(host.runs(), before);
        // A new run over the coloured text, as after the appearance changed.
        QEvent change(QEvent::PaletteChange);
        QCoreApplication::sendEvent(host.view, &change);
        ASSERT_EQ(host.highlighter->count(), 2u);
        EXPECT_EQ(host.runs(), before);
        for (const HighlightEvent& event : c.events) host.send(1, event);
        EXPECT_EQ(host.runs(), c.expected);
        EXPECT_EQ(host.hint(), QString::fromUtf8(c.hint));
        EXPECT_FALSE(host.view->isDirty());
        EXPECT_FALSE(host.view->textView()->canUndo());
        // The run is over: the view let go of it.
        // A run that ended or failed is let go, so the job behind it stops.
        if (c.expected.empty()) {
            EXPECT_TRUE(eventsUntil([&] { return host.highlighter->run(1).isTerminated(); }));
        }
    }
}

TEST(EditorColouring, aBlockOfAnOlderRunChangesNothing) {
    ColourHost host;
    host.show(QStringLiteral("int x = 1;\n"));
    // The block is on its way to the view when the user types.
    const int before = host.queue.posted;
    ASSERT_EQ(host.highlighter->run(0).yield(HighlightEvent::block({{0, 3, SyntaxRole::keyword}})),
              filekitcore::YieldResult::enqueued);
    ASSERT_TRUE(eventsUntil([&] { return host.queue.posted > before; }));
    QTest::keyClick(host.view->textView(), Qt::Key_Q);
    host.settle();
    EXPECT_TRUE(host.runs().empty());
    EXPECT_FALSE(host.view->mayBeColoured());
    EXPECT_TRUE(eventsUntil([&] { return host.highlighter->run(0).isTerminated(); }));
    host.pass(120ms);
    ASSERT_EQ(host.highlighter->count(), 2u);
    host.send(1, HighlightEvent::block({{0, 4, SyntaxRole::keyword}}));
    EXPECT_EQ(host.runs(), (std::vector<EditorTextView::ForegroundRun>{{0, 4, SyntaxRole::keyword}}));
}

TEST(EditorColouring, aViewDestroyedDuringARunLetsItGo) {
    ColourHost host;
    host.show(QStringLiteral("int x;\n"));
    host.send(0, HighlightEvent::block({{0, 3, SyntaxRole::keyword}}));
    delete host.view;
    host.view = nullptr;
    EXPECT_TRUE(eventsUntil([&] { return host.highlighter->run(0).isTerminated(); }));
    host.highlighter->run(0).yield(HighlightEvent::finished());
    host.settle();
}

TEST(EditorColouring, anAppearanceChangeColoursAgainOnlyWhileTextIsShown) {
    ColourHost host;
    host.show(QStringLiteral("int x;\n"));
    ASSERT_EQ(host.highlighter->count(), 1u);
    QEvent change(QEvent::PaletteChange);
    QCoreApplication::sendEvent(host.view, &change);
    EXPECT_EQ(host.highlighter->count(), 2u);
    host.view->reapplyContrast();
    EXPECT_EQ(host.highlighter->count(), 3u);
    host.view->showLoading();
    QCoreApplication::sendEvent(host.view, &change);
    host.view->showEmpty(QStringLiteral("weg"), false);
    QCoreApplication::sendEvent(host.view, &change);
    host.pass(1s);
    EXPECT_EQ(host.highlighter->count(), 3u);
}

// ---- Pictures ---------------------------------------------------------------------------------

const char* const cppSample = R"(#include <string>
#include <vector>

// Counts the words of a line.
namespace demo {

struct Counter {
    int words = 0;
};

int count(const std::string& line) {
    int n = 0;
    bool inWord = false;
    for (char c : line) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++n;
        }
    }
    return n;  /* the total */
}

}  // namespace demo
)";

// The picture once the layouts have followed the last changes, as the event loop would have it.
bool picture(QWidget& window, const QString& name) {
    QCoreApplication::processEvents();
    return testing::saveScreenshot(window, name);
}

// An HTML page's style and script bodies take the roles of the languages the page embeds, with
// the shipped grammars, in the editor as in the preview.
TEST(EditorColouring, anHtmlPagesStyleAndScriptBodiesTakeTheirLanguagesRolesInTheEditorAndThePreview) {
    auto catalog = std::make_shared<highlighting::GrammarCatalog>(
        highlighting::BundledGrammars::load(ZORVIK_STAGED_GRAMMARS), nullptr, std::nullopt,
        std::make_shared<highlighting::UserGrammarGate>());
    const std::shared_ptr<filekitcore::Clock> clock(std::shared_ptr<filekitcore::Clock>(),
                                                    &filekitcore::ContinuousClock::shared());
    const std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <style>\n    body { margin: 0; color: #333; }\n  </style>\n"
                             "  <script type=\"text/javascript\">\n    const n = \"x\";\n    function f() { return n; }\n"
                             "  </script>\n</head>\n</html>\n";
    const QString text = QString::fromStdString(page);
    const auto roleAt = [&](const std::vector<EditorTextView::ForegroundRun>& runs, const char* word) {
        const std::int64_t at = text.indexOf(QString::fromLatin1(word));
        for (const auto& run : runs)
            if (run.start <= at && at < run.start + run.length) return run.role;
        return SyntaxRole::plain;
    };
    const auto expectEmbeddedRoles = [&](const std::vector<EditorTextView::ForegroundRun>& runs) {
        EXPECT_NE(roleAt(runs, "margin"), SyntaxRole::plain);  // a CSS property
        EXPECT_EQ(roleAt(runs, "const"), SyntaxRole::keyword);
        EXPECT_EQ(roleAt(runs, "function"), SyntaxRole::keyword);
        EXPECT_EQ(roleAt(runs, "\"x\""), SyntaxRole::string);
        EXPECT_NE(roleAt(runs, "html"), SyntaxRole::plain);  // the page's own tags
    };
    {
        SCOPED_TRACE("editor");
        ViewHost host({620, 420});
        host.view->setHighlighter(std::make_shared<highlighting::Highlighter>(catalog, clock));
        host.view->showDocument(text, QStringLiteral("page.html"), std::nullopt,
                                {EditorEncoding::utf8, LineEnding::lf, false}, std::nullopt);
        ASSERT_TRUE(eventsUntil([&] { return !host.view->isColouring() && host.view->mayBeColoured(); }));
        expectEmbeddedRoles(host.view->textView()->foregroundRuns());
        host.view->setHighlighter(nullptr);
    }
    {
        SCOPED_TRACE("preview");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* preview = new PreviewView(&window);
        layout->addWidget(preview);
        window.resize(620, 420);
        window.show();
        preview->setHighlighter(std::make_shared<highlighting::Highlighter>(catalog, clock));
        preview::LoadedText loaded;
        loaded.text = page;
        loaded.byteCount = static_cast<std::int64_t>(page.size());
        preview->showText(loaded, "/tmp/page.html", true);
        ASSERT_TRUE(eventsUntil([&] { return !preview->isColouring() && !preview->textView().foregroundRuns().empty(); }));
        expectEmbeddedRoles(preview->textView().foregroundRuns());
        preview->setHighlighter(nullptr);
    }
}

TEST(EditorView, screenshots) {
    auto catalog = std::make_shared<highlighting::GrammarCatalog>(
        highlighting::BundledGrammars::load(ZORVIK_STAGED_GRAMMARS), nullptr, std::nullopt,
        std::make_shared<highlighting::UserGrammarGate>());
    const std::shared_ptr<filekitcore::Clock> clock(std::shared_ptr<filekitcore::Clock>(),
                                                    &filekitcore::ContinuousClock::shared());
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        {
            ViewHost host({620, 420});
            auto highlighter = std::make_shared<highlighting::Highlighter>(catalog, clock);
            host.view->setHighlighter(highlighter);
            host.view->showDocument(QString::fromUtf8(cppSample), QStringLiteral("count.cpp"), std::nullopt,
                                    {EditorEncoding::utf8, LineEnding::lf, false}, std::nullopt);
            EXPECT_TRUE(eventsUntil([&] { return !host.view->isColouring() && host.view->mayBeColoured(); }));
            QTest::keyClick(host.view->textView(), Qt::Key_Down);
            QTest::keyClick(host.view->textView(), Qt::Key_End);
            EXPECT_TRUE(picture(host.window, QStringLiteral("EditorView-coloured") + look));
            host.view->setHighlighter(nullptr);
        }
        {
            ViewHost host({860, 220});
            host.view->showDocument(QStringLiteral("[server]\nport = 22\n"), QStringLiteral("sshd_config"),
                                    QStringLiteral("build-01.example"), {EditorEncoding::utf8, LineEnding::crlf, true},
                                    EditorReadOnlyReason::noAtomicRename);
            EXPECT_TRUE(picture(host.window, QStringLiteral("EditorView-readOnly") + look));
        }
        {
            ViewHost host({620, 220});
            host.show(QStringLiteral("alt"));
            host.view->showLoading();
            EXPECT_TRUE(picture(host.window, QStringLiteral("EditorView-loading") + look));
            host.view->showEmpty(QStringLiteral("Die Datei ist keine Textdatei."), true);
            EXPECT_TRUE(picture(host.window, QStringLiteral("EditorView-refused") + look));
        }
        {
            ColourHost host;
            host.window.resize(620, 220);
            host.show(QStringLiteral("2026-12-19 14:00:00 INFO a line of the log\n").repeated(100'000), std::nullopt,
                      QStringLiteral("huge.log"));
            EXPECT_TRUE(picture(host.window, QStringLiteral("EditorView-tooLarge") + look));
        }
    }
    setDesktopPrefersDark(std::nullopt);
    catalog.reset();
    EXPECT_TRUE(highlighting::HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + 60s));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
