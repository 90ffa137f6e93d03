#include "AppShell/Toolbar/MainToolbarController.h"

#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Toolbar/QueueIndicatorItemView.h"
#include "AppShell/Toolbar/QueuePopoverController.h"
#include "AppShell/Toolbar/SymbolStripCell.h"
#include "AppShell/Toolbar/TitleZoneAppearance.h"
#include "AppShell/Toolbar/ToolbarCustomizationSheet.h"
#include "AppShell/Windows/MainWindow.h"
#include "AppShell/Windows/SheetWindow.h"
#include "AppShell/Windows/WindowSheets.h"
#include "Commands/CommandServices.h"
#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/QueueModels.h"
#include "Commands/Jobs/Retries.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "PaneUI/FileTable/CommandSymbols.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Platform/Log.h"

#include <QGuiApplication>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace zorvik::appshell {

namespace {

using commands::CommandID;
using commands::PaneSide;
namespace Catalog = ToolbarCatalog;

const platform::Log toolbarLog("quintaris.zorvik.app", "toolbar");

QString toolbarQs(const std::string& text) { return QString::fromStdString(text); }

// The settings cell's fixed chord, Ctrl+comma, shown as every other chord is.
std::string settingsChordText() {
    const auto chord = commands::KeyChord::parse("cmd+,");
    return chord ? paneui::KeyChordGlyphs::text(*chord) : std::string("Strg+,");
}

}  // namespace

std::optional<std::string> compareFoldersDisabledReason(commands::WorkspaceStore& workspace) {
    return workspace.compareFoldersDisabledReason();
}

MainToolbarController::MainToolbarController(std::shared_ptr<commands::WorkspaceStore> workspace,
                                             std::shared_ptr<commands::DialogPresenter> presenter, HostLookup host,
                                             std::function<void()> openSettings)
    : workspace_(std::move(workspace)),
      presenter_(std::move(presenter)),
      host_(std::move(host)),
      openSettings_(std::move(openSettings)),
      moreMenu_(std::make_unique<QMenu>()),
      connectMenu_(std::make_unique<QMenu>()) {
    optionKeyDown = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); };
    presentMenu = [](QMenu& menu, QWidget& anchor) { menu.popup(anchor.mapToGlobal(QPoint(0, anchor.height()))); };
    presentSheet = [](SheetWindow& sheet) { sheet.open(); };

    jobsIndicator_ = new QueueIndicatorItemView(commands::QueueIndicatorModel::make(workspace_->jobs().jobs()));
    for (Item item : Catalog::allItems) cells_[item] = makeCell(item);
    launchFlight_ = std::make_unique<JobLaunchFlight>(jobsIndicator_);

    std::vector<std::vector<SymbolStripView::Entry>> groups;
    for (const auto& group : Catalog::groups()) {
        auto& entries = groups.emplace_back();
        for (Item item : group) entries.push_back({item, cells_.at(item)});
    }
    SymbolStripCell::Setup overflow;
    overflow.symbol = "chevron.right.2";
    overflow.spokenLabel = commands::localized(commands::LocalizationValue("Weitere Elemente"));
    overflow.identifier = "zorv.toolbar.overflow";
    overflow.role = SymbolStripCell::Role::menuButton;
    overflow.actsOnMouseDown = true;
    auto* overflowButton = new SymbolStripCell(std::move(overflow));
    strip_ = new SymbolStripView(std::move(groups), {Catalog::trailingItem, cells_.at(Catalog::trailingItem)},
                                 overflowButton);

    for (Item item : Catalog::allItems) cells_.at(item)->action = cellAction(item);
    overflowButton->action = [this] { showOverflowMenu(); };

    refreshShortcutHints();
    paneui::Tooltips::attach(toolbarQs(commands::localized(commands::LocalizationValue("Aufträge"))), cells_.at(Item::jobs));
    paneui::Tooltips::attach(toolbarQs(commands::localized(commands::LocalizationValue("Ansicht"))), cells_.at(Item::view));
    paneui::Tooltips::attach(toolbarQs(paneui::KeyChordGlyphs::hint(Catalog::catalogLabel(Item::settings), settingsChordText())),
                             cells_.at(Item::settings));
    paneui::Tooltips::attach(toolbarQs(commands::localized(commands::LocalizationValue("Weitere Elemente"))), overflowButton);
    // Without a settings window to open, its cell stays disabled rather than doing nothing.
    cells_.at(Item::settings)->setEnabled(static_cast<bool>(openSettings_));

    connect(moreMenu_.get(), &QMenu::aboutToShow, this, [this] { fillViewMenu(*moreMenu_); });
    connect(connectMenu_.get(), &QMenu::aboutToShow, this, [this] { fillConnectMenu(*connectMenu_); });

    QPointer<MainToolbarController> self(this);
    launchFlight_->window = [self]() -> QWidget* { return self ? self->mainWindow_.data() : nullptr; };
    launchFlight_->geometry = [self](const commands::JobAccepted& job) -> std::optional<JobLaunchFlight::Geometry> {
        return self ? self->flightGeometry(job) : std::nullopt;
    };
    workspace_->onJobAccepted = [self](const commands::JobAccepted& job) {
        if (self) self->launchFlight_->accepted(job);
    };
    workspace_->onDuplicateJobHook = [self] {
        if (self) self->launchFlight_->duplicateRefused();
    };

    refreshHistory();
    refreshWriteProtection();
    refreshCompare();
    refreshCommandStates();
    refreshJobs();
    observe();
}

MainToolbarController::~MainToolbarController() {
    subscriptions_.clear();
    if (popover_) popover_->close();
    popover_.reset();
    delete strip_.data();
}

SymbolStripCell* MainToolbarController::makeCell(Item item) {
    SymbolStripCell::Setup setup;
    if (auto fixed = Catalog::fixedSymbol(item)) {
        setup.symbol = std::string(*fixed);
    } else if (auto id = Catalog::command(item); id && item != Item::jobs) {
        if (auto name = paneui::CommandSymbols::name(*id)) setup.symbol = std::string(*name);
    }
    if (setup.symbol) symbolNames_[item] = *setup.symbol;
    const bool opensMenu = item == Item::view || item == Item::connect;
    setup.menuIndicator = opensMenu;
    setup.actsOnMouseDown = opensMenu;
    setup.role = opensMenu ? SymbolStripCell::Role::menuButton : SymbolStripCell::Role::button;
    setup.label = Catalog::displayLabel(item);
    setup.spokenLabel = Catalog::catalogLabel(item);
    setup.identifier = "zorv.toolbar." + std::string(Catalog::rawName(item));
    if (item == Item::jobs) setup.content = jobsIndicator_;
    return new SymbolStripCell(std::move(setup));
}

std::function<void()> MainToolbarController::cellAction(Item item) {
    QPointer<MainToolbarController> self(this);
    auto guarded = [self](void (MainToolbarController::*fn)()) {
        return [self, fn] {
            if (self) (self.data()->*fn)();
        };
    };
    if (Catalog::runsCommand(item)) {
        return [self, item] {
            if (self) self->runCommand(item);
        };
    }
    switch (item) {
        case Item::settings: return guarded(&MainToolbarController::openSettingsWindow);
        case Item::jobs: return guarded(&MainToolbarController::toggleJobs);
        case Item::view: return guarded(&MainToolbarController::showViewMenu);
        case Item::connect: return guarded(&MainToolbarController::showConnectMenu);
        default: return {};
    }
}

// --- Installation and settings ------------------------------------------------------------

void MainToolbarController::install(QWidget& window) {
    window_ = &window;
    mainWindow_ = qobject_cast<MainWindow*>(&window);
    if (mainWindow_) {
        // The strip is the top row of the content, above the panes, full width.
        QWidget* content = mainWindow_->takeCentralWidget();
        auto* column = new QWidget();
        column->setObjectName(QStringLiteral("zorv.mainContent"));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(strip_);
        if (content) layout->addWidget(content, 1);
        mainWindow_->setCentralWidget(column);
        delete contextMenu_.data();
        contextMenu_ = makeContextMenu(*mainWindow_, strip_);
        strip_->setContextMenu(contextMenu_);
    } else {
        strip_->setParent(&window);
        strip_->setGeometry(0, 0, window.width(), SymbolStripView::stripHeight);
    }
    strip_->setVisible(!stripHidden_);
    if (mainWindow_) mainWindow_->setSymbolStrip(std::static_pointer_cast<SymbolStrip>(shared_from_this()));
}

void MainToolbarController::bind(AppSettings& settings) {
    settings_ = &settings;
    stripHidden_ = !settings.toolbarVisible();
    if (window_) strip_->setVisible(!stripHidden_);
    if (mainWindow_) mainWindow_->updateContentMinSize();
    SymbolStripView::ItemSet hidden;
    for (const auto& name : settings.toolbarHiddenItems()) {
        if (auto item = Catalog::item(name)) hidden.insert(*item);
    }
    strip_->setHiddenItems(std::move(hidden));
    // The zone above the panes follows the theme.
    QPointer<MainToolbarController> self(this);
    subscriptions_.push_back(settings.changed().subscribe([self](std::string_view key) {
        if (self && self->window_ && key == paneui::themeDefaultsKey) TitleZoneAppearance::apply(*self->window_);
    }));
}

void MainToolbarController::useServerSessions(std::shared_ptr<ServerPlaceMenuSource> source) {
    serverPlaces_ = std::move(source);
}

QMenu* MainToolbarController::overflowMenu() const { return overflowMenu_.data(); }

bool MainToolbarController::isStripShown() const { return !stripHidden_; }

void MainToolbarController::toggleStripShown() {
    const bool wasHidden = stripHidden_;
    stripHidden_ = !wasHidden;
    if (window_) strip_->setVisible(!stripHidden_);
    if (mainWindow_) mainWindow_->updateContentMinSize();
    if (settings_) settings_->setToolbarVisible(wasHidden);
}

void MainToolbarController::setItem(Item item, bool shown) {
    auto hidden = strip_->hiddenItems();
    if (shown) hidden.erase(item);
    else hidden.insert(item);
    strip_->setHiddenItems(std::move(hidden));
    saveHiddenItems();
}

void MainToolbarController::saveHiddenItems() {
    if (!settings_) return;
    std::vector<std::string> names;
    for (Item item : Catalog::allItems) {
        if (strip_->hiddenItems().contains(item)) names.emplace_back(Catalog::rawName(item));
    }
    for (const auto& name : settings_->toolbarHiddenItems()) {
        if (!Catalog::item(name)) names.push_back(name);
    }
    settings_->setToolbarHiddenItems(std::move(names));
}

void MainToolbarController::showCustomizationSheet(MainWindow& window) { showCustomizationSheet(static_cast<QWidget&>(window)); }

void MainToolbarController::showCustomizationSheet(QWidget& window) {
    if (hasOpenSheet(window)) return;
    auto* sheet = new SheetWindow(&window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setObjectName(QStringLiteral("zorv.toolbarSheet.window"));
    auto* content = new ToolbarCustomizationSheet(*this);
    QPointer<SheetWindow> guard(sheet);
    content->dismissSheet = [guard] {
        if (guard) guard->close();
    };
    sheet->setContent(content);
    sheet->setSizeGripEnabled(false);
    presentSheet(*sheet);
}

// --- Refreshes ---------------------------------------------------------------------------------
// The strip and its cells go with the window, while the controller stays with the application:
// a refresh that comes after them does nothing.

void MainToolbarController::refreshShortcutHints() {
    if (!strip_) return;
    const auto& keymap = workspace_->keymap();
    for (Item item : Catalog::allItems) {
        const auto id = Catalog::command(item);
        if (!id || item == Item::compare) continue;
        const auto chord = paneui::KeyChordGlyphs::preferredChord(keymap.chords(*id));
        const auto text = chord ? std::optional(paneui::KeyChordGlyphs::text(*chord)) : std::nullopt;
        paneui::Tooltips::attach(toolbarQs(paneui::KeyChordGlyphs::hint(Catalog::catalogLabel(item), text)), cells_.at(item));
    }
    refreshCompare();
}

void MainToolbarController::refreshHistory() {
    if (!strip_) return;
    const auto& history = workspace_->source().pane().history;
    cells_.at(Item::back)->setEnabled(history.canGoBack());
    cells_.at(Item::forward)->setEnabled(history.canGoForward());
}

void MainToolbarController::refreshWriteProtection() {
    if (!strip_) return;
    for (Item item : Catalog::writeProtectedItems) {
        cells_.at(item)->setEnabled(commandRegistered(item) &&
                                    !workspace_->writeProtectionFor(*Catalog::command(item)).has_value());
    }
}

void MainToolbarController::refreshCompare() {
    if (!strip_) return;
    SymbolStripCell* compare = cells_.at(Item::compare);
    if (auto reason = compareFoldersDisabledReason(*workspace_)) {
        compare->setEnabled(false);
        paneui::Tooltips::attach(toolbarQs(*reason), compare);
        return;
    }
    compare->setEnabled(commandRegistered(Item::compare));
    const auto chord = paneui::KeyChordGlyphs::preferredChord(workspace_->keymap().chords(CommandID::compareFolders));
    const auto text = chord ? std::optional(paneui::KeyChordGlyphs::text(*chord)) : std::nullopt;
    paneui::Tooltips::attach(toolbarQs(paneui::KeyChordGlyphs::hint(Catalog::catalogLabel(Item::compare), text)), compare);
}

void MainToolbarController::refreshJobs() {
    if (!strip_) return;
    jobsIndicator_->setModel(commands::QueueIndicatorModel::make(workspace_->jobs().jobs()));
}

bool MainToolbarController::isEnabled(Item item) const { return cells_.at(item)->isEnabled(); }

bool MainToolbarController::commandRegistered(Item item) const {
    const auto id = Catalog::command(item);
    return id && workspace_->registry().contains(*id);
}

void MainToolbarController::refreshCommandStates() {
    QPointer<MainToolbarController> self(this);
    for (Item item : {Item::search, Item::terminal}) {
        workspace_->isEnabled(*Catalog::command(item), [self, item](bool enabled) {
            if (self && self->strip_) self->cells_.at(item)->setEnabled(enabled);
        });
    }
}

void MainToolbarController::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QPointer<MainToolbarController> self(this);
    workspace_->mainQueue().post([self] {
        if (!self) return;
        self->refreshPending_ = false;
        self->refreshHistory();
        self->refreshWriteProtection();
        self->refreshCompare();
        self->refreshCommandStates();
    });
}

void MainToolbarController::observe() {
    QPointer<MainToolbarController> self(this);
    subscriptions_.push_back(workspace_->observe([self](commands::WorkspaceStore::Change change) {
        if (!self) return;
        if (change == commands::WorkspaceStore::Change::keymap) {
            self->workspace_->mainQueue().post([self] {
                if (self) self->refreshShortcutHints();
            });
        }
        self->scheduleRefresh();
    }));
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        subscriptions_.push_back(workspace_->store(side).observe([self](commands::PaneStore::Change change) {
            if (self && change == commands::PaneStore::Change::stack) self->scheduleRefresh();
        }));
    }
    subscriptions_.push_back(workspace_->jobs().observe([self](commands::JobTracker::Change change) {
        if (!self || change != commands::JobTracker::Change::jobs) return;
        self->workspace_->mainQueue().post([self] {
            if (self) self->refreshJobs();
        });
    }));
}

// --- Cell actions ------------------------------------------------------------------------------

void MainToolbarController::runCommand(Item item) {
    const auto id = Catalog::command(item);
    if (!id) return;
    QPointer<MainToolbarController> self(this);
    workspace_->perform(*id, [self, id = *id](commands::CommandResult result) {
        if (!result) {
            const auto* refusal = result.error().as<commands::CommandError>();
            if (!refusal || refusal->kind != commands::CommandError::Kind::disabled) {
                toolbarLog.error("Toolbar-Kommando {} gescheitert: {}", platform::Public(id.rawValue),
                                 platform::Private(result.error().describe()));
            }
        }
        if (!self) return;
        self->refreshHistory();
        self->refreshWriteProtection();
    });
}

void MainToolbarController::openSettingsWindow() {
    if (openSettings_) openSettings_();
}

QueuePopoverController& MainToolbarController::ensurePopover() {
    if (!popover_) {
        QPointer<MainToolbarController> self(this);
        QueuePopoverActions actions;
        std::weak_ptr<commands::JobTracker> tracker = workspace_->jobTracker();
        actions.cancel = [tracker](fileops::JobID job) {
            if (auto t = tracker.lock()) t->cancel(job);
        };
        actions.cancelAll = [tracker] {
            if (auto t = tracker.lock()) t->cancelAll();
        };
        actions.dismiss = [tracker](fileops::JobID job) {
            if (auto t = tracker.lock()) t->dismiss(job);
        };
        actions.answer = [self](fileops::JobID job) {
            if (!self) return;
            self->popover_->close();
            std::weak_ptr<commands::DialogPresenter> presenter = self->presenter_;
            commands::OperationRunner::answerOpenQuestions(
                commands::CommandSets::runnerEnvironment(*self->workspace_), job,
                [job, presenter](std::expected<std::vector<fileops::JobID>, filekitcore::AnyError> result) {
                    if (result) return;
                    toolbarLog.error("Fragen beantworten fuer {} gescheitert: {}", platform::Public(job.number),
                                     platform::Private(result.error().describe()));
                    if (auto p = presenter.lock()) {
                        p->showError(commands::PresentedError{commands::localized(commands::LocalizationValue(
                                                                  "Fragen beantworten fehlgeschlagen: ")) +
                                                                  result.error().describe(),
                                                              std::nullopt, std::nullopt, std::nullopt},
                                     [] {});
                    }
                });
        };
        actions.showDetails = [self](fileops::JobID job) {
            if (!self) return;
            self->popover_->close();
            const auto& queue = self->workspace_->services().queue;
            const auto summary = queue ? queue->summary(job) : std::nullopt;
            if (!self->presenter_) return;
            if (summary) {
                self->presenter_->showSummary(job, *summary, [] {});
            } else {
                self->presenter_->showError(
                    commands::PresentedError{
                        commands::localized(commands::LocalizationValue("Keine Zusammenfassung für diesen Auftrag.")),
                        std::nullopt, std::nullopt, std::nullopt},
                    [] {});
            }
        };
        popover_ = std::make_unique<QueuePopoverController>(workspace_->jobTracker(), std::move(actions),
                                                            QueuePopoverController::defaultReopenGuard,
                                                            workspace_->clock());
    }
    return *popover_;
}

QWidget* MainToolbarController::hostView() const {
    auto* host = host_ ? host_() : nullptr;
    return host;
}

bool MainToolbarController::isVisibleInWindow(const QWidget* view) const {
    return view && view->window() && view->window()->isVisible() && view->isVisible();
}

void MainToolbarController::toggleJobs() {
    QueuePopoverController& popover = ensurePopover();
    QWidget* host = hostView();
    popover.setHostWindow(host ? host->window() : nullptr);
    popover.toggle(cells_.at(Item::jobs));
}

std::optional<MainToolbarController::QueuePopoverAnchor> MainToolbarController::queuePopoverAnchor() const {
    QWidget* host = hostView();
    if (!host || !host->window() || !host->window()->isVisible()) return std::nullopt;
    if (isStripShown() && isVisibleInWindow(cells_.at(Item::jobs))) return QueuePopoverAnchor::jobsCell;
    return QueuePopoverAnchor::hostView;
}

void MainToolbarController::toggleQueuePopoverFromCommand() {
    const auto anchor = queuePopoverAnchor();
    QWidget* host = hostView();
    if (!anchor || !host) return;
    QueuePopoverController& popover = ensurePopover();
    popover.setHostWindow(host->window());
    if (*anchor == QueuePopoverAnchor::jobsCell) {
        popover.toggle(cells_.at(Item::jobs));
        return;
    }
    // Downward from the top centre of the panes.
    popover.toggle(QRect(host->width() / 2, 0, 1, 1), host);
}

// --- Flight geometry ---------------------------------------------------------------------------

std::optional<JobLaunchFlight::Geometry> MainToolbarController::flightGeometry(const commands::JobAccepted& job) const {
    SymbolStripCell* jobsCell = cells_.at(Item::jobs);
    if (!isStripShown() || !mainWindow_ || !isVisibleInWindow(jobsCell)) return std::nullopt;
    QWidget* over = mainWindow_->centralWidget() ? mainWindow_->centralWidget() : mainWindow_.data();
    const QRect target(jobsCell->mapTo(over, QPoint(0, 0)), jobsCell->size());
    if (target.width() <= 0 || target.height() <= 0) return std::nullopt;

    auto* host = host_ ? host_() : nullptr;
    QRect origin;
    paneui::PaneTableView* table = host ? &host->pane(job.side).table().tableView() : nullptr;
    if (table && table->window() && table->isVisible()) {
        const commands::PaneStore& store = workspace_->store(job.side);
        const commands::PaneState& state = store.pane();
        std::optional<commands::CursorRow> row;
        if (job.originPath) {
            for (const auto& item : state.visibleEntries()) {
                if (store.path(item) == *job.originPath) {
                    row = commands::CursorRow::item(item.id);
                    break;
                }
            }
        }
        if (!row) row = state.cursor;
        std::optional<QRect> rect;
        if (row) rect = host->pane(job.side).table().visibleRowRect(*row);
        const QRect local = rect ? *rect : table->viewport()->rect();
        origin = QRect(table->viewport()->mapTo(over, local.topLeft()), local.size());
        origin.setWidth(std::min(origin.width(), 112));
    } else {
        const QPoint centre = over->rect().center();
        origin = QRect(centre, QSize(1, 1));
    }
    return JobLaunchFlight::Geometry{over, origin, target};
}

}  // namespace zorvik::appshell
