#include "App/Lifecycle/ToolWindows.h"

#include "AppShell/BatchRename/BatchRenameCommands.h"
#include "AppShell/BatchRename/BatchRenameWindowController.h"
#include "AppShell/BatchRename/PatternLegendPopover.h"
#include "AppShell/BatchRename/PresetSaveSheet.h"
#include "AppShell/Connect/Places/ServerPlaceSource.h"
#include "AppShell/Connect/Places/ServerPlaces.h"
#include "AppShell/Help/AuxiliaryWindows.h"
#include "AppShell/Palette/PaletteSources.h"
#include "AppShell/Search/SearchCommands.h"
#include "AppShell/Search/SearchWindowController.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/BatchRename/BatchRenameStore.h"
#include "Commands/Search/SearchWindowStore.h"
#include "Commands/Visits/VisitStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Palette/PaletteFolderSource.h"
#include "PaneUI/Window/DualPaneViewController.h"

namespace zorvik::app {

ToolWindows::ToolWindows() = default;

ToolWindows::~ToolWindows() {
    // The windows go before the stores they show.
    searchWindow_.reset();
    renameWindow_.reset();
}

std::vector<commands::Command> ToolWindows::searchCommands() {
    return appshell::SearchCommands::make([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->showSearch();
    });
}

std::vector<commands::Command> ToolWindows::batchRenameCommands() {
    return appshell::BatchRenameCommands::make([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->showBatchRename();
    });
}

void ToolWindows::makeSearchStore(const Parts& parts) {
    parts_ = parts;
    commands::SearchWindowStore::Config config;
    config.workspace = parts.workspace;
    config.fileSystem = parts.fileSystem;
    config.mainQueue = parts.mainQueue;
    searchStore_ = commands::SearchWindowStore::make(std::move(config));
}

void ToolWindows::makeBatchRenameStore(const Parts& parts) {
    parts_ = parts;
    commands::BatchRenameStore::Config config;
    config.workspace = parts.workspace;
    config.fileSystem = parts.fileSystem;
    config.presets = parts.settings;
    config.main = parts.mainQueue;
    config.workers = parts.workers;
    renameStore_ = commands::BatchRenameStore::make(std::move(config));
}

void ToolWindows::installPalette(paneui::DualPaneViewController& content, QMenuBar* menuBar,
                                 std::shared_ptr<commands::VisitStore> visits, appshell::ServerPlaces* places,
                                 std::function<void()> openSettings,
                                 std::shared_ptr<paneui::PaletteSource> settingsSource) {
    std::vector<std::shared_ptr<paneui::PaletteSource>> sources;
    const std::weak_ptr<ToolWindows> weak = weak_from_this();
    auto openKeys = [weak] {
        const auto self = weak.lock();
        if (self && self->parts_.auxiliary) self->parts_.auxiliary->showHelp(appshell::HelpTopic::keys);
    };
    auto openAbout = [weak] {
        const auto self = weak.lock();
        if (self && self->parts_.auxiliary) self->parts_.auxiliary->showAbout();
    };
    if (!openSettings) openSettings = [] {};
    if (auto commandSource = appshell::PaletteSources::commands(parts_.workspace, menuBar, std::move(openSettings),
                                                               std::move(openKeys), std::move(openAbout)))
        sources.push_back(std::move(commandSource));
    if (visits) sources.push_back(content.makePaletteFolderSource(std::move(visits)));
    if (places) sources.push_back(std::make_shared<appshell::ServerPlaceSource>(places->makePaletteSource()));
    if (settingsSource) sources.push_back(std::move(settingsSource));
    content.setPaletteSources(std::move(sources));
}

void ToolWindows::showSearch() {
    if (!searchStore_ || !parts_.settings) return;
    if (!searchWindow_) {
        auto afterHandOver = [window = parts_.window, content = parts_.content] {
            if (auto* main = window ? window() : nullptr) {
                main->raise();
                main->activateWindow();
            }
            if (auto* pane = content ? content() : nullptr) pane->focusActivePane();
        };
        QWidget* parent = parts_.window ? parts_.window() : nullptr;
        searchWindow_ = std::make_unique<appshell::SearchWindowController>(
            searchStore_, *parts_.settings, commands::RowFormatter::system(commands::SizeColumnStyle::units), "Search",
            appshell::SearchWindowController::chooseFolderWithDialog(parent), std::move(afterHandOver), parts_.frames);
    }
    searchWindow_->present();
}

void ToolWindows::showBatchRename() {
    if (!renameStore_) return;
    if (!renameWindow_) {
        auto openHelp = [weak = weak_from_this()](appshell::HelpTopic topic, std::optional<std::string> anchor) {
            const auto self = weak.lock();
            if (self && self->parts_.auxiliary) self->parts_.auxiliary->showHelp(topic, std::move(anchor));
        };
        appshell::BatchRenameWindowServices services;
        services.main = parts_.mainQueue;
        services.frames = parts_.frames;
        renameWindow_ = std::make_unique<appshell::BatchRenameWindowController>(renameStore_, "BatchRename",
                                                                                std::move(openHelp), services);
    }
    auto present = [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && self->renameWindow_) self->renameWindow_->present();
    };
    if (parts_.mainQueue)
        parts_.mainQueue->post(std::move(present));
    else
        present();
}

void ToolWindows::stopSearch() {
    if (searchStore_) searchStore_->stop();
}

}  // namespace zorvik::app
