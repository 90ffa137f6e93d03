// The search window with its head, table and status line, driven by keys and clicks over a real
// store: presenting, closing, the divider, Start/Stopp on Return, hand-over and reveal, the
// archive note, the folder chooser, and pictures for a person to look at.

#include "AppShell/Search/SearchResultsTableController.h"
#include "AppShell/Search/SearchWindowController.h"
#include "AppShell/Search/SearchWindowTesting.h"
#include "AppShell/Support/SheetTesting.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/Support/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::SearchWindowStore;
using filekitcore::FSPath;
using Kind = SearchWindowStore::State::Kind;

class SearchWindowTest : public testing::SearchWindowFixture {
protected:
    std::unique_ptr<SearchWindowController> window;
    int handedOver = 0;
    std::vector<std::function<void(std::optional<FSPath>)>> chooserAnswers;

    void open(bool scripted = true) {
        make(scripted);
        window = std::make_unique<SearchWindowController>(
            search, settings, commands::RowFormatter::system(), "Search",
            [this](std::function<void(std::optional<FSPath>)> answer) { chooserAnswers.push_back(std::move(answer)); },
            [this] { ++handedOver; }, &defaults);
    }
    void TearDown() override {
        window.reset();
        SearchWindowFixture::TearDown();
    }
    SearchCriteriaView& head() { return *window->head(); }
    void presentAndShow() {
        window->present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        settleUI();
    }
    int fitting() { return head().fittingHeight(window->splitter()->width()); }
    int lowerHeight() { return window->splitter()->sizes().value(1); }
    void dragDivider(int dy) {
        QSplitterHandle* handle = window->splitter()->handle(1);
        const QPoint middle(handle->width() / 2, 0);
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        QTest::mouseMove(handle, middle + QPoint(0, dy / 2));
        QTest::mouseMove(handle, middle + QPoint(0, dy));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(0, dy));
        settleUI();
    }
};

TEST_F(SearchWindowTest, PresentFillsTheCriteriaOnlyFromOffScreen) {
    open();
    const FSPath left = folder("left");
    search->editQuery([](search::SearchQuery& q) { q.root = FSPath::local("relativ"); });
    search->start();
    ASSERT_TRUE(search->validationError());
    EXPECT_EQ(window->window()->windowTitle(), "Tiefensuche");
    EXPECT_EQ(window->window()->minimumSize(), QSize(720, 700));
    EXPECT_EQ(window->window()->helpTopic(), HelpTopic::search);

    presentAndShow();
    EXPECT_EQ(search->query().root, left);
    EXPECT_FALSE(search->validationError());
    EXPECT_EQ(head().rootField()->text(), QString::fromStdString(left.posix()));
    EXPECT_FALSE(head().validationLabel()->isVisible());

    // Edited by hand, then minimised: a second present keeps what the user typed.
    head().nameField()->setFocus();
    QTest::keyClicks(head().nameField(), "*.md");
    EXPECT_EQ(search->query().namePattern, "*.md");
    head().rootField()->clear();
    QTest::keyClicks(head().rootField(), "/tmp/");
    EXPECT_EQ(search->query().root, FSPath::local("/tmp"));
    EXPECT_EQ(head().rootField()->text(), "/tmp/");  // the typed slash stays
    window->window()->setWindowState(Qt::WindowMinimized);
    settleUI();
    window->present();
    settleUI();
    EXPECT_FALSE(window->window()->isMinimized());
    EXPECT_EQ(search->query().root, FSPath::local("/tmp"));
    EXPECT_EQ(search->query().namePattern, "*.md");
    // A second present while the window is up changes nothing either.
    window->present();
    EXPECT_EQ(search->query().root, FSPath::local("/tmp"));

    // The folder chooser: a cancel changes nothing, a folder becomes the root.
    QTest::mouseClick(head().chooseButton(), Qt::LeftButton);
    ASSERT_EQ(chooserAnswers.size(), 1u);
    chooserAnswers[0](std::nullopt);
    EXPECT_EQ(search->query().root, FSPath::local("/tmp"));
    QTest::mouseClick(head().chooseButton(), Qt::LeftButton);
    ASSERT_EQ(chooserAnswers.size(), 2u);
    chooserAnswers[1](folder("right"));
    EXPECT_EQ(search->query().root, folder("right"));
    EXPECT_EQ(head().rootField()->text(), QString::fromStdString(folder("right").posix()));
}

// The keyboard starts in the first criterion; Escape closes the window as Ctrl+W does.
TEST_F(SearchWindowTest, TheWindowOpensInTheNamePatternAndEscapeClosesIt) {
    open();
    presentAndShow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    EXPECT_EQ(QApplication::focusWidget(), head().nameField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->window()->isVisible());
    presentAndShow();
    ASSERT_TRUE(window->window()->isVisible());
    head().contentField()->setFocus();
    QTest::keyClick(head().contentField(), Qt::Key_Escape);
    EXPECT_FALSE(window->window()->isVisible());
}

TEST_F(SearchWindowTest, CtrlWClosesAndStopsTheRunOtherChordsAreNotTaken) {
    open();
    presentAndShow();
    search->start();
    ASSERT_EQ(search->state().kind, Kind::running);
    for (auto modifiers : {Qt::ControlModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::AltModifier,
                           Qt::ControlModifier | Qt::MetaModifier}) {
        QTest::keyClick(window->window(), Qt::Key_W, modifiers);
        EXPECT_TRUE(window->window()->isVisible());
    }
    EXPECT_EQ(search->state().kind, Kind::running);
    QTest::keyClick(window->window(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(search->state().kind, Kind::stopped);
    // Kept for the next present.
    presentAndShow();
    EXPECT_TRUE(window->window()->isVisible());
}

TEST_F(SearchWindowTest, TheDividerFitsTheHeadAndKeepsBothSidesWhileDragging) {
    open();
    presentAndShow();
    EXPECT_GE(window->dividerPosition(), SearchWindowController::lowestDivider);
    EXPECT_GE(window->dividerPosition(), fitting());
    const int closed = window->dividerPosition();

    dragDivider(-400);
    EXPECT_GE(window->dividerPosition(), std::min(fitting(), window->splitter()->height()));
    dragDivider(2000);
    EXPECT_GE(lowerHeight(), SearchWindowController::resultsMinimum);

    // "Erweitert" opens: the head grows and the divider follows; closing it shrinks it again.
    QTest::mouseClick(head().disclosure(), Qt::LeftButton);
    EXPECT_TRUE(settings.searchAdvancedExpanded());
    settleUI();
    EXPECT_TRUE(head().capField()->isVisible());
    EXPECT_GT(window->dividerPosition(), closed);
    EXPECT_GE(window->dividerPosition(), fitting());
    const int open = window->dividerPosition();
    // A validation error grows it once more.
    head().minSizeField()->setFocus();
    QTest::keyClicks(head().minSizeField(), "10");
    head().maxSizeField()->setFocus();
    QTest::keyClicks(head().maxSizeField(), "1");
    QTest::keyClick(head().maxSizeField(), Qt::Key_Return);
    EXPECT_EQ(search->validationError(), "Die Mindestgröße ist größer als die Höchstgröße.");
    settleUI();
    EXPECT_TRUE(head().validationLabel()->isVisible());
    EXPECT_GT(window->dividerPosition(), open);
    const int withError = window->dividerPosition();
    QTest::mouseClick(head().disclosure(), Qt::LeftButton);
    settleUI();

    EXPECT_LT(window->dividerPosition(), withError);

    // The limits as numbers: room below for the results, never into the head's fitting height.
    const std::vector<std::tuple<int, int, int, int>> limits = {
        {50, 600, 300, 300}, {590, 600, 300, 480}, {350, 600, 300, 350}, {100, 200, 300, 200}, {10, 600, 150, 150},
    };
    for (const auto& [proposed, height, fit, expected] : limits)
        EXPECT_EQ(SearchWindowController::limitedDivider(proposed, height, fit), expected) << proposed << " " << height;
}

TEST_F(SearchWindowTest, ReturnStartsAndStopsAndTheCriteriaWaitDuringARun) {
    open();
    settings.setSearchAdvancedExpanded(true);
    presentAndShow();
    EXPECT_EQ(head().startButton()->text(), "Start");
    EXPECT_FALSE(head().handOverButton()->isEnabled());
    search->batchSize = 1;
    head().nameField()->setFocus();
    QTest::keyClick(head().nameField(), Qt::Key_Return);
    ASSERT_EQ(search->state().kind, Kind::running);
    EXPECT_EQ(head().startButton()->text(), "Stopp");
    EXPECT_FALSE(head().nameField()->isEnabled());
    EXPECT_FALSE(head().rootField()->isEnabled());
    EXPECT_FALSE(head().contentField()->isEnabled());
    EXPECT_FALSE(head().capField()->isEnabled());
    EXPECT_FALSE(head().handOverButton()->isEnabled());  // no hits yet
    // The disclosure still toggles.
    EXPECT_TRUE(head().disclosure()->isEnabled());
    QTest::mouseClick(head().disclosure(), Qt::LeftButton);
    EXPECT_FALSE(settings.searchAdvancedExpanded());
    QTest::mouseClick(head().disclosure(), Qt::LeftButton);
    EXPECT_TRUE(settings.searchAdvancedExpanded());

    ASSERT_TRUE(deliver({hit(search->query().root, {"a"})}, 1));
    settleUI();
    EXPECT_TRUE(head().handOverButton()->isEnabled());
    EXPECT_EQ(window->statusLabel()->text().toStdString(), "1 Treffer in " + folder("left").posix());
    QTest::keyClick(head().nameField(), Qt::Key_Return);
    EXPECT_EQ(search->state().kind, Kind::stopped);
    settleUI();
    EXPECT_EQ(head().startButton()->text(), "Start");
    EXPECT_TRUE(head().nameField()->isEnabled());
    EXPECT_TRUE(head().handOverButton()->isEnabled());
    EXPECT_EQ(window->statusLabel()->text().toStdString(), "1 Treffer in " + folder("left").posix() + " · abgebrochen");

    // A failed root turns the hand-over off.
    search->start();
    ASSERT_TRUE(deliver({hit(search->query().root, {"b"})}, 1));
    feed().finish(filekitcore::AnyError(search::SearchError::rootUnreadable(search->query().root, ENOENT)));
    ASSERT_TRUE(settledAs(Kind::failed));
    settleUI();
    EXPECT_FALSE(head().handOverButton()->isEnabled());
    EXPECT_EQ(window->statusLabel()->text(), "Die Suchwurzel gibt es nicht.");
}

TEST_F(SearchWindowTest, AnArchiveRootBlocksTheContentAndEmptiesItOnce) {
    open();
    presentAndShow();
    head().contentField()->setFocus();
    QTest::keyClicks(head().contentField(), "geheim");
    ASSERT_TRUE(search->query().content);
    EXPECT_FALSE(head().blockedNote()->isVisible());
    const FSPath archive(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), {"docs"}, true);
    search->editQuery([&](search::SearchQuery& q) { q.root = archive; });
    settleUI();
    EXPECT_FALSE(search->query().content);
    EXPECT_EQ(head().contentField()->text(), "");
    EXPECT_FALSE(head().contentField()->isEnabled());
    EXPECT_FALSE(head().regexBox()->isEnabled());
    EXPECT_TRUE(head().blockedNote()->isVisible());
    EXPECT_EQ(head().blockedNote()->text(), "Inhaltssuche ist in Archiven nicht verfügbar.");
    EXPECT_EQ(head().rootField()->text(), "/docs");
    // Typing keeps the archive's endpoint.
    head().rootField()->setFocus();
    QTest::keyClicks(head().rootField(), "/sub");
    EXPECT_EQ(search->query().root.endpoint(), archive.endpoint());
    EXPECT_EQ(search->query().root.components(), (std::vector<std::string>{"docs", "sub"}));
}

TEST_F(SearchWindowTest, ALongValidationMessageShowsAtMostThreeLines) {
    open();
    presentAndShow();
    QTest::mouseClick(head().regexBox(), Qt::LeftButton);
    head().contentField()->setFocus();
    std::string pattern = "(";
    for (int i = 0; i < 120; ++i) pattern += "wort ";
    QTest::keyClicks(head().contentField(), QString::fromStdString(pattern));
    QTest::keyClick(head().contentField(), Qt::Key_Return);
    ASSERT_EQ(search->validationError(), "Ungültiges Suchmuster: " + pattern);
    settleUI();
    const QLabel* label = head().validationLabel();
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_LE(label->height(), 3 * label->fontMetrics().lineSpacing() + 4);
    EXPECT_GE(window->dividerPosition(), fitting());
    EXPECT_GE(lowerHeight(), SearchWindowController::resultsMinimum);
}

TEST_F(SearchWindowTest, ARealRunHandsOverAndADoubleClickMovesTheActivePaneToTheHit) {
    touch(dir("left/sub") / "needle.txt");
    touch(dir("left") / "needle2.txt");
    open(false);
    presentAndShow();
    head().nameField()->setFocus();
    QTest::keyClicks(head().nameField(), "needle*");
    QTest::mouseClick(head().startButton(), Qt::LeftButton);
    ASSERT_TRUE(settledAs(Kind::done));
    settleUI();
    ASSERT_EQ(window->results()->rows().size(), 2u);
    EXPECT_EQ(window->statusLabel()->text().toStdString().rfind("2 Treffer in " + folder("left").posix() + " · ", 0), 0u);

    QTableView* table = window->results()->tableView();
    int row = 0;
    while (window->results()->rows().hit(static_cast<std::size_t>(row)).item.name != "needle.txt") ++row;
    const QRect cell = table->visualRect(table->model()->index(row, 0));
    QSignalSpy doubleClicks(table, &QAbstractItemView::doubleClicked);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(doubleClicks.count(), 1);
    settle();
    EXPECT_EQ(store->source().stack().active().pane.location.path, folder("left/sub"));
    EXPECT_TRUE(window->window()->isVisible());
    // Below the last row: nothing.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, QPoint(10, table->viewport()->height() - 5));
    settle();
    EXPECT_EQ(store->source().stack().active().pane.location.path, folder("left/sub"));

    QTest::mouseClick(head().handOverButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(handedOver, 1);
    EXPECT_FALSE(window->window()->isVisible());
    ASSERT_TRUE(store->source().stack().active().pane.results);
    EXPECT_FALSE(store->source().stack().active().pane.results->isIncomplete());
}

TEST_F(SearchWindowTest, Screenshots) {
    open();
    window->window()->resize(860, 720);
    presentAndShow();
    const auto picture = [&](const QString& name) {
        testing::inBothLooks([&](const QString& suffix) {
            settleUI();
            EXPECT_TRUE(paneui::testing::saveScreenshot(*window->window(), name + suffix));
        });
        settleUI();
    };
    picture("search-window-idle");

    search->batchSize = 5;
    search->start();
    const FSPath root = search->query().root;
    std::vector<search::SearchHit> hits;
    const char* names[] = {"Bericht 2.pdf", "Bericht 10.pdf", "notizen.txt", "Urlaub.jpg", "budget.ods"};
    for (int i = 0; i < 5; ++i)
        hits.push_back(hit(root, i % 2 ? std::vector<std::string>{"Projekte", names[i]} : std::vector<std::string>{names[i]},
                           1000 + i * 700000, 1700000000 + i * 86400));
    ASSERT_TRUE(deliver(hits, 5));
    search::SearchProgress progress;
    progress.directoriesVisited = 40;
    progress.entriesSeen = 873;
    progress.currentDirectory = root.appending("Projekte");
    feed().yield(progress);
    ASSERT_TRUE(pump([&] { return search->progress().has_value(); }));
    settleUI();
    window->results()->sort(SearchResultRows::Column::name, true);
    picture("search-window-running");

    search::SearchSummary summary;
    summary.matches = 5;
    summary.directoriesVisited = 41;
    summary.entriesSeen = 900;
    search::SkippedDirectory skipped;
    skipped.path = root.appending("privat");
    summary.skippedDirectories = {skipped, skipped};
    summary.skippedEntries = 1;
    summary.contentSkipped = 5;
    summary.contentTimedOut = 2;
    summary.contentSuspended = 1;
    feed().yield(summary);
    ASSERT_TRUE(settledAs(Kind::done));
    settleUI();
    EXPECT_NE(window->statusLabel()->text().toStdString().find("2 Ordner nicht lesbar, 1 Eintrag übersprungen"),
              std::string::npos);
    picture("search-window-losses");

    QTest::mouseClick(head().disclosure(), Qt::LeftButton);
    head().minSizeField()->setFocus();
    QTest::keyClicks(head().minSizeField(), "12");
    head().maxSizeField()->setFocus();
    QTest::keyClicks(head().maxSizeField(), "1");
    QTest::keyClick(head().maxSizeField(), Qt::Key_Return);
    ASSERT_TRUE(search->validationError());
    settleUI();
    EXPECT_EQ(head().disclosure()->text(), "Erweitert \u2022");
    picture("search-window-advanced-error");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
