#include "AppShell/Sheets/ProtocolTableModel.h"
#include "AppShell/Sheets/SummarySheetView.h"

#include "AppShell/Support/SheetTesting.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/Jobs/SummarySheetModel.h"
#include "Commands/SummaryText.h"
#include "FileOps/Engine/Journal.h"

#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace appshell::testing;
using commands::SummarySheetModel;

SummarySheetModel::Group group(std::size_t id, std::string title, std::size_t count, std::vector<std::string> sources,
                              bool loud = false, std::vector<std::string> secondary = {}) {
    SummarySheetModel::Group g;
    g.id = id;
    g.title = std::move(title);
    g.count = count;
    g.sources = std::move(sources);
    g.isLoud = loud;
    g.secondary = std::move(secondary);
    g.isRetryable = loud;
    return g;
}

SummarySheetModel::ProtocolRow row(std::size_t id, std::string source, std::string target, std::string state,
                                   std::string detail = "", std::string bytes = "", std::string changed = "",
                                   bool sync = false) {
    return {id, std::move(source), std::move(target), std::move(state), std::move(detail), std::move(bytes),
            std::move(changed), sync};
}

std::shared_ptr<SummarySheetModel> summary() {
    fileops::JobSummary job;
    job.operation = fileops::OperationKind::copy;
    auto model = std::make_shared<SummarySheetModel>(fileops::JobID{7}, "Kopieren", job, nullptr);
    model->headline = "3 von 5 erledigt";
    // The longest line a real summary writes, so that the pictures show it wrap.
    model->lines = {"2 kopiert", commands::SummaryText::replacedWithoutUndoLine()};
    model->quiet = {group(1, "Identisch, übersprungen", 3, {"/a", "/b", "/c"}), group(2, "Gleiche Datei", 4, {"/d"})};
    model->quietTotal = 7;
    return model;
}

struct Actions {
    int closes = 0;
    int undos = 0;
    int retries = 0;
    bool undoable = false;
    SummarySheetActions make() {
        return {.canUndo = [this] { return undoable; },
                .undo = [this] { ++undos; },
                .retryFailed = [this] { ++retries; },
                .close = [this] { ++closes; }};
    }
};

struct SummarySheet {
    ParentWindow parent;
    Actions actions;
    std::unique_ptr<SummarySheetView> view;

    explicit SummarySheet(std::shared_ptr<SummarySheetModel> model, bool undoable = false) {
        actions.undoable = undoable;
        view = std::make_unique<SummarySheetView>(std::move(model), actions.make(), &parent.window);
        EXPECT_TRUE(showSheet(*view));
    }
    QStringList topRows() const {
        QStringList rows;
        const QAbstractItemModel* list = view->summaryList()->model();
        for (int r = 0; r < list->rowCount(); ++r) rows << list->index(r, 0).data().toString();
        return rows;
    }
};

TEST(SummarySheet, DoneShowsTheCheckmarkWarningsTheTriangle) {
    SummarySheet done(summary());
    EXPECT_EQ(done.view->titleView()->symbolLabel()->objectName(), "checkmark.circle");
    EXPECT_EQ(done.view->titleView()->symbolLabel()->accessibleName(), "Erledigt");
    EXPECT_EQ(done.view->titleView()->sentenceLabel()->text(), "3 von 5 erledigt");
    ASSERT_EQ(done.view->lines().size(), 2u);
    // Quiet groups fold under one row that counts their rows, not the groups.
    EXPECT_EQ(done.topRows(), QStringList{"Still übersprungen: 7"});

    auto warned = summary();
    warned->operationWide = {"Metadatenverlust — Zeiten gehen verloren"};
    warned->loud = {group(0, "Fehlgeschlagen", 1234, {"/x", "/y", "/z"}, true, {"/ziel/x"})};
    warned->quiet.clear();
    SummarySheet warning(warned);
    EXPECT_EQ(warning.view->titleView()->symbolLabel()->objectName(), "exclamationmark.triangle");
    EXPECT_EQ(warning.view->titleView()->symbolLabel()->accessibleName(), "Warnung");
    EXPECT_EQ(warning.topRows(), (QStringList{"Für den ganzen Auftrag", "Fehlgeschlagen"}));
    const QAbstractItemModel* list = warning.view->summaryList()->model();
    const QModelIndex group = list->index(1, 0);
    EXPECT_EQ(list->index(1, 1).data().toString(), QStringLiteral("1.234"));  // German grouping under any locale
    ASSERT_EQ(list->rowCount(group), 3);
    EXPECT_EQ(list->index(0, 1, group).data().toString(), "/ziel/x");
    EXPECT_EQ(list->index(1, 1, group).data().toString(), "");
}

TEST(SummarySheet, AJobWithoutEntriesToListSaysSoInsteadOfAnEmptyTable) {
    auto failed = summary();
    failed->warns = true;
    failed->quiet.clear();
    failed->quietTotal = 0;
    SummarySheet sheet(failed);
    EXPECT_FALSE(sheet.view->summaryList()->isVisible());
    auto* nothing = sheet.view->findChild<QLabel*>("zorv.summary.empty");
    ASSERT_NE(nothing, nullptr);
    EXPECT_TRUE(nothing->isVisible());
    EXPECT_EQ(nothing->text(), "Kein Eintrag wurde bearbeitet.");
}

TEST(SummarySheet, FooterButtonsFollowTheModelAndReturnAndEscapeClose) {
    SummarySheet plain(summary());
    EXPECT_FALSE(plain.view->retryButton()->isEnabled());
    EXPECT_FALSE(plain.view->undoButton()->isEnabled());
    EXPECT_TRUE(plain.view->closeButton()->isEnabled());
    press(*plain.view, Qt::Key_Return);
    press(*plain.view, Qt::Key_Escape);
    EXPECT_EQ(plain.actions.closes, 2);

    auto retryable = summary();
    retryable->canRetry = true;
    SummarySheet sheet(retryable, true);
    EXPECT_TRUE(sheet.view->retryButton()->isEnabled());
    EXPECT_TRUE(sheet.view->undoButton()->isEnabled());
    QTest::mouseClick(sheet.view->retryButton(), Qt::LeftButton);
    sheet.actions.undoable = false;
    QTest::mouseClick(sheet.view->undoButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.actions.retries, 1);
    EXPECT_EQ(sheet.actions.undos, 1);
    EXPECT_EQ(sheet.actions.closes, 0);
    EXPECT_FALSE(sheet.view->undoButton()->isEnabled());  // asked again
}

TEST(SummarySheet, ProtocolToggleAndColumnOrder) {
    SummarySheet empty(summary());
    EXPECT_EQ(empty.view->toggleButton()->title(), "Protokoll");
    QTest::mouseClick(empty.view->toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(empty.view->showsProtocol());
    EXPECT_EQ(empty.view->toggleButton()->title(), "Zusammenfassung");
    ASSERT_NE(empty.view->emptyProtocolLabel(), nullptr);
    EXPECT_TRUE(empty.view->emptyProtocolLabel()->isVisible());
    EXPECT_EQ(empty.view->emptyProtocolLabel()->text(), "Kein Protokoll vorhanden");
    QTest::mouseClick(empty.view->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(empty.view->showsProtocol());
    EXPECT_TRUE(empty.view->summaryList()->isVisible());
    EXPECT_EQ(empty.actions.closes, 0);

    auto headers = [](const ProtocolTableModel& table) {
        QStringList titles;
        for (int c = 0; c < table.columnCount(); ++c) titles << table.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return titles;
    };
    std::vector<SummarySheetModel::ProtocolRow> copyRows{row(0, "/a", "/b/a", "erledigt", "", "2 KB")};
    ProtocolTableModel copy(copyRows);
    EXPECT_EQ(headers(copy), (QStringList{"Quelle", "Ziel", "Zustand", "Details", "Bytes"}));
    EXPECT_EQ(copy.index(0, 4).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_TRUE(copy.index(0, 3).data(Qt::ToolTipRole).toString().isEmpty());  // empty detail: no tooltip

    std::vector<SummarySheetModel::ProtocolRow> syncRows{
        row(0, "/l/a", "/r/a", "erledigt", "<b>x</b>", "", "ersetzt: /r/a", true),
        row(1, "/l/b", "/r/b", "wartet", "", "", "", true)};
    ProtocolTableModel sync(syncRows);
    EXPECT_EQ(headers(sync), (QStringList{"Ziel", "Quelle", "Zustand", "Details", "Bytes"}));
    EXPECT_EQ(sync.index(0, 0).data().toString(), "ersetzt: /r/a");
    EXPECT_EQ(sync.index(1, 0).data().toString(), "/r/b");
    EXPECT_TRUE(sync.index(0, 1).data(Qt::ForegroundRole).isValid());
    // Tooltips show outside text literally, and only while the switch is on.
    EXPECT_FALSE(sync.index(0, 3).data(Qt::ToolTipRole).toString().contains("<b>"));
    TooltipSwitch::shared().setEnabled(false);
    EXPECT_TRUE(sync.index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
    TooltipSwitch::shared().setEnabled(true);
    EXPECT_FALSE(sync.index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
}

TEST(SummarySheet, AHundredThousandProtocolRowsNeedNoMoreWidgets) {
    auto small = summary();
    small->protocolRows = {row(0, "/a", "/b", "wartet")};
    auto large = summary();
    for (std::size_t i = 0; i < 100'000; ++i) {
        large->protocolRows.push_back(row(i, "/q/" + std::to_string(i), "/z/" + std::to_string(i), "erledigt", "", "1 KB"));
    }
    SummarySheet few(small);
    SummarySheet many(large);
    QTest::mouseClick(few.view->toggleButton(), Qt::LeftButton);
    QTest::mouseClick(many.view->toggleButton(), Qt::LeftButton);
    ASSERT_NE(many.view->protocolTable(), nullptr);
    EXPECT_EQ(many.view->protocolTable()->model()->rowCount(), 100'000);
    EXPECT_EQ(widgetCount(*many.view), widgetCount(*few.view));
}

TEST(SummarySheet, Pictures) {
    inBothLooks([](const QString& suffix) {
        auto model = summary();
        model->loud = {group(0, "Zugriff verweigert", 2, {"/Fotos/a.jpg", "/Fotos/b.jpg"}, true, {"/Ziel/a.jpg", "/Ziel/b.jpg"})};
        model->canRetry = true;
        SummarySheet sheet(model, true);
        sheet.view->summaryList()->expandAll();
        EXPECT_TRUE(saveSheetPicture(*sheet.view, "summary" + suffix));
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
