#include "AppShell/Settings/SettingsBinder.h"

#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/Visits/VisitStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Window/WindowSettingsHost.h"

#include <QString>

#include <algorithm>
#include <array>
#include <string_view>

namespace zorvik::appshell {

namespace {

// The settings whose change starts a pass. The drawer height is not among them: a drag is stored
// and reaches the window with the next pass that something else starts.
constexpr std::array<std::string_view, 20> boundKeys{
    "functionBarVisible", "undoCaptures",        "conflictPresets",       "showsHiddenEntries",
    "showsExtensionColumn", "sizeInExactBytes",  "showsTooltips",         "previewWrapsLines",
    "previewHighlightsSyntax", "previewShowsDelimitedAsTable", "terminalDrawerVisible", "terminalFontFamily",
    "terminalFontSize",   "terminalLiveFollow",  "terminalServerFollow",  "terminalOptionAsMeta",
    "tooltipDelay",       "theme",               "themeAccent",           "remembersVisitedFolders"};

}  // namespace

std::shared_ptr<SettingsBinder> SettingsBinder::make(Parts parts) {
    std::shared_ptr<SettingsBinder> binder(new SettingsBinder(std::move(parts)));
    binder->installWindowReports();
    binder->apply();
    binder->observe();
    binder->observeWorkspace();
    return binder;
}

SettingsBinder::SettingsBinder(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.themeSeam) parts_.themeSeam = &paneui::activeThemeSeam();
}

SettingsBinder::~SettingsBinder() = default;

void SettingsBinder::installWindowReports() {
    // A window made later does not get them. They hold the settings weakly, not the binder.
    paneui::WindowSettingsHost* host = parts_.host ? parts_.host() : nullptr;
    if (!host) return;
    const std::weak_ptr<AppSettings> settings = parts_.settings;
    host->setOnFunctionBarVisibilityChange([settings](bool visible) {
        if (const auto s = settings.lock()) s->setFunctionBarVisible(visible);
    });
    host->setOnTerminalVisibilityChange([settings](bool visible) {
        if (const auto s = settings.lock()) s->setTerminalDrawerVisible(visible);
    });
    host->setOnTerminalHeightChange([settings](double points) {
        if (const auto s = settings.lock()) s->setTerminalDrawerHeight(points);
    });
}

void SettingsBinder::apply() {
    ++passCount_;
    // A toggle of the window still on its way to the settings goes there first, so that this pass
    // does not push the older setting back into the workspace.
    if (workspaceTaskQueued_) takeWorkspaceToggles();
    AppSettings& s = *parts_.settings;
    commands::WorkspaceStore& workspace = *parts_.workspace;
    const auto withHost = [this](auto&& step) {
        if (paneui::WindowSettingsHost* host = parts_.host ? parts_.host() : nullptr) step(*host);
    };

    const paneui::ThemeSelection selection{paneui::ThemeRegistry::resolved(s.theme()), s.themeAccent()};
    if (parts_.themeSeam->set(selection) && parts_.refreshAppearance) parts_.refreshAppearance(selection);
    workspace.setDefaults(s.operationDefaults());
    withHost([&](auto& host) { host.setFunctionBarVisible(s.functionBarVisible()); });
    withHost([&](auto& host) { host.setPreviewWrapsLines(s.previewWrapsLines()); });
    withHost([&](auto& host) { host.setPreviewHighlightsSyntax(s.previewHighlightsSyntax()); });
    withHost([&](auto& host) { host.setPreviewShowsDelimitedAsTable(s.previewShowsDelimitedAsTable()); });
    withHost([&](auto& host) { host.setTerminalHeight(s.terminalDrawerHeight()); });
    withHost([&](auto& host) { host.setTerminalVisible(s.terminalDrawerVisible()); });
    std::optional<QString> family;
    if (!s.terminalFontFamily().empty()) family = QString::fromStdString(s.terminalFontFamily());
    if (paneui::ZorvikTheme::setTerminalFont(std::move(family), s.terminalFontSize())) {
        withHost([](auto& host) { host.applyTerminalFontChange(); });
    }
    withHost([&](auto& host) { host.setTerminalLiveFollow(s.terminalLiveFollow()); });
    withHost([&](auto& host) { host.setTerminalServerFollow(s.terminalServerFollow()); });
    withHost([&](auto& host) { host.setTerminalOptionKey(s.terminalOptionKey()); });
    workspace.setShowsHiddenEntries(s.showsHiddenEntries());
    workspace.setShowsExtensionColumn(s.showsExtensionColumn());
    workspace.setSizeColumnStyle(s.sizeInExactBytes() ? commands::SizeColumnStyle::bytes
                                                      : commands::SizeColumnStyle::units);
    paneui::Tooltips::setEnabled(s.showsTooltips());
    paneui::Tooltips::refreshAll();
    TooltipSwitch::shared().setEnabled(s.showsTooltips());  // tells its observers only of a change
    paneui::Tooltips::setDelay(s.tooltipDelay());
    if (parts_.visits) parts_.visits->setEnabled(s.remembersVisitedFolders());
}

void SettingsBinder::observe() {
    settingsWatch_ = parts_.settings->changed().subscribe([weak = weak_from_this()](std::string_view key) {
        if (std::ranges::find(boundKeys, key) == boundKeys.end()) return;
        if (const auto binder = weak.lock()) binder->settingChanged();
    });
}

void SettingsBinder::settingChanged() {
    // The first change of a turn posts the pass; the pass reads the values as they are then.
    if (passQueued_) return;
    passQueued_ = true;
    parts_.main->post([weak = weak_from_this()] {
        const auto binder = weak.lock();
        if (!binder) return;
        binder->passQueued_ = false;
        binder->apply();
    });
}

void SettingsBinder::observeWorkspace() {
    workspaceWatch_ = parts_.workspace->observe([weak = weak_from_this()](commands::WorkspaceStore::Change change) {
        using Change = commands::WorkspaceStore::Change;
        if (change != Change::showsHiddenEntries && change != Change::showsExtensionColumn) return;
        const auto binder = weak.lock();
        if (!binder || binder->workspaceTaskQueued_) return;
        binder->workspaceTaskQueued_ = true;
        binder->parts_.main->post([weak] {
            if (const auto again = weak.lock()) again->takeWorkspaceToggles();
        });
    });
}

void SettingsBinder::takeWorkspaceToggles() {
    workspaceTaskQueued_ = false;
    AppSettings& s = *parts_.settings;
    const commands::WorkspaceStore& workspace = *parts_.workspace;
    if (workspace.showsHiddenEntries() != s.showsHiddenEntries()) s.setShowsHiddenEntries(workspace.showsHiddenEntries());
    if (workspace.showsExtensionColumn() != s.showsExtensionColumn()) {
        s.setShowsExtensionColumn(workspace.showsExtensionColumn());
    }
}

}  // namespace zorvik::appshell
