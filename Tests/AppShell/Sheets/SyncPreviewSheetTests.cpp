#include "AppShell/Sheets/SyncPreviewSheetModel.h"
#include "AppShell/Sheets/SyncPreviewSheetView.h"

#include "AppShell/Support/SheetTesting.h"
#include "Commands/SummaryText.h"

#include <QListView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace appshell::testing;
using commands::SyncPreview;
using filekitcore::UndoTier;

SyncPreview preview(std::size_t files = 3) {
    SyncPreview p;
    p.toRight = {.newFiles = 1200, .replaced = 3, .bytes = 5'000'000};
    p.untouched = 0;
    for (std::size_t i = 0; i < files; ++i) p.files.push_back({{"Fotos", "2024", "Bild " + std::to_string(i) + ".jpg"}, 0});
    return p;
}

// The shown lines by identifier, in order.
std::vector<std::pair<std::string, std::string>> shownLines(const SyncPreviewSheetView& view) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (QLabel* label : view.lines()) lines.emplace_back(label->objectName().toStdString(), label->text().toStdString());
    return lines;
}

TEST(SyncPreviewSheetModel, LinesFollowThePreview) {
    const std::string size = commands::SummaryText::bytes(5'000'000);
    SyncPreviewSheetModel plain(preview());
    EXPECT_EQ(plain.toRightLine(), "Von links nach rechts: 1200 neu, 3 ersetzt, " + size);
    EXPECT_EQ(plain.toLeftLine(), std::nullopt);
    EXPECT_EQ(plain.untouchedLine(), "Ohne Richtung, bleibt unberührt: 0");
    EXPECT_EQ(plain.untouchedReason(), std::nullopt);
    EXPECT_EQ(plain.byHandLine(), std::nullopt);
    EXPECT_EQ(plain.protectedLine(), std::nullopt);
    EXPECT_EQ(plain.replacesNewerLine(), std::nullopt);
    EXPECT_EQ(plain.undoSentence(), std::nullopt);  // tier absent
    EXPECT_EQ(plain.throughMacSentence(), std::nullopt);
    EXPECT_EQ(plain.nothingIsDeletedLine(), "Gelöscht wird nichts.");
    EXPECT_EQ(plain.filesTitle(), "Dateien (3)");
    EXPECT_EQ(plain.fileLine(1), "Fotos/2024/Bild 1.jpg");

    struct Case {
        const char* what;
        std::function<void(SyncPreview&)> change;
        std::optional<std::string> sentence;
    };
    const std::string cannotUndo = "Ersetzen lässt sich hier nicht rückgängig machen.";
    const std::string server = "Ersetzen mit einem Server lässt sich nicht rückgängig machen.";
    const std::vector<Case> cases{
        {"no tier", [](SyncPreview&) {}, std::nullopt},
        {"full tier", [](SyncPreview& p) { p.undoTierToRight = UndoTier::full; }, std::nullopt},
        {"no undo where it replaces", [](SyncPreview& p) { p.undoTierToRight = UndoTier::none; }, cannotUndo},
        {"no undo where nothing is replaced",
         [](SyncPreview& p) {
             p.undoTierToLeft = UndoTier::none;
             p.toLeft.newFiles = 4;
         },
         std::nullopt},
        {"server wins",
         [](SyncPreview& p) {
             p.undoTierToRight = UndoTier::none;
             p.replacesOnServer = true;
         },
         server},
    };
    for (const Case& c : cases) {
        SyncPreview p = preview();
        c.change(p);
        EXPECT_EQ(SyncPreviewSheetModel(p).undoSentence(), c.sentence) << c.what;
    }

    SyncPreview more = preview();
    more.toRight = {};
    more.toLeft = {.newFiles = 2, .replaced = 0, .bytes = 10};
    more.protectedUntouched = 1001;
    more.replacesNewer = 2;
    more.throughMacBytes = 2048;
    more.untouched = 9;
    more.byHand = 2;
    SyncPreviewSheetModel model(more);
    // Rows without a direction wait for the user, who is told how to give them one.
    EXPECT_EQ(model.untouchedLine(), "Ohne Richtung, bleibt unberührt: 9");
    EXPECT_EQ(model.untouchedReason(),
              "Sie warten auf Ihre Entscheidung: In der Liste gibt Alt+→ oder Alt+← jeder Zeile ihre Richtung.");
    EXPECT_EQ(model.byHandLine(), "Verweis, andere Art oder Namenskonflikt, nur von Hand abzugleichen: 2");
    EXPECT_EQ(model.toRightLine(), std::nullopt);
    EXPECT_EQ(model.toLeftLine(), "Von rechts nach links: 2 neu, 0 ersetzt, " + commands::SummaryText::bytes(10));
    EXPECT_EQ(model.protectedLine(), "Schreibgeschützt, bleibt unberührt: 1001");
    EXPECT_EQ(model.replacesNewerLine(), "ersetzt eine neuere Datei: 2");
    EXPECT_EQ(model.throughMacSentence(), "Archiv und Ziel liegen auf demselben Server. Die Daten (" +
                                              commands::SummaryText::bytes(2048) +
                                              ") laufen über diesen Rechner, auf dem Server wird nichts entpackt.");
}

struct SyncSheet {
    ParentWindow parent;
    std::shared_ptr<SyncPreviewSheetModel> model;
    std::vector<bool> answers;
    std::unique_ptr<SyncPreviewSheetView> view;

    explicit SyncSheet(SyncPreview p) : model(std::make_shared<SyncPreviewSheetModel>(std::move(p))) {
        model->onFinish = [this](bool run) { answers.push_back(run); };
        view = std::make_unique<SyncPreviewSheetView>(model, &parent.window);
        EXPECT_TRUE(showSheet(*view));
    }
};

TEST(SyncPreviewSheet, ShowsTheLinesInOrderAndReturnCancelsCtrlReturnRuns) {
    SyncPreview p = preview();
    p.undoTierToRight = UndoTier::none;
    SyncSheet sheet(p);
    std::vector<std::string> ids;
    for (const auto& line : shownLines(*sheet.view)) ids.push_back(line.first);
    EXPECT_EQ(ids, (std::vector<std::string>{"zorv.compare.sync.toRight", "zorv.compare.sync.untouched",
                                             "zorv.compare.sync.server", "zorv.compare.sync.nothingDeleted"}));
    EXPECT_EQ(sheet.view->accessibleName(), "Abgleichen");
    EXPECT_EQ(sheet.view->cancelButton()->hint(), "Eingabe");
    EXPECT_EQ(sheet.view->runButton()->hint(), "Strg+Eingabe");
    press(*sheet.view, Qt::Key_Return);
    press(*sheet.view, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sheet.answers, std::vector<bool>{false});

    SyncSheet run(preview());
    press(*run.view, Qt::Key_Return, Qt::ControlModifier);
    press(*run.view, Qt::Key_Escape);
    EXPECT_EQ(run.answers, std::vector<bool>{true});

    SyncSheet escape(preview());
    press(*escape.view, Qt::Key_Escape);
    EXPECT_EQ(escape.answers, std::vector<bool>{false});
}

TEST(SyncPreviewSheet, TwoHundredThousandFilesScrollInALowListWithFewWidgets) {
    SyncSheet small(preview(3));
    SyncSheet large(preview(200'000));
    EXPECT_EQ(widgetCount(*large.view), widgetCount(*small.view));
    EXPECT_FALSE(large.view->fileList()->isVisible());
    EXPECT_EQ(large.view->filesToggle()->text(), "Dateien (200000)");
    QTest::mouseClick(large.view->filesToggle(), Qt::LeftButton);
    EXPECT_TRUE(large.model->filesExpanded());
    EXPECT_TRUE(large.view->fileList()->isVisible());
    EXPECT_LE(large.view->fileList()->height(), SyncPreviewSheetView::fileListMaxHeight);
    EXPECT_EQ(large.view->fileList()->model()->rowCount(), 200'000);
    EXPECT_EQ(widgetCount(*large.view), widgetCount(*small.view));
}

TEST(SyncPreviewSheet, Pictures) {
    inBothLooks([](const QString& suffix) {
        SyncPreview p = preview(40);
        p.toLeft = {.newFiles = 2, .replaced = 1, .bytes = 4096};
        p.undoTierToLeft = UndoTier::none;
        p.replacesNewer = 1;
        p.protectedUntouched = 3;
        p.throughMacBytes = 1'000'000;
        p.untouched = 9;
        p.byHand = 2;
        SyncSheet sheet(p);
        QTest::mouseClick(sheet.view->filesToggle(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveSheetPicture(*sheet.view, "sync-preview" + suffix));
    });
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
