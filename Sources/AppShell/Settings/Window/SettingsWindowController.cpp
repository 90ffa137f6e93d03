#include "AppShell/Settings/Window/SettingsWindowController.h"

#include "AppShell/Help/HelpTopic.h"
#include "AppShell/Menu/AppUpdater.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Settings/Window/SettingsPageView.h"
#include "AppShell/Settings/Window/SettingsSplitViewController.h"
#include "AppShell/Settings/Window/SettingsWindowModel.h"
#include "AppShell/Settings/Window/UpdateSettingsModel.h"
#include "AppShell/Windows/SmallWindow.h"
#include "AppShell/Windows/TopicWindow.h"
#include "PaneUI/Concurrency/QtMainQueue.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zorvik::appshell {

namespace {

// The settings window's queue back to the event loop, for the life of the process.
std::shared_ptr<filekitcore::MainQueue> eventLoopQueue() {
    static auto* queue = new paneui::QtMainQueue;
    return std::shared_ptr<filekitcore::MainQueue>(queue, [](filekitcore::MainQueue*) {});
}

}  // namespace

void SettingsAlerts::ask(const QString& title, const QString& text, const QString& action,
                         std::function<void()> confirmed) {
    if (!window_ || isAsking_) return;
    auto* box = new QMessageBox(window_);
    box->setIcon(QMessageBox::Warning);
    box->setText(title);
    box->setInformativeText(text);
    QPushButton* cancel = box->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    QPushButton* act = box->addButton(action, QMessageBox::DestructiveRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    isAsking_ = true;
    open_ = box;
    QObject::connect(box, &QMessageBox::finished, box,
                     [weak = weak_from_this(), box, act, confirmed = std::move(confirmed)] {
                         const bool chosen = box->clickedButton() == act;
                         box->hide();
                         box->deleteLater();
                         if (auto self = weak.lock()) {
                             self->isAsking_ = false;
                             self->open_ = nullptr;
                         }
                         if (chosen && confirmed) confirmed();
                     });
    box->open();
}

void SettingsAlerts::confirmKeymapReset(std::function<void()> confirmed) {
    ask(QStringLiteral("Tastaturbelegung zurücksetzen?"),
        QStringLiteral("Die Datei „keymap.json“ kommt in den Papierkorb, danach gilt die Vorlage."),
        QStringLiteral("Zurücksetzen"), std::move(confirmed));
}

SettingsWindowController::SettingsWindowController(AppSettings& settings, KeymapStorage& keymap, HostLookup host,
                                                   const std::string& frameAutosaveName,
                                                   std::function<void(const std::filesystem::path&)> openFile,
                                                   std::function<void()> keymapDidChange,
                                                   std::function<void()> openKeymapEditor,
                                                   std::shared_ptr<AppUpdater> updater,
                                                   std::function<void()> forgetVisits, Services services)
    : visibleFrame([] { return std::optional<QRect>(); }), settings_(settings) {
    alerts_ = std::make_shared<SettingsAlerts>();
    SettingsWindowModel::Parts parts;
    parts.settings = &settings;
    parts.keymap = &keymap;
    parts.updates = UpdateSettingsModel::make(updater ? std::move(updater) : std::make_shared<NullUpdater>());
    parts.openKeymapEditor = std::move(openKeymapEditor);
    parts.host = std::move(host);
    parts.openFile = std::move(openFile);
    parts.keymapDidChange = std::move(keymapDidChange);
    parts.forgetVisits = std::move(forgetVisits);
    parts.confirmKeymapReset = [weak = std::weak_ptr<SettingsAlerts>(alerts_)](std::function<void()> action) {
        if (auto alerts = weak.lock()) alerts->confirmKeymapReset(std::move(action));
    };
    parts.fontFamilyLister = std::move(services.fontFamilyLister);
    parts.main = services.main ? std::move(services.main) : eventLoopQueue();
    parts.workers = services.workers;
    model_ = SettingsWindowModel::make(std::move(parts));
    pages_ = SettingsPages::visible(model_->updates().isAvailable());

    relay_ = std::make_shared<SettingsSelectRelay>();
    auto* split = new SettingsSplitViewController(model_, pages_, [relay = relay_](SettingsPage page) {
        if (relay->target) relay->target->select(page, true);
    });
    split_ = split;

    window_ = std::make_unique<TopicWindow>();
    window_->setObjectName(QStringLiteral("zorv.settings.window"));
    window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setWindowTitle(QStringLiteral("Einstellungen"));
    window_->setHelpTopic(HelpTopic::settings);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    // A saved frame keeps the window where the user put it; without one it opens centred over
    // the main window.
    frameRestored_ = SmallWindow::keepFrame(*window_, services.frames, frameAutosaveName);
    window_->setFocusProxy(split_->sidebar()->tableView());

    relay_->target = this;
    alerts_->setWindow(window_.get());
    select(pageToShow(), false);
    sizeIfUnplaced();

    visibleFrame = [this]() -> std::optional<QRect> {
        const QScreen* screen = window_ ? window_->screen() : nullptr;
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        return screen->availableGeometry();
    };
}

SettingsWindowController::~SettingsWindowController() {
    relay_->target = nullptr;
    window_.reset();
}

std::string SettingsWindowController::helpAnchor(SettingsPage page) {
    switch (page) {
        case SettingsPage::general: return "allgemein";
        case SettingsPage::appearance: return "erscheinungsbild";
        case SettingsPage::files: return "dateien";
        case SettingsPage::keyboard: return "tastatur";
        case SettingsPage::terminal: return "terminal";
        case SettingsPage::preview: return "vorschau";
        case SettingsPage::updates: return "aktualisierungen";
    }
    return "allgemein";
}

void SettingsWindowController::sizeIfUnplaced() {
    // Without a saved frame the window starts at the size its page wants.
    if (frameRestored_) return;
    window_->setFixedSize(wantedContentSize(selectedPage_));
}

void SettingsWindowController::show() {
    prepareForShow();
    SmallWindow::placeOnce(*window_);
    window_->show();
    // The window system may tell the frame's borders only once the window is up.
    fitIntoVisibleFrame();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowController::prepareForShow() {
    select(pageToShow(), false);
    model_->refreshOnShow();
    fitIntoVisibleFrame();
    split_->sidebar()->tableView()->setFocus();
}

void SettingsWindowController::prepareForShow(SettingsPage page) {
    prepareForShow();
    if (std::ranges::find(pages_, page) != pages_.end()) select(page, true);
}

void SettingsWindowController::select(SettingsPage page, bool byUser) {
    split_->showPage(page);
    split_->sidebar()->selectRow(page);
    selectedPage_ = page;
    window_->setHelpAnchor(helpAnchor(page));
    if (byUser) settings_.setSettingsPage(page);
    fitIntoVisibleFrame();
}

SettingsPage SettingsWindowController::pageToShow() const {
    return SettingsPages::resolved(settings_.settingsPage(), model_->updates().updater().isAvailable());
}

QSize SettingsWindowController::wantedContentSize(SettingsPage page) const {
    const int width = split_->handleWidth() + SettingsSidebarController::fixedWidth + SettingsSplitViewController::pageWidth;
    const double rows = SettingsSidebarController::rowHeight * static_cast<double>(pages_.size()) + 40;
    const double height = std::ceil(std::max(split_->fittingPageHeight(page), rows));
    return {width, static_cast<int>(height)};
}

void SettingsWindowController::fitIntoVisibleFrame() {
    if (!window_ || !visibleFrame) return;
    const std::optional<QRect> visible = visibleFrame();
    if (!visible) return;
    const QSize content = wantedContentSize(selectedPage_);
    // The title bar and borders, as far as the window system has told us of them.
    const QSize decoration = window_->frameGeometry().size() - window_->geometry().size();
    const QRect frame = fitted(window_->frameGeometry(), content + decoration, *visible);
    window_->setFixedSize(frame.size() - decoration);
    // Moved only when it must be: the frame of a hidden window may be told without its borders,
    // and a move to its own corner would then shift it by their width at every opening.
    if (frame.topLeft() != window_->frameGeometry().topLeft()) window_->move(frame.topLeft());
}

QRect SettingsWindowController::fitted(const QRect& current, const QSize& wanted, const QRect& visible) {
    const int width = std::min(wanted.width(), visible.width());
    const int height = std::min(wanted.height(), visible.height());
    const int visibleRight = visible.x() + visible.width();
    const int visibleBottom = visible.y() + visible.height();
    const int left = std::min(visibleRight - width, std::max(current.x(), visible.x()));
    const int top = std::min(visibleBottom - height, std::max(current.y(), visible.y()));
    return {left, top, width, height};
}

}  // namespace zorvik::appshell
