#pragma once
// The toolbar on a real main window: the dual-pane content over a real workspace store (standard
// commands with the window's own, built-in key map, real folders and job queue), the settings over
// real user defaults in the temp folder, shown offscreen. Menus are recorded instead of popped up.

#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Toolbar/MainToolbarController.h"
#include "AppShell/Toolbar/SymbolStripCell.h"
#include "AppShell/Toolbar/ToolbarInstall.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/CommandSets/CommandSetFixture.h"
#include "PaneUI/PaneView/PaneViewFixture.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "PaneUI/Window/PaneUICommands.h"
#include "PaneUI/Themes/Tooltips.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

namespace zorvik::appshell::testing {

using namespace zorvik::testsupport;

class ToolbarFixture : public CommandSetFixture {
protected:
    using Item = ToolbarItem;

    std::optional<platform::UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<MainWindow> mainWindow;
    paneui::DualPaneViewController* content = nullptr;
    std::shared_ptr<MainToolbarController> toolbar;
    std::vector<std::pair<QMenu*, QWidget*>> presented;
    int settingsOpened = 0;
    std::vector<std::string_view> settingChanges;
    filekitcore::Subscription settingsWatch;

    ~ToolbarFixture() override {
        settingsWatch.cancel();
        toolbar.reset();
        mainWindow.reset();
        queue.drain();
    }

    // Left: a, b, c and the folder "sub"; right: empty. `seed` writes defaults before the
    // settings read them.
    // Stand-ins for the commands that later parts of the application register (search, batch
    // rename, compare), so that the cells' own rules can be seen; off, the cells meet the
    // registry the application has today.
    bool withLaterCommands = true;
    std::vector<commands::CommandID> laterCommandsRun;

    void open(int width = 1300, const std::function<void(platform::UserDefaults&)>& seed = {}) {
        for (auto name : {"a", "b", "c"}) write(temp.path() / "left" / name, name);
        write(temp.path() / "left" / "sub" / "inner", "inner");
        dir("right");
        additionalCommands = paneui::PaneUICommands::make([this] { return content; });
        if (withLaterCommands) {
            for (const auto& id : {commands::CommandID::deepSearch, commands::CommandID::batchRename}) {
                commands::Command command;
                command.id = id;
                command.title = commands::LocalizedStringResource::commands(commands::LocalizationValue(id.rawValue));
                command.isEnabled = [](const commands::CommandContext&) { return true; };
                command.run = [this, id](const commands::CommandContext&, commands::WorkspaceStore&,
                                         commands::CommandCompletion done) {
                    laterCommandsRun.push_back(id);
                    done({});
                };
                additionalCommands.push_back(std::move(command));
            }
        }
        buildStandard(folder("left"), folder("right"));
        auto opened = platform::UserDefaults::open(temp.path() / "defaults.json");
        ASSERT_TRUE(opened.has_value());
        defaults.emplace(std::move(*opened));
        if (seed) seed(*defaults);
        settings = std::make_unique<AppSettings>(*defaults);
        settingsWatch = settings->changed().subscribe([this](std::string_view key) { settingChanges.push_back(key); });

        mainWindow = std::make_unique<MainWindow>();
        paneui::PaneViewController::Collaborators collaborators;
        collaborators.serverActions = std::make_shared<paneui::testing::RecordingServerActions>();
        content = new paneui::DualPaneViewController(store, collaborators, std::nullopt, mainWindow.get());
        mainWindow->setCentralWidget(content);
        toolbar = ToolbarInstall::install(*mainWindow, store, presenter, [this] { return content; }, *settings,
                                          [this] { ++settingsOpened; });
        toolbar->presentMenu = [this](QMenu& menu, QWidget& anchor) {
            Q_EMIT menu.aboutToShow();
            presented.emplace_back(&menu, &anchor);
        };
        mainWindow->resize(width, 700);
        mainWindow->show();
        mainWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow.get()));
        pump();
    }

    SymbolStripCell& cell(Item item) { return toolbar->cell(item); }
    QString tooltip(Item item) { return paneui::Tooltips::attachedText(&cell(item)).value_or(QString()); }

    void pump() {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            queue.drain();
        }
    }
    bool pumpUntilShown(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            pump();
            if (done()) return true;
            queue.waitForWork(std::chrono::milliseconds(2));
        }
        return done();
    }
    void click(Item item) {
        QTest::mouseClick(&cell(item), Qt::LeftButton, {}, QPoint(40, 30));
        pump();
    }
    void setStripWidth(int width) {
        mainWindow->setMinimumSize(0, 0);
        toolbar->strip().setMinimumWidth(0);
        toolbar->strip().resize(width, SymbolStripView::stripHeight);
    }
};

// The items of a menu as shown: "-" for separators, "[…]" round a submenu's title, "✓" before a
// checked entry.
inline std::vector<std::string> menuRows(const QMenu& menu) {
    std::vector<std::string> out;
    for (const QAction* item : menu.actions()) {
        if (item->isSeparator()) out.push_back("-");
        else if (item->menu()) out.push_back("[" + item->text().toStdString() + "]");
        else out.push_back((item->isChecked() ? "✓" : "") + item->text().toStdString());
    }
    return out;
}

}  // namespace zorvik::appshell::testing
