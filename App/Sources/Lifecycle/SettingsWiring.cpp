#include "App/Lifecycle/SettingsWiring.h"

#include "AppShell/Keymap/KeymapApplier.h"
#include "AppShell/Keymap/KeymapEditorWindowController.h"
#include "AppShell/Keymap/KeymapStorage.h"
#include "AppShell/Menu/AppUpdater.h"
#include "AppShell/Palette/PaletteSources.h"
#include "AppShell/Settings/Import/LegacyImport.h"
#include "AppShell/Settings/Window/SettingsWindowController.h"
#include "AppShell/UITestHost/UITestHome.h"
#include "AppShell/Windows/TopicWindow.h"
#include "Commands/DialogRequests.h"
#include "Commands/Visits/VisitStore.h"
#include "Commands/Workspace/WorkspaceStore.h"

#include <QMessageBox>

namespace zorvik::app {

namespace {

// The palette's view of the settings window's controller.
class SettingsWindowShown final : public appshell::SettingsWindowShowing {
public:
    explicit SettingsWindowShown(appshell::SettingsWindowController& controller) : controller_(controller) {}

    void prepareForShow(appshell::SettingsPage page) override { controller_.prepareForShow(page); }
    void showWindow() override {
        controller_.window()->show();
        controller_.fitIntoVisibleFrame();
    }
    void activateWindow() override {
        controller_.window()->raise();
        controller_.window()->activateWindow();
    }

private:
    appshell::SettingsWindowController& controller_;
};

}  // namespace

struct SettingsWiring::State {
    std::optional<Parts> parts;
    std::weak_ptr<appshell::KeymapApplier> applier;
    std::optional<commands::PresentedError> importNotice;
    bool noticeShown = false;
    std::function<void()> keymapChanged;
    std::unique_ptr<appshell::SettingsWindowController> settingsWindow;
    std::unique_ptr<SettingsWindowShown> settingsShown;
    std::unique_ptr<appshell::KeymapEditorWindowController> keymapEditor;
};

SettingsWiring::SettingsWiring() : state_(std::make_unique<State>()) {}

SettingsWiring::~SettingsWiring() {
    // The settings window asks the editor's controller nothing; the editor goes first all the same,
    // as it was made last.
    state_->keymapEditor.reset();
    state_->settingsShown.reset();
    state_->settingsWindow.reset();
}

void SettingsWiring::runLegacyImport(const std::filesystem::path& dataHome, platform::UserDefaults& defaults,
                                     const appshell::UITestHome* testHome, platform::EnvLookup env) {
    using appshell::LegacyImport;
    // The test mode never reads the user's own former preferences: its store file lies in the home.
    const auto profiles = testHome ? LegacyImport::ProfileSource::storeFile(testHome->legacyPreferencesFile())
                                   : LegacyImport::ProfileSource::preferencesDomain(
                                         std::string(LegacyImport::legacyDomain), std::move(env));
    if (const auto report = LegacyImport::runOnce(dataHome, profiles, defaults))
        state_->importNotice = report->failureNotice();
}

const std::optional<commands::PresentedError>& SettingsWiring::importNotice() const { return state_->importNotice; }

void SettingsWiring::showNoticeOnce(
    const std::function<void(const commands::PresentedError&, std::function<void()>)>& show,
    std::function<void()> shown) {
    if (!state_->importNotice || state_->noticeShown || !show) {
        if (shown) shown();
        return;
    }
    state_->noticeShown = true;
    show(*state_->importNotice, std::move(shown));
}

void SettingsWiring::install(Parts parts) {
    state_->parts = std::move(parts);
    if (!state_->parts->updater) state_->parts->updater = std::make_shared<appshell::NullUpdater>();
}

void SettingsWiring::useApplier(std::shared_ptr<appshell::KeymapApplier> applier) { state_->applier = applier; }

void SettingsWiring::keymapDidChange() {
    auto& s = *state_;
    const auto applier = s.applier.lock();
    if (!s.parts || !s.parts->keymapStorage || !applier) return;
    applier->schedule(s.parts->keymapStorage->load());
}

std::function<void()> SettingsWiring::keymapChangedHandler() {
    if (!state_->keymapChanged) {
        state_->keymapChanged = [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->keymapDidChange();
        };
    }
    return state_->keymapChanged;
}

void SettingsWiring::showSettings() {
    auto& s = *state_;
    if (!s.parts || !s.parts->settings || !s.parts->keymapStorage) return;
    if (!s.settingsWindow) {
        const auto& parts = *s.parts;
        appshell::SettingsWindowServices services;
        services.frames = parts.frames;
        services.workers = parts.workers;
        auto forgetVisits = [visits = parts.visits] {
            if (const auto store = visits.lock()) store->forget();
        };
        auto openEditor = [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->showKeymapEditor();
        };
        s.settingsWindow = std::make_unique<appshell::SettingsWindowController>(
            *parts.settings, *parts.keymapStorage, parts.host, "Settings", parts.openFile, keymapChangedHandler(),
            std::move(openEditor), parts.updater, std::move(forgetVisits), std::move(services));
        s.settingsShown = std::make_unique<SettingsWindowShown>(*s.settingsWindow);
    }
    s.settingsWindow->show();
}

void SettingsWiring::showKeymapEditor() {
    auto& s = *state_;
    if (!s.parts || !s.parts->keymapStorage || !s.parts->mainQueue) return;
    const auto workspace = s.parts->workspace.lock();
    if (!workspace) return;
    if (!s.keymapEditor) {
        s.keymapEditor = std::make_unique<appshell::KeymapEditorWindowController>(
            *s.parts->keymapStorage, workspace->registry(), keymapChangedHandler(), *s.parts->mainQueue,
            s.parts->frames, "KeymapEditor");
    }
    s.keymapEditor->show();
}

std::function<void()> SettingsWiring::settingsOpener() {
    return [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->showSettings();
    };
}

appshell::SettingsWindowController* SettingsWiring::settingsWindow() const { return state_->settingsWindow.get(); }

appshell::KeymapEditorWindowController* SettingsWiring::keymapEditor() const { return state_->keymapEditor.get(); }

std::shared_ptr<paneui::PaletteSource> SettingsWiring::paletteSource() {
    const appshell::NullUpdater none;
    const bool hasUpdater = state_->parts && state_->parts->updater;
    const appshell::AppUpdater& updater =
        hasUpdater ? *state_->parts->updater : static_cast<const appshell::AppUpdater&>(none);
    return appshell::PaletteSources::settings(updater, [weak = weak_from_this()]() -> appshell::SettingsWindowShowing* {
        const auto self = weak.lock();
        if (!self) return nullptr;
        self->showSettings();
        return self->state_->settingsShown.get();
    });
}

bool SettingsWiring::keymapEditorHasDraft() const {
    return state_->keymapEditor && state_->keymapEditor->hasUnsavedDraft();
}

void SettingsWiring::confirmLeavingKeymapEditor(std::function<void(bool)> answer) {
    if (!state_->keymapEditor) return answer(true);
    state_->keymapEditor->confirmLeavingForQuit(std::move(answer));
}

}  // namespace zorvik::app
