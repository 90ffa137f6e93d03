#include "AppShell/Help/AuxiliaryWindows.h"

#include "AppShell/About/AboutWindowController.h"
#include "AppShell/About/LicensesWindowController.h"
#include "AppShell/Help/HelpCommands.h"
#include "AppShell/Help/HelpWindowController.h"
#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Onboarding/OnboardingWindowController.h"
#include "AppShell/Windows/HelpKeyMonitor.h"
#include "AppShell/Windows/TopicWindow.h"
#include "Platform/Log.h"
#include "Platform/ResourceFolder.h"

#include <QApplication>
#include <QDesktopServices>

namespace zorvik::appshell {

namespace {

const platform::Log helpLog("quintaris.zorvik.app", "help");

}  // namespace

AuxiliaryWindows::AuxiliaryWindows(Config config) : config_(std::move(config)) {
    if (!config_.resources) config_.resources = platform::ResourceFolder::find();
    if (!config_.openURL) config_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

AuxiliaryWindows::~AuxiliaryWindows() = default;

void AuxiliaryWindows::showHelp(HelpTopic topic, std::optional<std::string> anchor) {
    if (!help_) {
        auto made = HelpWindowController::standard(config_.resources, config_.frames);
        if (!made) {
            helpLog.error("Hilfe-Index nicht ladbar: {}", made.error().describe());
            return;
        }
        help_ = std::move(*made);
        help_->openExternal = config_.openURL;
    }
    if (anchor) {
        help_->show(chapterID(topic), std::string_view(*anchor));
    } else {
        help_->show(topic);
    }
}

void AuxiliaryWindows::showAbout() {
    if (!about_) {
        AboutWindowController::Options options;
        options.resources = config_.resources;
        options.frames = config_.frames;
        about_ = std::make_unique<AboutWindowController>([this] { showLicenses(); }, "About", config_.openURL,
                                                         std::move(options));
    }
    about_->show();
}

void AuxiliaryWindows::showLicenses() {
    if (!licenses_) {
        licenses_ = std::make_unique<LicensesWindowController>(
            LicenseEntry::bundled(AppEdition::direct), "Licenses",
            [resources = config_.resources](const LicenseEntry& entry) { return entry.text(resources); }, config_.frames);
    }
    licenses_->show();
}

void AuxiliaryWindows::showOnboarding() {
    if (!config_.settings) return;
    if (!onboarding_)
        onboarding_ = std::make_unique<OnboardingWindowController>(*config_.settings, "Onboarding", config_.frames);
    onboarding_->show();
}

void AuxiliaryWindows::showOnboardingIfNeeded() {
    if (!config_.settings) return;
    if (!onboarding_)
        onboarding_ = std::make_unique<OnboardingWindowController>(*config_.settings, "Onboarding", config_.frames);
    onboarding_->showIfNeeded();
}

void AuxiliaryWindows::wire(MainMenu::Actions& actions) {
    actions.openHelp = [this](HelpTopic topic, std::optional<std::string> anchor) { showHelp(topic, std::move(anchor)); };
    actions.openAbout = [this] { showAbout(); };
    actions.openOnboarding = [this] { showOnboarding(); };
}

std::vector<commands::Command> AuxiliaryWindows::helpCommands() {
    return HelpCommands::make([this](HelpTopic topic) { showHelp(topic); });
}

void AuxiliaryWindows::installHelpKey(std::function<const commands::Keymap*()> keymap) {
    if (helpKey_) return;
    helpKey_ = std::make_unique<HelpKeyMonitor>(std::move(keymap), [this] {
        // The window with the keyboard names its topic; help itself and windows without one open the start.
        HelpTopic topic = HelpTopic::start;
        std::optional<std::string> anchor;
        if (const QWidget* window = QApplication::activeWindow()) {
            if (const auto named = helpTopic(*window)) topic = *named;
            anchor = helpAnchor(*window);
        }
        showHelp(topic, std::move(anchor));
    });
    helpKey_->install();
}

}  // namespace zorvik::appshell
