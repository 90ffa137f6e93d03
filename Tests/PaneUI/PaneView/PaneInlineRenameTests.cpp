#include "PaneUI/PaneView/PaneViewFixture.h"

#include "PaneUI/PaneView/FilterBarView.h"
#include "PaneUI/Themes/ColorMath.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::CursorRow;
using commands::PaneSide;
namespace fs = std::filesystem;

class PaneInlineRenameTest : public PaneViewFixture {
protected:
    std::shared_ptr<RecordingPresenter> recorder = std::make_shared<RecordingPresenter>();

    // Left: "files" with "report.final.pdf", "notes.txt" and a folder "sub"; right: "other".
    void openDefault() {
        presenter = recorder;
        recorded("rename");  // the sheet's rename: runs when the pane does not rename in place
        bind("F2", CommandID::rename);
        bind("cmd+f", CommandID::toggleFilter);
        touch(dir("files") / "report.final.pdf");
        touch(dir("files") / "notes.txt");
        dir("files/sub");
        touch(dir("other") / "o1");
        openFocused(folder("files"), folder("other"));
    }
    fs::path files() { return temp.path() / "files"; }
    void cursorOn(const std::string& name) {
        PaneStore& pane = store->left();
        pane.setCursor(CursorRow::item(pane.pane().key(*entry(pane, name))));
        pump();
    }
    QLineEdit* editor() { return leftTable().renameFieldEditor.data(); }
    // Waits until the commit of the name editor has been settled.
    void awaitCommit(const std::function<void()>& ending) {
        bool settled = false;
        left().awaitRenameCommit([&] { settled = true; });
        ending();
        ASSERT_TRUE(pumpUntil([&] { return settled; }));
        settlePanes();
    }
    void commit(const std::string& name, const std::string& text) {
        bool done = false;
        left().commitRename(*entry(store->left(), name), text, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        settlePanes();
    }
};

TEST_F(PaneInlineRenameTest, TheRenameChordOpensTheEditorAndReturnRenamesOnDisk) {
    openDefault();
    cursorOn("report.final.pdf");
    type(leftTable(), Qt::Key_F2);
    ASSERT_TRUE(left().isRenamingInline());
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "report.final.pdf");
    EXPECT_EQ(editor()->selectedText(), "report.final");
    EXPECT_EQ(QApplication::focusWidget(), editor());
    EXPECT_EQ(store->left().suppressionDepth(), 1);
    EXPECT_TRUE(performed.empty());

    QTest::keyClicks(editor(), "summary");
    awaitCommit([&] { QTest::keyClick(editor(), Qt::Key_Return); });
    EXPECT_FALSE(left().isRenamingInline());
    EXPECT_EQ(store->left().suppressionDepth(), 0);
    EXPECT_TRUE(fs::exists(files() / "summary.pdf"));
    EXPECT_FALSE(fs::exists(files() / "report.final.pdf"));
    EXPECT_EQ(QApplication::focusWidget(), &leftTable());
    ASSERT_TRUE(pumpUntil([&] { return entry(store->left(), "summary.pdf").has_value(); }));
    EXPECT_TRUE(recorder->errors.empty());
    EXPECT_TRUE(performed.empty());
}

TEST_F(PaneInlineRenameTest, EscapeLeavesTheName) {
    openDefault();
    cursorOn("notes.txt");
    type(leftTable(), Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), "other");
    type(*editor(), Qt::Key_Escape);
    EXPECT_FALSE(left().isRenamingInline());
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(store->left().suppressionDepth(), 0);
    EXPECT_EQ(QApplication::focusWidget(), &leftTable());
    settlePanes();
    EXPECT_TRUE(fs::exists(files() / "notes.txt"));
    EXPECT_FALSE(fs::exists(files() / "other.txt"));
}

TEST_F(PaneInlineRenameTest, ClickingIntoTheOtherPaneCommitsAndKeepsTheFocusThere) {
    openDefault();
    cursorOn("notes.txt");
    type(leftTable(), Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), "plan");
    PaneTableView& rightTable = right().table().tableView();
    awaitCommit([&] {
        QTest::mouseClick(rightTable.viewport(), Qt::LeftButton, {}, QPoint(40, 8));
        pump();
    });
    EXPECT_FALSE(left().isRenamingInline());
    EXPECT_TRUE(fs::exists(files() / "plan.txt"));
    EXPECT_EQ(QApplication::focusWidget(), &rightTable);
}

TEST_F(PaneInlineRenameTest, OnlyUsableChangedNamesAreRenamed) {
    openDefault();
    struct Case {
        std::string name;
        bool renames;
    };
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "ä";  // 200 UTF-16 units, 400 bytes: too long for the disk
    const std::vector<Case> cases{
        {std::string(255, 'a'), true}, {std::string(256, 'b'), false}, {umlauts, false},   {"a/b", false},
        {"..", false},                 {".zorv-x", false},              {"notes.txt", false}, {"Notes.txt", true},
    };
    for (const Case& c : cases) {
        commit("notes.txt", c.name);
        EXPECT_EQ(fs::exists(files() / "notes.txt"), !c.renames) << c.name.size();
        if (!c.renames) continue;
        EXPECT_TRUE(fs::exists(files() / c.name)) << c.name.size();
        fs::rename(files() / c.name, files() / "notes.txt");
        store->left().refresh();
        ASSERT_TRUE(pumpUntil([&] { return entry(store->left(), "notes.txt").has_value(); })) << c.name.size();
        settlePanes();
    }
    EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(PaneInlineRenameTest, AFailedRenameIsShownByThePresenter) {
    openDefault();
    commit("notes.txt", "sub");  // a folder of that name is there already
    EXPECT_TRUE(fs::exists(files() / "notes.txt"));
    EXPECT_EQ(recorder->errors.size(), 1u);
}

TEST_F(PaneInlineRenameTest, WatchEventsKeepTheEditorButAListingOfOtherRowsEndsIt) {
    openDefault();
    cursorOn("notes.txt");
    type(leftTable(), Qt::Key_F2);
    ASSERT_TRUE(left().isRenamingInline());

    touch(files() / "new.txt");
    ASSERT_TRUE(pumpUntil([&] {
        clock.advance(std::chrono::milliseconds(150));
        return store->left().hasPendingInvalidation();
    }));
    pump();
    EXPECT_TRUE(left().isRenamingInline());
    EXPECT_NE(editor(), nullptr);
    EXPECT_FALSE(entry(store->left(), "new.txt").has_value());

    store->left().refresh();
    ASSERT_TRUE(pumpUntil([&] { return entry(store->left(), "new.txt").has_value(); }));
    pump();
    EXPECT_FALSE(left().isRenamingInline());
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(fs::exists(files() / "notes.txt"));
}

TEST_F(PaneInlineRenameTest, PlacesWithoutARenameInPlaceLeaveTheChordToTheWorkspace) {
    openDefault();
    // The parent row.
    store->left().setCursor(CursorRow::parent());
    pump();
    type(leftTable(), Qt::Key_F2);
    EXPECT_FALSE(left().isRenamingInline());
    ASSERT_TRUE(pumpUntil([&] { return !performed.empty(); }));
    EXPECT_EQ(performed, (std::vector<std::string>{"rename"}));

    // A write-protected tab.
    cursorOn("notes.txt");
    store->left().toggleWriteProtection(store->left().stack().active().id);
    pump();
    EXPECT_FALSE(left().canBeginInlineRename());
    EXPECT_FALSE(left().beginInlineRename());
    store->left().toggleWriteProtection(store->left().stack().active().id);
    pump();
    EXPECT_TRUE(left().canBeginInlineRename());

    // A folder that failed to load.
    store->left().navigate(FSPath::local((temp.path() / "gone").string()));
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().listing.isFailed(); }));
    pump();
    EXPECT_FALSE(left().canBeginInlineRename());
    EXPECT_FALSE(left().beginInlineRename());
}

TEST_F(PaneInlineRenameTest, ALocationChangeAbortsTheRename) {
    openDefault();
    cursorOn("notes.txt");
    ASSERT_TRUE(left().beginInlineRename());
    QTest::keyClicks(editor(), "x");
    store->left().navigate(folder("other"));
    ASSERT_TRUE(pumpUntil([&] { return !left().isRenamingInline(); }));
    settlePanes();
    EXPECT_EQ(store->left().suppressionDepth(), 0);
    EXPECT_TRUE(fs::exists(files() / "notes.txt"));
}

TEST_F(PaneInlineRenameTest, TheFilterFieldKeepsTypedTextUntilTheLocationChanges) {
    openDefault();
    type(leftTable(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(left().filterBar().isVisible());
    QLineEdit& field = left().filterBar().field();
    EXPECT_EQ(QApplication::focusWidget(), &field);
    QTest::keyClicks(&field, "no");
    pump();
    EXPECT_EQ(store->left().pane().filter.pattern(), "no");

    // A render while the field has the focus leaves the typed text alone.
    store->left().setFilter("report");
    pump();
    EXPECT_EQ(field.text(), "no");
    EXPECT_TRUE(left().filterBar().isVisible());

    // A location change clears it and moves the focus to the table.
    store->left().navigate(folder("files/sub"));
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("files/sub"); }));
    settlePanes();
    EXPECT_FALSE(left().filterBar().isVisible());
    EXPECT_FALSE(left().filterBarExplicitlyOpen());
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(QApplication::focusWidget(), &leftTable());
}

// The name editor shows its selected part (the base name at the start) in selection colours that
// stand out from the field and carry readable text, in the light and the dark appearance.
TEST_F(PaneInlineRenameTest, TheSelectedPartOfTheNameShowsInBothAppearances) {
    openDefault();
    cursorOn("report.final.pdf");
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        pump();
        type(leftTable(), Qt::Key_F2);
        ASSERT_NE(editor(), nullptr);
        EXPECT_EQ(editor()->selectedText(), "report.final");
        const QPalette& palette = editor()->palette();
        const QColor field = palette.color(QPalette::Active, QPalette::Base);
        const QColor selection = palette.color(QPalette::Active, QPalette::Highlight);
        const QColor ink = palette.color(QPalette::Active, QPalette::HighlightedText);
        EXPECT_EQ(selection.alpha(), 255) << dark;
        EXPECT_GE(contrastRatio(selection, field), ZorvikTheme::textSelectionEdgeContrast) << dark;
        EXPECT_GE(contrastRatio(ink, selection), ZorvikTheme::textSelectionTextContrast) << dark;
        EXPECT_GE(contrastRatio(palette.color(QPalette::Active, QPalette::Text), field), 4.5) << dark;
        // The picture shows the selection as drawn: its pixels are the selection colour.
        const QImage shot = editor()->grab().toImage();
        bool selectionDrawn = false;
        for (int x = 0; x < shot.width() && !selectionDrawn; ++x) {
            selectionDrawn = shot.pixelColor(x, shot.height() / 2).rgb() == selection.rgb();
        }
        EXPECT_TRUE(selectionDrawn) << dark;
        EXPECT_TRUE(saveScreenshot(panes->window, QStringLiteral("pane-inline-rename-selection-") + (dark ? "dark" : "light")));
        type(*editor(), Qt::Key_Escape);
    }
    setDesktopPrefersDark(std::nullopt);
}

TEST_F(PaneInlineRenameTest, Screenshots) {
    openDefault();
    cursorOn("report.final.pdf");
    type(leftTable(), Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(editor(), "Jahresbericht");
    pump();
    EXPECT_TRUE(saveScreenshot(panes->window, "pane-inline-rename"));
    type(*editor(), Qt::Key_Escape);

    type(right().table().tableView(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(&right().filterBar().field(), "o");
    pump();
    EXPECT_TRUE(saveScreenshot(panes->window, "pane-filter-bar"));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
