// An entry of a 7z archive in the quick view of the whole application: the delegate over a temp
// home, Enter into an archive made by the archiver's command-line tool, F3 on a folder of it (the
// quick view opens), Down onto a text entry (the "Im Archiv mit F3 ansehen" card), F3 (its text
// from a view copy), F3 (closed). A screenshot at each step.

#include "App/AppFixture.h"
#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::commands::PaneSide;
using zorvik::filekitcore::FSPath;
using zorvik::paneui::PreviewStateModel;
using zorvik::paneui::PreviewView;

class ArchiveQuickViewEndToEnd : public zorvik::apptests::ShownAppFixture {
protected:
    ArchiveQuickViewEndToEnd() : ShownAppFixture("zorvik-archive-quickview", "archive-qv-e2e") {}
    PreviewView& preview() { return delegate->windowContent()->pane(PaneSide::right).previewView(); }
    void shot(const char* name) {
        QCoreApplication::processEvents();
        zorvik::paneui::testing::saveScreenshot(*delegate->mainWindow(), QString("archive-quickview-e2e-") + name);
    }
    std::string cursorName() {
        const auto item = workspace().left().cursorItem();
        return item ? item->name : std::string();
    }
    std::optional<PreviewStateModel::Kind> card() {
        if (preview().body() != PreviewView::Body::state || !preview().stateView().model()) return std::nullopt;
        return preview().stateView().model()->kind;
    }

};

TEST_F(ArchiveQuickViewEndToEnd, F3OnA7zEntryShowsTheCardAndF3AgainTheEntrysText) {
    const fs::path source = root / "quelle";
    write(source / "ordner" / "innen.txt", "im Ordner\n");
    write(source / "notiz.txt", "Hallo aus dem Archiv\nzweite Zeile\n");
    const fs::path folder = root / "arbeit";
    fs::create_directories(folder);
    const std::string make = "cd '" + source.string() + "' && 7z a -bd -y '" + (folder / "paket.7z").string() +
                             "' ordner notiz.txt >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    start();

    workspace().setActiveSide(PaneSide::left);
    workspace().left().navigate(FSPath::local(folder.string()), "paket.7z");
    ASSERT_TRUE(eventsUntil([&] { return cursorName() == "paket.7z"; }));
    delegate->windowContent()->focusActivePane();
    press(Qt::Key_Return);
    ASSERT_TRUE(eventsUntil([&] {
        return workspace().left().pane().location.path.isArchive() && workspace().left().visibleEntries().size() == 2;
    }));
    // The cursor starts on the parent row; Down reaches the archive's folder.
    press(Qt::Key_Down);
    ASSERT_TRUE(eventsUntil([&] { return cursorName() == "ordner"; })) << "cursor on '" << cursorName() << "'";
    shot("1-archive");

    // F3 on the archive's folder opens the quick view on the right.
    press(Qt::Key_F3);
    ASSERT_TRUE(eventsUntil([&] { return card() == PreviewStateModel::Kind::folder; }));
    EXPECT_EQ(workspace().quickViewSide(), PaneSide::right);

    // Down onto the text entry: it cannot be read from the solid archive in place.
    press(Qt::Key_Down);
    ASSERT_TRUE(eventsUntil([&] { return cursorName() == "notiz.txt" && card() == PreviewStateModel::Kind::inArchive; }));
    EXPECT_EQ(preview().stateView().model()->message, "Im Archiv mit F3 ansehen");
    shot("2-card");

    // F3 on the card: the entry's text, from its view copy, under the entry's name.
    press(Qt::Key_F3);
    ASSERT_TRUE(eventsUntil([&] {
        return preview().body() == PreviewView::Body::text &&
               preview().textView().string().toStdString() == "Hallo aus dem Archiv\nzweite Zeile\n";
    }));
    EXPECT_EQ(delegate->windowContent()->pane(PaneSide::right).previewHeadModel().name, "notiz.txt");
    EXPECT_TRUE(workspace().left().pane().location.path.isArchive());
    EXPECT_EQ(workspace().quickViewSide(), PaneSide::right);
    shot("3-text");

    // F3 once more closes the quick view; the pane lists its folder again.
    press(Qt::Key_F3);
    ASSERT_TRUE(eventsUntil([&] {
        return !workspace().quickViewSide() &&
               delegate->windowContent()->pane(PaneSide::right).contentMode() == zorvik::paneui::PaneContentMode::listing;
    }));
    shot("4-closed");
}

}  // namespace ZORVIK_UNITY_ID
