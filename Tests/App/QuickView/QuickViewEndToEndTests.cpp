// The quick view through the whole application: the delegate's window over a temporary home, F3
// opens the preview beside the active pane, Down walks over a text, a table, a picture, a PDF, a
// password-protected PDF (the password typed into its card), a folder, a FIFO and a dangling
// link; Ctrl+Alt+H shows hex with its menu item marked; F3 closes. A screenshot at each step.

#include "App/AppFixture.h"
#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Lifecycle/OpenRequestBuffer.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/Preview/DocumentPreviewView.h"
#include "PaneUI/Preview/PDFPasswordField.h"
#include "PaneUI/Preview/PreviewPDFLockView.h"
#include "PaneUI/Preview/PreviewPDFView.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/Support/PDFFixtures.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPdfDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::commands::PaneSide;
using zorvik::filekitcore::FSPath;
using zorvik::paneui::PaneContentMode;
using zorvik::paneui::PreviewStateModel;
using zorvik::paneui::PreviewView;

class QuickViewEndToEnd : public zorvik::apptests::ShownAppFixture {
protected:
    QuickViewEndToEnd() : ShownAppFixture("zorvik-quickview", "quickview-e2e") {}
    zorvik::paneui::DualPaneViewController& content() { return *delegate->windowContent(); }
    zorvik::paneui::PaneViewController& previewPane() { return content().pane(PaneSide::right); }
    PreviewView& view() { return previewPane().previewView(); }
    zorvik::paneui::QuickViewState& state() { return content().quickView(); }

    void shot(const std::string& name) {
        QCoreApplication::processEvents();
        zorvik::paneui::testing::saveScreenshot(*delegate->mainWindow(), QString::fromStdString("quickview-e2e-" + name));
    }
    QAction* menuItem(const QString& title) {
        for (QAction* action : delegate->mainWindow()->menuBar()->findChildren<QAction*>())
            if (action->text().section('\t', 0, 0).remove('&') == title) return action;
        return nullptr;
    }
    // Lets the menus holding `item` validate it as on opening (their answers come a turn later).
    bool validates(QAction* item, const std::function<bool()>& done) {
        return eventsUntil([&] {
            for (QMenu* menu : delegate->mainWindow()->menuBar()->findChildren<QMenu*>())
                if (menu->actions().contains(item)) Q_EMIT menu->aboutToShow();
            QCoreApplication::processEvents();
            return done();
        });
    }
    std::string cursorName() {
        const auto& pane = workspace().left();
        for (std::size_t i = 0; i < pane.rowCount(); ++i)
            if (pane.row(i).isCursor) return pane.row(i).fullName;
        return {};
    }
    // The preview has settled on the entry: its run ended and the head names it.
    bool previewShows(const std::string& name) {
        return eventsUntil([&] {
            return !state().task && state().plan && state().entryName == name &&
                   previewPane().previewHeadModel().name == name;
        });
    }
    int pdfPages() {
        auto* pdf = view().pdfView();
        return pdf && pdf->document() ? pdf->document()->pageCount() : 0;
    }
    std::optional<PreviewStateModel::Kind> cardKind() {
        if (view().body() != PreviewView::Body::state || !view().stateView().model()) return std::nullopt;
        return view().stateView().model()->kind;
    }

};

TEST_F(QuickViewEndToEnd, F3PreviewsEveryKindOfEntryUnderTheCursorSwitchesToHexAndCloses) {
    const fs::path folder = home / "Vorschau";
    fs::create_directories(folder / "f-ordner");
    std::ofstream(folder / "f-ordner" / "inhalt.txt") << "x";
    std::ofstream(folder / "a-notizen.txt") << "Erste Zeile\nZweite Zeile\nDritte Zeile";
    std::ofstream(folder / "b-tabelle.csv") << "Name,Größe,Farbe\nApfel,3,rot\nBirne,5,grün\nPflaume,2,blau\n";
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QString::fromStdString((folder / "c-bild.png").string()), "PNG"));
    }
    const std::string plain = zorvik::paneui::testing::writePDF((folder / "d-dokument.pdf").string(), 2);
    ASSERT_FALSE(plain.empty());
    ASSERT_TRUE(zorvik::paneui::testing::encryptPDF((folder / "d-dokument.pdf").string(),
                                                    (folder / "e-geschuetzt.pdf").string(), "geheim", "besitzer"));
    ASSERT_EQ(::mkfifo((folder / "g-fifo").c_str(), 0600), 0);
    fs::create_symlink(folder / "fehlt.txt", folder / "h-verwaist");
    start();

    workspace().left().navigate(FSPath::local(folder.string()));
    ASSERT_TRUE(eventsUntil([&] {
        const auto& pane = workspace().left();
        return pane.pane().location.path == FSPath::local(folder.string()) && pane.rowCount() >= 9;
    }));
    content().focusActivePane();
    // The cursor on the first entry below the parent row.
    workspace().left().setCursor(workspace().left().row(1).id);
    QCoreApplication::processEvents();
    const std::string first = cursorName();
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, "..");
    EXPECT_TRUE(content().observesAccessibilityDisplayOptions());

    // F3: the other pane previews the cursor entry.
    press(Qt::Key_F3);
    ASSERT_TRUE(eventsUntil([&] { return workspace().quickViewSide() == PaneSide::right; }));
    ASSERT_TRUE(eventsUntil([&] { return previewPane().contentMode() == PaneContentMode::preview; }));

    // What each entry shows; they are visited in the listing's order.
    std::map<std::string, std::function<void()>> expected{
        {"a-notizen.txt",
         [&] {
             EXPECT_EQ(view().body(), PreviewView::Body::text);
             EXPECT_EQ(previewPane().previewHeadModel().typeText, "Text");
             EXPECT_TRUE(eventsUntil(
                 [&] { return previewPane().statusLine().summaryText().find("3 Zeilen") != std::string::npos; }))
                 << previewPane().statusLine().summaryText();
         }},
        {"b-tabelle.csv", [&] { EXPECT_EQ(view().body(), PreviewView::Body::table); }},
        {"c-bild.png",
         [&] {
             ASSERT_EQ(view().body(), PreviewView::Body::quickLook);
             ASSERT_NE(view().quickLook(), nullptr);
             EXPECT_TRUE(eventsUntil([&] { return !view().quickLook()->isLoading(); }));
         }},
        {"d-dokument.pdf",
         [&] {
             ASSERT_EQ(view().body(), PreviewView::Body::pdf);
             ASSERT_NE(view().pdfView(), nullptr);
             EXPECT_TRUE(eventsUntil([&] { return pdfPages() > 0; }));
             EXPECT_TRUE(eventsUntil([&] { return zorvik::paneui::testing::pageDrawn(*view().pdfView()->viewport()); }));
         }},
        {"e-geschuetzt.pdf",
         [&] {
             ASSERT_TRUE(eventsUntil([&] { return view().pdfLockView() != nullptr && view().pdfLockView()->isVisible(); }));
             shot("e-geschuetzt-karte");
             auto* field = view().pdfLockView()->field();
             field->setFocus(Qt::OtherFocusReason);
             ASSERT_TRUE(eventsUntil([&] { return field->hasFocus(); }));
             QTest::keyClicks(field, "geheim");
             QTest::keyClick(field, Qt::Key_Return);
             ASSERT_TRUE(eventsUntil([&] {
                 return view().body() == PreviewView::Body::pdf && view().pdfView() && pdfPages() > 0;
             }));
             EXPECT_TRUE(eventsUntil([&] { return zorvik::paneui::testing::pageDrawn(*view().pdfView()->viewport()); }));
             // The keyboard back to the list for the next Down.
             workspace().setActiveSide(PaneSide::left);
             content().focusActivePane();
             QCoreApplication::processEvents();
         }},
        {"f-ordner", [&] { EXPECT_EQ(cardKind(), PreviewStateModel::Kind::folder); }},
        {"g-fifo", [&] { EXPECT_EQ(cardKind(), PreviewStateModel::Kind::special); }},
        {"h-verwaist", [&] { EXPECT_EQ(cardKind(), PreviewStateModel::Kind::linkTargetMissing); }},
    };
    std::set<std::string> seen;
    for (int step = 0; step < 12 && seen.size() < expected.size(); ++step) {
        const std::string name = cursorName();
        SCOPED_TRACE(name);
        const auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "unexpected entry under the cursor";
        ASSERT_TRUE(previewShows(name)) << "run " << state().generation << " entry " << state().entryName.value_or("-");
        it->second();
        shot(name);
        seen.insert(name);
        if (seen.size() == expected.size()) break;
        press(Qt::Key_Down);
        ASSERT_TRUE(eventsUntil([&] { return cursorName() != name; }));
    }
    EXPECT_EQ(seen.size(), expected.size());

    // Back on the text: Ctrl+Alt+H shows it as hex, and the menu marks "Vorschau als Hex".
    for (std::size_t i = 0; i < workspace().left().rowCount(); ++i)
        if (workspace().left().row(i).fullName == "a-notizen.txt") workspace().left().setCursor(workspace().left().row(i).id);
    ASSERT_TRUE(previewShows("a-notizen.txt"));
    QAction* hexItem = menuItem(QStringLiteral("Vorschau als Hex"));
    QAction* textItem = menuItem(QStringLiteral("Vorschau als Text"));
    ASSERT_TRUE(hexItem && textItem);
    EXPECT_TRUE(validates(hexItem, [&] { return hexItem->isEnabled() && !hexItem->isChecked(); }));
    EXPECT_TRUE(validates(textItem, [&] { return textItem->isChecked(); }));
    content().focusActivePane();
    press(Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(eventsUntil([&] { return view().body() == PreviewView::Body::hex && !state().task; }));
    EXPECT_TRUE(validates(hexItem, [&] { return hexItem->isChecked(); }));
    EXPECT_TRUE(validates(textItem, [&] { return !textItem->isChecked() && textItem->isEnabled(); }));
    shot("hex");

    // F3 again: the list is back, the menu items have nothing to switch.
    content().focusActivePane();
    press(Qt::Key_F3);
    ASSERT_TRUE(eventsUntil([&] { return !workspace().quickViewSide().has_value(); }));
    ASSERT_TRUE(eventsUntil([&] { return previewPane().contentMode() == PaneContentMode::listing; }));
    EXPECT_TRUE(validates(hexItem, [&] { return !hexItem->isEnabled() && !hexItem->isChecked(); }));
    shot("closed");
}

// Two names of one file in one folder are two rows: the cursor steps onto each, the quick view and
// the editor show the name under the cursor, and an outside request puts the cursor on either.
TEST_F(QuickViewEndToEnd, TwoNamesOfOneFileAreTwoRowsForTheCursorTheQuickViewTheEditorAndTheOpener) {
    const fs::path folder = home / "Verweise";
    fs::create_directories(folder);
    std::ofstream(folder / "a-erster.txt") << "gemeinsam\n";
    fs::create_hard_link(folder / "a-erster.txt", folder / "b-zweiter.txt");
    std::ofstream(folder / "c-allein.txt") << "allein\n";
    start();
    auto& left = workspace().left();
    left.navigate(FSPath::local(folder.string()));
    ASSERT_TRUE(eventsUntil([&] {
        return left.pane().location.path == FSPath::local(folder.string()) && left.rowCount() == 4;
    }));
    content().focusActivePane();
    left.setCursor(left.row(1).id);
    QCoreApplication::processEvents();
    ASSERT_EQ(cursorName(), "a-erster.txt");

    press(Qt::Key_F3);
    ASSERT_TRUE(eventsUntil([&] { return workspace().quickViewSide() == PaneSide::right; }));
    ASSERT_TRUE(previewShows("a-erster.txt"));
    for (const std::string name : {"b-zweiter.txt", "c-allein.txt"}) {
        press(Qt::Key_Down);
        ASSERT_TRUE(eventsUntil([&] { return cursorName() == name; })) << cursorName();
        ASSERT_TRUE(previewShows(name));
    }
    press(Qt::Key_Up);
    ASSERT_TRUE(eventsUntil([&] { return cursorName() == "b-zweiter.txt"; })) << cursorName();
    ASSERT_TRUE(previewShows("b-zweiter.txt"));
    press(Qt::Key_F3);
    ASSERT_TRUE(eventsUntil([&] { return !workspace().quickViewSide().has_value(); }));

    // F4 on the second name: the editor opens it and the cursor stays on its row.
    content().focusActivePane();
    press(Qt::Key_F4);
    ASSERT_TRUE(eventsUntil([&] {
        auto* text = previewPane().buildEditorView().textView();
        return previewPane().buildEditorView().isVisible() && text && text->string() == QStringLiteral("gemeinsam\n");
    }));
    EXPECT_EQ(cursorName(), "b-zweiter.txt");
    EXPECT_TRUE(workspace().editorShows(FSPath::local((folder / "b-zweiter.txt").string())));
    workspace().performCloseEditor();
    ASSERT_TRUE(eventsUntil([&] { return !workspace().editorSide().has_value(); }));

    // A path handed in from outside (as zvik does) puts the cursor on that very name.
    left.navigate(FSPath::local(home.string()));
    ASSERT_TRUE(eventsUntil([&] { return left.pane().location.path == FSPath::local(home.string()); }));
    zorvik::appshell::OpenRequestApplier::apply(
        {{zorvik::appshell::NavigationOrder::Side::active,
          zorvik::appshell::NavigationOrder::File{FSPath::local(folder.string()), "b-zweiter.txt"}}},
        workspace());
    ASSERT_TRUE(eventsUntil([&] { return cursorName() == "b-zweiter.txt"; })) << cursorName();
    zorvik::appshell::OpenRequestApplier::apply(
        {{zorvik::appshell::NavigationOrder::Side::active,
          zorvik::appshell::NavigationOrder::File{FSPath::local(folder.string()), "a-erster.txt"}}},
        workspace());
    ASSERT_TRUE(eventsUntil([&] { return cursorName() == "a-erster.txt"; })) << cursorName();
}

}  // namespace ZORVIK_UNITY_ID
