#include "PaneUI/PaneView/PaneViewFixture.h"

#include "Commands/Pane/PaneLocationHooks.h"
#include "Commands/Pane/SearchResultsSnapshot.h"
#include "Platform/Log.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/PaneCovers/ListingStateView.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/PaneView/FilterBarView.h"
#include "PaneUI/PaneView/QuickSearchOverlay.h"
#include "PaneUI/PathBar/PathBarControls.h"
#include "PaneUI/PathBar/PathBarView.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/FileTable/PaneTableModel.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::PaneSide;

class PaneViewTest : public PaneViewFixture {
protected:
    // Left: "files" with Abc, aBd, b1, xab and a folder "sub"; right: "other" with one file.
    void openDefault() {
        for (auto name : {"Abc", "aBd", "b1", "xab"}) touch(dir("files") / name);
        dir("files/sub");
        touch(dir("other") / "o1");
        openFocused(folder("files"), folder("other"));
    }
    QString bubble() { return left().quickSearchOverlay().label().text(); }
};

TEST_F(PaneViewTest, PartsCarryTheIdentifiersOfTheirSide) {
    openDefault();
    for (auto* pane : {&left(), &right()}) {
        const QString prefix = pane->side() == PaneSide::left ? "zorv.pane.left" : "zorv.pane.right";
        QWidget* root = pane->view();
        for (const char* suffix : {".table", ".status", ".space", ".volumes", ".state"}) {
            EXPECT_NE(root->findChild<QWidget*>(prefix + suffix), nullptr) << (prefix + suffix).toStdString();
        }
    }
}

TEST_F(PaneViewTest, TypeToFindJumpsAndShowsTheTypedText) {
    recorded("bound");
    recorded("function");
    bind("q", CommandID("bound"));
    bind("F5", CommandID("function"));
    openDefault();

    type(leftTable(), Qt::Key_A);
    EXPECT_EQ(left().quickSearchText(), "a");
    EXPECT_EQ(cursorName(store->left()), "Abc");
    type(leftTable(), Qt::Key_B, Qt::ShiftModifier);
    EXPECT_EQ(left().quickSearchText(), "aB");
    EXPECT_EQ(bubble(), "Suche: aB");
    EXPECT_TRUE(left().quickSearchOverlay().isVisible());
    EXPECT_EQ(cursorName(store->left()), "Abc");

    // Running: a bound letter is typed, not performed; a miss keeps the cursor.
    type(leftTable(), Qt::Key_Q);
    EXPECT_EQ(left().quickSearchText(), "aBq");
    EXPECT_TRUE(left().quickSearchOverlay().isMiss());
    EXPECT_EQ(cursorName(store->left()), "Abc");
    EXPECT_TRUE(performed.empty());

    // A function key ends the search and performs its command.
    type(leftTable(), Qt::Key_F5);
    EXPECT_TRUE(pumpUntil([&] { return performed.size() == 1; }));
    EXPECT_FALSE(left().quickSearchText());
    EXPECT_FALSE(left().quickSearchOverlay().isVisible());
    EXPECT_EQ(performed, std::vector<std::string>{"function"});

    // Not running: the bound letter performs.
    type(leftTable(), Qt::Key_Q);
    EXPECT_TRUE(pumpUntil([&] { return performed.size() == 2; }));
    EXPECT_FALSE(left().quickSearchText());
    EXPECT_EQ(performed, (std::vector<std::string>{"function", "bound"}));

    // Escape ends a search and does nothing else.
    store->left().setCursor(std::nullopt);
    type(leftTable(), Qt::Key_X);
    type(leftTable(), Qt::Key_Escape);
    EXPECT_FALSE(left().quickSearchText());

    // Backspace on one character ends the search and leaves the cursor where it went.
    type(leftTable(), Qt::Key_B);
    EXPECT_EQ(cursorName(store->left()), "b1");
    type(leftTable(), Qt::Key_Backspace);
    EXPECT_FALSE(left().quickSearchText());
    EXPECT_FALSE(left().quickSearchOverlay().isVisible());
    EXPECT_EQ(cursorName(store->left()), "b1");
}

// The bubble sits at the bottom of the pane unless the row it found lies there; then it moves onto
// the header line, so the found row is never hidden under it.
TEST_F(PaneViewTest, TheTypeToFindBubbleHidesNoRowItFound) {
    for (int i = 0; i < 60; ++i) touch(dir("files") / ("a" + std::to_string(100 + i)));
    touch(dir("files") / "zz");
    touch(dir("other") / "o1");
    openFocused(folder("files"), folder("other"));
    QWidget& area = left().contentArea();
    QWidget& overlay = left().quickSearchOverlay();
    const auto foundRow = [&]() -> QRect {
        const auto rect = left().table().visibleRowRect(*store->left().pane().cursor);
        if (!rect) return {};
        return QRect(leftTable().viewport()->mapTo(&area, rect->topLeft()), rect->size());
    };
    const QRect header(left().table().headerView().mapTo(&area, QPoint(0, 0)), left().table().headerView().size());

    // The last row: the table scrolls it up to its bottom edge, where the bubble usually is.
    type(leftTable(), Qt::Key_Z);
    pump();
    ASSERT_EQ(cursorName(store->left()), "zz");
    ASSERT_TRUE(foundRow().isValid());
    EXPECT_GE(foundRow().bottom(), area.height() - 40);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_FALSE(overlay.geometry().intersects(foundRow()));
    EXPECT_TRUE(overlay.geometry().intersects(header));
    EXPECT_TRUE(area.rect().contains(overlay.geometry()));
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        panes->window.update();
        pump();
        EXPECT_TRUE(saveScreenshot(panes->window, QStringLiteral("pane-type-to-find-last-row-") + (dark ? "dark" : "light")));
    }
    setDesktopPrefersDark(std::nullopt);

    // A row at the top: the bubble stays at the bottom, 8 px from the edges.
    type(leftTable(), Qt::Key_Escape);
    type(leftTable(), Qt::Key_A);
    pump();
    ASSERT_EQ(cursorName(store->left()), "a100");
    EXPECT_FALSE(overlay.geometry().intersects(foundRow()));
    EXPECT_EQ(overlay.geometry().left(), 8);
    EXPECT_EQ(overlay.geometry().bottom() + 1, area.height() - 8);

}

TEST_F(PaneViewTest, TheTypedCharacterOfAChord) {
    struct Case {
        const char* chord;
        std::optional<std::string> typed;
    };
    const Case cases[] = {{"a", "a"}, {"shift+a", "A"}, {"shift+ß", "ß"}, {"cmd+a", std::nullopt},
                          {"opt+a", std::nullopt}, {"ctrl+a", std::nullopt}, {"space", std::nullopt},
                          {"F3", std::nullopt}, {"shift+ä", "Ä"}};
    for (const Case& c : cases) {
        EXPECT_EQ(PaneViewController::quickSearchCharacter(*KeyChord::parse(c.chord)), c.typed) << c.chord;
    }
}

TEST_F(PaneViewTest, AFolderThatCannotBeListedShowsTheErrorCard) {
    recorded("bound");
    bind("z", CommandID("bound"));
    openDefault();
    const auto gone = temp.path() / "gone";
    store->left().navigate(FSPath::local(gone.string()));
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().listing.isFailed(); }));
    pump();

    ListingStateView& cover = left().listingState();
    EXPECT_TRUE(cover.isVisible());
    EXPECT_FALSE(leftTable().isVisible());
    EXPECT_TRUE(cover.retryButton().isVisible());
    EXPECT_EQ(cover.retryButton().text(), "Erneut versuchen");
    EXPECT_EQ(cover.shownSymbolName(), "questionmark.folder");
    EXPECT_EQ(cover.titleLabel().textFormat(), Qt::PlainText);

    // Typed characters go to the workspace: no search starts, a bound letter performs.
    left().focus();
    pump();
    type(cover, Qt::Key_A);
    EXPECT_FALSE(left().quickSearchText());
    type(cover, Qt::Key_Z);
    EXPECT_TRUE(pumpUntil([&] { return !performed.empty(); }));
    EXPECT_EQ(performed, std::vector<std::string>{"bound"});

    // Retry lists again.
    std::filesystem::create_directory(gone);
    touch(gone / "back");
    QTest::mouseClick(&cover.retryButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().listing.isComplete(); }));
    pump();
    EXPECT_FALSE(cover.isVisible());
    EXPECT_TRUE(leftTable().isVisible());
}

class RecordingLocationHooks final : public commands::PaneLocationHooks {
public:
    int leaves = 0;
    void leaveResults(PaneStore&) override { ++leaves; }
    bool leaveArchiveIfFileIsMissingNow(PaneStore&) override { return false; }
    void leaveArchiveIfFileIsGone(PaneStore&) override {}
    void archiveFileChanged(PaneStore&) override {}
};

TEST_F(PaneViewTest, EscapeInAResultListDismissesTheFilterFirstThenLeaves) {
    openDefault();
    auto hooks = std::make_shared<RecordingLocationHooks>();
    PaneStore& pane = store->left();
    pane.setLocationHooks(hooks);
    pane.openResultsTab(commands::SearchResultsSnapshot(folder("files"), "Treffer", {}, pane.historyEntry(pane.pane()),
                                                        false, false),
                        false);
    pump();
    left().focus();
    pump();
    pane.setFilter("ab");
    pump();
    EXPECT_TRUE(left().filterBar().isVisible());

    type(leftTable(), Qt::Key_Escape);
    EXPECT_TRUE(pane.pane().filter.pattern().empty());
    EXPECT_FALSE(left().filterBar().isVisible());
    EXPECT_EQ(hooks->leaves, 0);

    left().focus();
    type(leftTable(), Qt::Key_Escape);
    EXPECT_EQ(hooks->leaves, 1);
}

TEST_F(PaneViewTest, StoreChangesBeforeARenderGiveOneRender) {
    openDefault();
    const auto before = left().renderCount();
    store->left().moveCursor(1);
    store->left().moveCursor(1);
    EXPECT_EQ(left().renderCount(), before);
    pump();
    EXPECT_EQ(left().renderCount(), before + 1);

    // The render armed the observation again.
    bool rendered = false;
    left().awaitRendered([&] { rendered = true; });
    store->left().moveCursor(-1);
    pump();
    EXPECT_EQ(left().renderCount(), before + 2);
    EXPECT_TRUE(rendered);

    // A pane closed before its render runs is not rendered.
    store->left().moveCursor(1);
    panes->left.reset();
    pump();
}

TEST_F(PaneViewTest, HeaderClicksSortAndDoubleClickEntersAFolder) {
    enterCommand();
    openDefault();
    PaneTableHeaderView& header = left().table().headerView();
    const auto clickHeader = [&](PaneColumn column) {
        const int section = PaneTableModel::columnIndex(column);
        const QPoint at(header.sectionViewportPosition(section) + header.sectionSize(section) / 2, header.height() / 2);
        QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        pump();
    };
    clickHeader(PaneColumn::name);
    EXPECT_EQ(store->left().pane().sort, (commands::SortSpec{commands::SortKey::name, false}));
    clickHeader(PaneColumn::name);
    EXPECT_EQ(store->left().pane().sort, (commands::SortSpec{commands::SortKey::name, true}));
    clickHeader(PaneColumn::size);
    EXPECT_EQ(store->left().pane().sort, (commands::SortSpec{commands::SortKey::size, true}));
    clickHeader(PaneColumn::name);

    // Double-clicking "sub" in the right pane makes it active and enters the folder.
    store->setActiveSide(PaneSide::right);
    pump();
    int row = -1;
    const auto& rows = left().table().renderedRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].fullName == "sub") row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    const QRect rect = leftTable().rowRect(row);
    const QPoint at(leftTable().columnViewportPosition(PaneTableModel::columnIndex(PaneColumn::name)) + 30,
                    rect.center().y());
    QTest::mouseDClick(leftTable().viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("files/sub"); }));
    EXPECT_EQ(store->activeSide(), PaneSide::left);
}

TEST_F(PaneViewTest, ADropFromTheOtherPaneNamesTheOtherSideAsSource) {
    openDefault();
    struct Drop {
        std::vector<FSPath> sources;
        FSPath target;
        bool move;
        std::optional<PaneSide> source;
        PaneSide targetSide;
    };
    std::vector<Drop> drops;
    right().dropRunner = [&](std::vector<FSPath> sources, FSPath target, bool move, std::optional<PaneSide> source,
                             PaneSide targetSide, auto done) {
        drops.push_back({std::move(sources), std::move(target), move, source, targetSide});
        done({});
    };
    right().table().onDrop({folder("files/sub")}, folder("other"), false, DropSourceKind::otherPane);
    right().table().onDrop({FSPath::local("/tmp/x")}, folder("other"), true, DropSourceKind::external);
    pump();
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].source, PaneSide::left);
    EXPECT_EQ(drops[0].targetSide, PaneSide::right);
    EXPECT_EQ(drops[0].sources, std::vector<FSPath>{folder("files/sub")});
    EXPECT_FALSE(drops[1].source);
    EXPECT_TRUE(drops[1].move);
}

TEST_F(PaneViewTest, AMessageShowsOnlyOnTheActivePaneAndMovesWithIt) {
    openDefault();
    store->post({"Etwas ging schief", true, commands::TransientStatus::defaultDuration});
    pump();
    EXPECT_EQ(left().statusLine().transientText(), "Etwas ging schief");
    EXPECT_TRUE(left().statusLine().transientIsFailure);
    EXPECT_FALSE(right().statusLine().transientText());

    store->setActiveSide(PaneSide::right);
    pump();
    EXPECT_FALSE(left().statusLine().transientText());
    EXPECT_EQ(right().statusLine().transientText(), "Etwas ging schief");
    EXPECT_TRUE(right().statusLine().transientIsFailure);
    EXPECT_TRUE(right().card().isActive());
    EXPECT_FALSE(left().card().isActive());
}

TEST_F(PaneViewTest, AFailedCommandIsLoggedPrivately) {
    std::vector<platform::LogLine> lines;
    platform::LogCapture capture([&](const platform::LogLine& line) { lines.push_back(line); });
    PaneViewController::report(AnyError(PosixError(EIO)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].subsystem, "quintaris.zorvik.paneui");
    EXPECT_EQ(lines[0].category, "commands");
    EXPECT_EQ(lines[0].message, "Kommando gescheitert: <private>");
}

TEST_F(PaneViewTest, Screenshots) {
    openDefault();
    type(leftTable(), Qt::Key_B);  // the type-to-find bubble
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        for (const bool contrast : {false, true}) {
            if (dark && contrast) continue;
            overrideIncreaseContrast(contrast);
            panes->window.update();
            pump();
            const QString name = QStringLiteral("pane-view-") + (dark ? "dark" : "light") + (contrast ? "-contrast" : "");
            EXPECT_TRUE(saveScreenshot(panes->window, name));
        }
    }
    overrideIncreaseContrast(false);
    setDesktopPrefersDark(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
