#include "AppShell/BatchRename/BatchRenameTableController.h"
#include "AppShell/BatchRename/BatchRenameWindowTesting.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/ShownName.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik;
using appshell::BatchRenameNameField;
using appshell::BatchRenameTableController;
using batchrename::RenamePlan;
using Column = BatchRenameTableController::Column;
using Symbol = BatchRenameTableController::RowStatusSymbol;
using Kind = RenamePlan::Status::Kind;
using Reason = RenamePlan::Reason;
using paneui::ThemeRole;

// The table alone in a window of its own, over a real store.
class BatchRenameTable : public appshell::batchrenametesting::BatchRenameUIFixture {
protected:
    std::unique_ptr<BatchRenameTableController> table;
    std::unique_ptr<QWidget> window;
    QTableView* view = nullptr;
    int resets = 0;
    int changedRows = 0;

    void TearDown() override {
        window.reset();
        table.reset();
        settleUI();
    }
    // The table's redraws go to `redraws`, the workspace's queue unless a test keeps them apart.
    void showTable(filekitcore::MainQueue* redraws = nullptr) {
        table = std::make_unique<BatchRenameTableController>(rename, redraws ? *redraws : queue, tableClock);
        view = table->tableView();
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->addWidget(view);
        window->resize(820, 420);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QObject::connect(view->model(), &QAbstractItemModel::modelReset, [this] { ++resets; });
        QObject::connect(view->model(), &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b) { changedRows += b.row() - a.row() + 1; });
    }
    int column(Column c) const { return table->columnIndex(c); }
    QString shown(int row, Column c) const { return cell(*view, row, column(c)); }
    std::vector<std::string> newNamesShown() const {
        std::vector<std::string> names;
        for (int r = 0; r < view->model()->rowCount(); ++r) names.push_back(shown(r, Column::newName).toStdString());
        return names;
    }
    QPoint centre(int row, Column c) const { return view->visualRect(view->model()->index(row, column(c))).center(); }
    // Press, release, double click, release: as a mouse sends them.
    void doubleClick(QPoint at) {
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
        settleUI();
    }
    void doubleClick(int row, Column c = Column::newName) { doubleClick(centre(row, c)); }
    BatchRenameNameField* editor() const { return dynamic_cast<BatchRenameNameField*>(QApplication::focusWidget()); }
    void key(QWidget* target, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(target, k, modifiers);
        settleUI();
    }
    void type(const QString& text) {
        ASSERT_NE(editor(), nullptr);
        QTest::keyClicks(editor(), text);
        settleUI();
    }
    const std::string* typedName(const std::string& relative) {
        const auto found = rename->manualNames().find(at(relative));
        return found == rename->manualNames().end() ? nullptr : &found->second;
    }
};

TEST_F(BatchRenameTable, AnEmptyBatchHasThreeColumnsAndNoRows) {
    buildOn(folder("leer"));
    openAndSettle();
    showTable();
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(headerTitles(*view), (std::vector<std::string>{"Alter Name", "Neuer Name", "Status"}));
    EXPECT_EQ(view->horizontalHeader()->sectionSize(0), 220);
    EXPECT_EQ(view->horizontalHeader()->sectionSize(1), 220);
    EXPECT_GE(view->horizontalHeader()->sectionSize(2), 140);
    EXPECT_EQ(view->verticalHeader()->defaultSectionSize(), 22);
    EXPECT_TRUE(view->alternatingRowColors());
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(view->isSortingEnabled());
    EXPECT_FALSE(view->horizontalHeader()->sectionsMovable());
    EXPECT_FALSE(table->beginEditingRow(0));
    EXPECT_FALSE(table->beginEditingRow(-1));
    EXPECT_EQ(table->text(0, Column::oldName), "");
    EXPECT_EQ(BatchRenameTableController::column("path"), Column::path);
    EXPECT_EQ(BatchRenameTableController::column("Pfad"), std::nullopt);
}

TEST_F(BatchRenameTable, ThePathColumnStandsThirdWhileTheBatchSpansFolders) {
    markedInTwoFolders({"a.jpg", "b.jpg"}, {"c.jpg"});
    openAndSettle();
    showTable();
    EXPECT_EQ(headerTitles(*view), (std::vector<std::string>{"Alter Name", "Neuer Name", "Pfad", "Status"}));
    EXPECT_EQ(view->horizontalHeader()->sectionSize(2), 140);
    EXPECT_EQ(shown(0, Column::path), "Sommer");
    EXPECT_EQ(shown(2, Column::path), "Winter");
    EXPECT_EQ(shown(2, Column::oldName), "c.jpg");

    // Down to one folder: the column goes; spanning again, it comes back at index 2.
    QSignalSpy inserted(view->model(), &QAbstractItemModel::columnsInserted);
    QSignalSpy removed(view->model(), &QAbstractItemModel::columnsRemoved);
    openResults(folder("Fotos"), {at("Fotos/Sommer/a.jpg"), at("Fotos/Sommer/b.jpg")});
    openAndSettle();
    EXPECT_EQ(headerTitles(*view), (std::vector<std::string>{"Alter Name", "Neuer Name", "Status"}));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.front().at(1).toInt(), 2);
    openResults(folder("Fotos"), {at("Fotos/Sommer/a.jpg"), at("Fotos/Winter/c.jpg")});
    openAndSettle();
    EXPECT_EQ(headerTitles(*view), (std::vector<std::string>{"Alter Name", "Neuer Name", "Pfad", "Status"}));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.front().at(1).toInt(), 2);
    EXPECT_EQ(shown(1, Column::path), "Winter");
}

TEST_F(BatchRenameTable, ARedrawOfEqualRowsTouchesNothingAndTheSelectionFollowsTheEntry) {
    // The table's redraws wait in a queue of their own, so that each one sees the store settled.
    filekitcore::ManualMainQueue redraws;
    markedIn("Bilder", {"a.jpg", "b.jpg", "c.jpg"});
    openAndSettle();
    showTable(&redraws);
    view->selectRow(2);
    resets = changedRows = 0;
    table->refresh();
    bool rechecked = false;
    rename->recheck([&] { rechecked = true; });
    ASSERT_TRUE(pump([&] { return rechecked; }));
    redraws.drain();
    settleUI();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changedRows, 0);
    EXPECT_EQ(selectedRow(*view), 2);

    // "c.jpg" moves from the third place to the second: the selection goes with it.
    mark({"b.jpg", "c.jpg"});
    openAndSettle();
    EXPECT_EQ(redraws.drain(), 1u);
    settleUI();
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(shown(1, Column::oldName), "c.jpg");
    EXPECT_EQ(selectedRow(*view), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
    table.reset();
    redraws.drain();
}

TEST_F(BatchRenameTable, StatusTextsSymbolsColoursAndTooltips) {
    namespace look = paneui::ZorvikTheme::SystemLook;
    struct Case {
        Kind kind;
        std::optional<Reason> reason;
        bool unknown;
        const char* text;
        const char* tooltip;
        Symbol symbol;
        std::optional<ThemeRole> colour;  // none: the label colour
    };
    const char* placeholder = "Ein Platzhalter ist unbekannt und bleibt wörtlich stehen.";
    const Case cases[] = {
        {Kind::ok, {}, false, "", "", Symbol::ok, {}},
        {Kind::ok, {}, true, "Platzhalter unbekannt", placeholder, Symbol::ok, ThemeRole::warning},
        {Kind::unchanged, {}, false, "unverändert", "", Symbol::unchanged, ThemeRole::hidden},
        {Kind::unchanged, {}, true, "unverändert", placeholder, Symbol::unchanged, ThemeRole::warning},
        {Kind::manual, {}, false, "von Hand", "", Symbol::manual, {}},
        {Kind::manual, {}, true, "von Hand", placeholder, Symbol::manual, ThemeRole::warning},
        {Kind::chain, {}, false, "Kette", "", Symbol::ok, {}},
        {Kind::chain, {}, true, "Kette", placeholder, Symbol::ok, ThemeRole::warning},
        {Kind::invalid, Reason::empty, false, "ungültig", "Der neue Name ist leer.", Symbol::problem, ThemeRole::marked},
        {Kind::invalid, Reason::separator, false, "ungültig", "Der neue Name enthält „/“.", Symbol::problem, ThemeRole::marked},
        {Kind::invalid, Reason::nul, false, "ungültig", "Der neue Name enthält ein Nullzeichen.", Symbol::problem, ThemeRole::marked},
        {Kind::invalid, Reason::dotOrDotDot, false, "ungültig", "„.“ und „..“ sind keine Namen.", Symbol::problem, ThemeRole::marked},
        {Kind::invalid, Reason::tooLong, false, "ungültig", "Der neue Name ist zu lang.", Symbol::problem, ThemeRole::marked},
        {Kind::invalid, Reason::internalName, false, "ungültig", "Der neue Name ist für Zorvik reserviert.", Symbol::problem, ThemeRole::marked},
        {Kind::invalid, Reason::intermediateUnavailable, false, "ungültig", "Der Zwischenname ist belegt.", Symbol::problem, ThemeRole::marked},
        {Kind::collidesExternal, {}, false, "Name vergeben", "Der neue Name ist im Ordner schon vergeben.", Symbol::problem, ThemeRole::marked},
        {Kind::collidesInternal, {}, false, "doppelt", "Zwei Zeilen bekommen denselben neuen Namen.", Symbol::problem, ThemeRole::marked},
        {Kind::folderUnreadable, {}, false, "Ordner nicht lesbar", "Der Ordner „/tmp/x“ ließ sich nicht lesen.", Symbol::problem, ThemeRole::marked},
    };
    for (const Case& c : cases) {
        RenamePlan::Row row;
        row.input.path = filekitcore::FSPath::local("/tmp/x/y.txt");
        row.status = {c.kind, c.reason};
        row.hasUnknownPlaceholder = c.unknown;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BatchRenameTableController::statusText(row).toStdString(), c.text);
        EXPECT_EQ(BatchRenameTableController::tooltip(row).toStdString(), c.tooltip);
        EXPECT_EQ(BatchRenameTableController::symbol(row), c.symbol);
        const auto colour = BatchRenameTableController::textColor(row);
        EXPECT_EQ(colour.has_value(), c.colour.has_value());
        if (colour && c.colour) {
            EXPECT_EQ(*colour, look::color(*c.colour));
        }
    }
    EXPECT_EQ(BatchRenameTableController::symbolName(Symbol::ok), "checkmark.circle");
    EXPECT_EQ(BatchRenameTableController::symbolName(Symbol::unchanged), "minus.circle");
    EXPECT_EQ(BatchRenameTableController::symbolName(Symbol::problem), "exclamationmark.triangle");
    EXPECT_EQ(BatchRenameTableController::symbolName(Symbol::manual), "pencil.circle");
    EXPECT_EQ(BatchRenameTableController::tint(Symbol::manual), look::color(ThemeRole::accent));
    EXPECT_EQ(BatchRenameTableController::tint(Symbol::ok), look::color(ThemeRole::success));

    // The folder of an entry right under the root is "/"; a server's folder is named without the server.
    RenamePlan::Row atRoot;
    atRoot.input.path = filekitcore::FSPath::local("/y.txt");
    atRoot.status = RenamePlan::Status::of(Kind::folderUnreadable);
    EXPECT_EQ(BatchRenameTableController::tooltip(atRoot).toStdString(), "Der Ordner „/“ ließ sich nicht lesen.");
    RenamePlan::Row onServer = atRoot;
    onServer.input.path = filekitcore::FSPath(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/srv/daten/y.txt");
    EXPECT_EQ(BatchRenameTableController::tooltip(onServer).toStdString(), "Der Ordner „/srv/daten“ ließ sich nicht lesen.");
}

TEST_F(BatchRenameTable, RealRowsShowTheirVerdictsAndTooltipsOnlyWhileTooltipsAreOn) {
    markedIn("Bilder", {"a.jpg", "b.jpg", "x-a.jpg"});
    openAndSettle();
    setRule([](RenameRule& r) { r.namePattern = "x-[N]"; });
    showTable();
    ASSERT_EQ(view->model()->rowCount(), 3);
    // "a.jpg" becomes "x-a.jpg", which "x-a.jpg" still holds and gives up itself: a chain.
    EXPECT_EQ(shown(0, Column::newName), "x-a.jpg");
    EXPECT_EQ(shown(1, Column::status), "");
    EXPECT_EQ(shown(2, Column::newName), "x-x-a.jpg");
    EXPECT_EQ(table->symbol(1), Symbol::ok);

    setRule([](RenameRule& r) { r.namePattern = "[N][Q]"; });
    EXPECT_EQ(shown(0, Column::status), "Platzhalter unbekannt");
    const QModelIndex first = view->model()->index(0, column(Column::oldName));
    EXPECT_EQ(view->model()->data(first, Qt::ForegroundRole).value<QBrush>().color(),
              paneui::ZorvikTheme::SystemLook::color(ThemeRole::warning));
    EXPECT_EQ(view->model()->data(first, Qt::ToolTipRole).toString(),
              appshell::zorvikHelpText("Ein Platzhalter ist unbekannt und bleibt wörtlich stehen."));
    appshell::TooltipSwitch::shared().setEnabled(false);
    EXPECT_TRUE(view->model()->data(first, Qt::ToolTipRole).toString().isEmpty());
    appshell::TooltipSwitch::shared().setEnabled(true);

    setRule([](RenameRule& r) { r.namePattern = "z/[N]"; });
    EXPECT_EQ(shown(0, Column::status), "ungültig");
    EXPECT_EQ(table->symbol(0), Symbol::problem);
    EXPECT_EQ(table->tooltip(0), "Der neue Name enthält „/“.");
}

TEST_F(BatchRenameTable, NamesShowTheirControlCharactersAndAreNeverMarkup) {
    markedIn("Bilder", {"zeile\nzwei.txt", "esc\x1b.txt", "<b>fett<b>.txt"});
    openAndSettle();
    showTable();
    ASSERT_EQ(view->model()->rowCount(), 3);
    std::vector<std::string> old;
    for (int r = 0; r < 3; ++r) old.push_back(shown(r, Column::oldName).toStdString());
    std::sort(old.begin(), old.end());
    EXPECT_EQ(old, (std::vector<std::string>{"<b>fett<b>.txt", "esc\u241B.txt", "zeile\u21B5zwei.txt"}));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(shown(r, Column::oldName), shown(r, Column::newName));
}

TEST_F(BatchRenameTable, TenThousandRowsHaveNoWidgetPerRowAndAnEqualRedrawDoesNothing) {
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) names.push_back(fmt::format("f{:05}.txt", i));
    for (const auto& name : names) touch(dir("Viele") / name);
    buildOn(folder("Viele"));
    settle();
    store->left().markAll();
    movesPreviewClock = true;
    openAndSettle();
    showTable();
    ASSERT_EQ(view->model()->rowCount(), 10000);
    EXPECT_LT(view->findChildren<QWidget*>().size(), 40);
    resets = changedRows = 0;
    table->refresh();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changedRows, 0);
    EXPECT_TRUE(table->beginEditingRow(9999));
    settleUI();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "f09999.txt");
}

TEST_F(BatchRenameTable, AReleasedControllerIgnoresItsPendingRedrawAndSafetyNet) {
    markedIn("Bilder", {"a.jpg", "b.jpg"});
    openAndSettle();
    showTable();
    ASSERT_TRUE(table->beginEditingRow(0));
    settleUI();
    type("neu");
    // A change while the cell is open holds the redraw back and arms the safety net.
    mark({"a.jpg"});
    openAndSettle();
    key(editor(), Qt::Key_Escape);
    EXPECT_TRUE(table->safetyNetIsArmed());
    // The next rows reach the store, and their redraw is posted but has not run.
    bool rowsChanged = false;
    auto watch = rename->observe([&](BatchRenameStore::Change c) { rowsChanged |= c == BatchRenameStore::Change::rows; });
    edit([](RenameRule& r) { r.namePattern = "y-[N]"; });
    for (int i = 0; i < 4000 && !rowsChanged; ++i) {
        if (!queue.runOne()) queue.waitForWork(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(rowsChanged);
    ASSERT_GT(queue.pendingCount(), 0u);
    watch.cancel();
    window.reset();
    table.reset();
    settledPreview();
    tableClock.advance(BatchRenameTableController::safetyNetDelay);
    ASSERT_TRUE(filekitcore::MainQueueDelay::settle(tableClock, std::chrono::seconds(10)));
    settleUI();
    EXPECT_EQ(newNames(), (std::vector<std::string>{"y-a.jpg"}));
}

// --- Editing ---------------------------------------------------------------------------------------

class BatchRenameCellEditing : public BatchRenameTable {
protected:
    void SetUp() override {
        markedIn("Bilder", {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
        openAndSettle();
        setRule([](RenameRule& r) { r.namePattern = "x-[N]"; });
        showTable();
    }
};

TEST_F(BatchRenameCellEditing, ADoubleClickOpensTheNameWhollySelectedAndBelowTheRowsNothing) {
    doubleClick(1, Column::oldName);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "x-b.jpg");
    EXPECT_EQ(editor()->selectedText(), "x-b.jpg");
    EXPECT_TRUE(table->isCellEditorActive());
    ASSERT_TRUE(table->editingPath().has_value());
    EXPECT_EQ(*table->editingPath(), at("Bilder/b.jpg"));
    key(editor(), Qt::Key_Escape);
    EXPECT_FALSE(table->editingPath().has_value());

    doubleClick(QPoint(20, view->viewport()->height() - 5));
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(table->editingPath().has_value());
}

TEST_F(BatchRenameCellEditing, EscapeAfterTypingKeepsTheOldNameAndTellsTheStoreNothing) {
    ASSERT_TRUE(table->beginEditingRow(0));
    settleUI();
    type("Geaendert");
    key(editor(), Qt::Key_Escape);
    settledPreview();
    EXPECT_TRUE(rename->manualNames().empty());
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(shown(0, Column::newName), "x-a.jpg");
    EXPECT_FALSE(table->returnClosedACell());
}

TEST_F(BatchRenameCellEditing, ReturnCommitsAndPutsTheFocusOnTheTable) {
    ASSERT_TRUE(table->beginEditingRow(2));
    settleUI();
    type("Neu.jpg");
    key(editor(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(table->returnClosedACell());
    settledPreview();
    ASSERT_NE(typedName("Bilder/c.jpg"), nullptr);
    EXPECT_EQ(*typedName("Bilder/c.jpg"), "Neu.jpg");
    EXPECT_EQ(shown(2, Column::newName), "Neu.jpg");
    EXPECT_EQ(shown(2, Column::status), "von Hand");
    EXPECT_EQ(table->symbol(2), Symbol::manual);
    // Opening a cell clears the flag.
    ASSERT_TRUE(table->beginEditingRow(0));
    settleUI();
    EXPECT_FALSE(table->returnClosedACell());
}

TEST_F(BatchRenameCellEditing, TabCommitsAndOpensTheNextRowSelectedAndTheEndsAreLeftToTheFocusChain) {
    ASSERT_TRUE(table->beginEditingRow(2));
    settleUI();
    type("drei");
    key(editor(), Qt::Key_Tab);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "x-d.jpg");
    EXPECT_EQ(editor()->selectedText(), "x-d.jpg");
    EXPECT_EQ(selectedRow(*view), 3);
    EXPECT_EQ(*table->editingPath(), at("Bilder/d.jpg"));
    ASSERT_NE(typedName("Bilder/c.jpg"), nullptr);
    EXPECT_EQ(*typedName("Bilder/c.jpg"), "drei");
    settledPreview();  // the new rows arrive while row 4 is open and leave it alone
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(shown(2, Column::newName), "drei");

    type("vier");
    key(editor(), Qt::Key_Backtab);
    EXPECT_EQ(selectedRow(*view), 2);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "drei");
    EXPECT_EQ(*typedName("Bilder/d.jpg"), "vier");
    key(editor(), Qt::Key_Escape);

    // The last row: the field's own Tab ends the edit with a commit.
    ASSERT_TRUE(table->beginEditingRow(4));
    settleUI();
    type("fuenf");
    key(editor(), Qt::Key_Tab);
    EXPECT_FALSE(table->isCellEditorActive());
    ASSERT_NE(typedName("Bilder/e.jpg"), nullptr);
    EXPECT_EQ(*typedName("Bilder/e.jpg"), "fuenf");
    // Shift+Tab on the first row alike.
    ASSERT_TRUE(table->beginEditingRow(0));
    settleUI();
    type("eins");
    key(editor(), Qt::Key_Backtab);
    EXPECT_FALSE(table->isCellEditorActive());
    ASSERT_NE(typedName("Bilder/a.jpg"), nullptr);
    EXPECT_EQ(*typedName("Bilder/a.jpg"), "eins");
}

TEST_F(BatchRenameCellEditing, LeavingWithoutTypingTypesTheShownNameAndEmptyingRemovesIt) {
    // The rule's own name becomes a typed one: "von Hand".
    ASSERT_TRUE(table->beginEditingRow(0));
    settleUI();
    key(editor(), Qt::Key_Return);
    settledPreview();
    EXPECT_EQ(shown(0, Column::newName), "x-a.jpg");
    EXPECT_EQ(shown(0, Column::status), "von Hand");

    // A typed name equal to the current one leaves the entry unchanged.
    ASSERT_TRUE(table->beginEditingRow(1));
    settleUI();
    type("b.jpg");
    key(editor(), Qt::Key_Return);
    settledPreview();
    EXPECT_EQ(shown(1, Column::status), "unverändert");

    // Emptied: back to the rule's name.
    ASSERT_TRUE(table->beginEditingRow(0));
    settleUI();
    key(editor(), Qt::Key_Delete);
    key(editor(), Qt::Key_Return);
    settledPreview();
    EXPECT_EQ(typedName("Bilder/a.jpg"), nullptr);
    EXPECT_EQ(shown(0, Column::newName), "x-a.jpg");
    EXPECT_EQ(shown(0, Column::status), "");
}

TEST_F(BatchRenameCellEditing, APatternEditDuringAnEditRedrawsTheOtherRowsOnly) {
    ASSERT_TRUE(table->beginEditingRow(1));
    settleUI();
    type("Hand.jpg");
    changedRows = resets = 0;
    setRule([](RenameRule& r) { r.namePattern = "y-[N]"; });
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changedRows, 4);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "Hand.jpg");
    EXPECT_EQ(newNamesShown(), (std::vector<std::string>{"y-a.jpg", "x-b.jpg", "y-c.jpg", "y-d.jpg", "y-e.jpg"}));
    EXPECT_TRUE(table->reloadIsPending());

    key(editor(), Qt::Key_Return);
    settledPreview();
    EXPECT_EQ(newNamesShown(), (std::vector<std::string>{"y-a.jpg", "Hand.jpg", "y-c.jpg", "y-d.jpg", "y-e.jpg"}));
    EXPECT_EQ(shown(1, Column::status), "von Hand");
    EXPECT_FALSE(table->reloadIsPending());
}

TEST_F(BatchRenameCellEditing, EntriesChangingDuringAnEditAreRedrawnAQuarterSecondAfterItsEnd) {
    ASSERT_TRUE(table->beginEditingRow(1));
    settleUI();
    type("Hand.jpg");
    resets = changedRows = 0;
    mark({"a.jpg", "b.jpg"});
    openAndSettle();
    EXPECT_EQ(view->model()->rowCount(), 5);
    EXPECT_EQ(resets + changedRows, 0);
    EXPECT_TRUE(table->reloadIsPending());
    // The safety net fires while the cell is open: nothing happens.
    passSafetyNet();
    EXPECT_FALSE(table->safetyNetIsArmed());
    EXPECT_EQ(view->model()->rowCount(), 5);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "Hand.jpg");

    // Another cell opened before the net fires keeps the old rows too.
    key(editor(), Qt::Key_Escape);
    EXPECT_TRUE(table->safetyNetIsArmed());
    ASSERT_TRUE(table->beginEditingRow(3));
    settleUI();
    passSafetyNet();
    EXPECT_EQ(view->model()->rowCount(), 5);

    key(editor(), Qt::Key_Escape);
    EXPECT_EQ(view->model()->rowCount(), 5);
    passSafetyNet();
    EXPECT_EQ(view->model()->rowCount(), 2);
    EXPECT_FALSE(table->reloadIsPending());
    EXPECT_TRUE(rename->manualNames().empty());
}

TEST_F(BatchRenameCellEditing, APastedNewlineIsCommittedAndShownVisibly) {
    ASSERT_TRUE(table->beginEditingRow(0));
    settleUI();
    QApplication::clipboard()->setText(QString::fromUtf8("zwei\nZeilen"));
    key(editor(), Qt::Key_V, Qt::ControlModifier);
    const std::string typed = editor()->text().toStdString();
    key(editor(), Qt::Key_Return);
    settledPreview();
    ASSERT_NE(typedName("Bilder/a.jpg"), nullptr);
    EXPECT_EQ(*typedName("Bilder/a.jpg"), typed);
    EXPECT_EQ(shown(0, Column::newName).toStdString(), commands::shownName(typed));
    EXPECT_EQ(shown(0, Column::newName).contains(QChar('\n')), false);
}

}  // namespace ZORVIK_UNITY_ID
