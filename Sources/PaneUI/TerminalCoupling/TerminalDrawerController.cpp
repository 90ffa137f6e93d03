#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/PaneView/FilterBarView.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "Terminal/Emulator/TerminalEngine.h"
#include "Terminal/Follow/CwdProbe.h"
#include "Terminal/Follow/FollowPolicy.h"
#include "Terminal/Launch/PaneNames.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Probe/TerminalTargetProbe.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zorvik::paneui {

using commands::CommandID;
using commands::PaneSide;
using filekitcore::FSPath;
using terminal::ShellState;

namespace {

std::string userHomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

bool isLive(const TerminalSession& session) {
    const ShellState& s = session.state();
    return s.isRunning() || s.as<ShellState::Starting>() != nullptr;
}

}  // namespace

TerminalDrawerState::TerminalDrawerState()
    : local(TerminalTabID::firstLocal(), std::string()),
      localOrder{TerminalTabID::firstLocal()},
      front(TerminalTabID::firstLocal()) {
    launch = []() -> std::expected<terminal::LaunchSpec, filekitcore::AnyError> {
        return std::unexpected(filekitcore::AnyError(TerminalLaunchError::noApplicationSupport()));
    };
    namespace Probe = terminal::TerminalTargetProbe;
    targetProbe = [](const FSPath& path) {
        return Probe::probe(path, Probe::currentMounts(), Probe::networkDeadline, Probe::diskExistence);
    };
    startDirectoryResolver = [](const FSPath& path) {
        return Probe::locallyResolvedPath(path, Probe::currentMounts(), false);
    };
    cwdProbe = [](std::int32_t pid) { return terminal::CwdProbe::currentDirectory(pid); };
    commandLineProbe = [](std::int32_t pid) { return terminal::CwdProbe::commandLine(pid); };
    paneNamesWriter = [](const terminal::PaneNames& names, const std::filesystem::path& directory) {
        // The archive markers stay in the window; the file holds the three folders.
        return terminal::PaneNamesFile::write(names.other, names.left, names.right, directory);
    };
}

TerminalDrawerController::TerminalDrawerController(TerminalWindowHost& host) : host_(host) {}

TerminalDrawerController::~TerminalDrawerController() {
    keymapObservation_.cancel();
    sourceObservations_.clear();
    state_.probeTask.cancel();
    // The policy's actions would reach a controller that is going.
    state_.local.policy.reset();
    if (state_.split) state_.split->removeEventFilter(this);
    // The drawer (and with it every session's view and process) goes with the window; while it
    // is hidden it has no parent that would delete it.
    if (state_.drawer) {
        state_.drawer->onRestart = nullptr;
        state_.drawer->onFocusTargetChange = nullptr;
        state_.drawer->onClear = nullptr;
        state_.drawer->onCollapse = nullptr;
        state_.drawer->onSelectTab = nullptr;
        state_.drawer->onCloseTab = nullptr;
        state_.drawer->onRestartTab = nullptr;
        state_.drawer->onAddLocalTab = nullptr;
        delete state_.drawer.data();
    }
    auto silence = [](TerminalSession& session) {
        session.onExit = nullptr;
        session.onAlternateScreenChange = nullptr;
        session.onBytes = nullptr;
        session.onBytesToShell = nullptr;
    };
    if (state_.local.session) silence(*state_.local.session);
    for (auto& entry : state_.parkedLocals) {
        if (entry.second.session) silence(*entry.second.session);
    }
}

// --- Drawer and shell ------------------------------------------------------------------------

TerminalDrawerView& TerminalDrawerController::makeTerminalDrawerIfNeeded() {
    if (state_.drawer) return *state_.drawer;
    std::shared_ptr<TerminalSession> session =
        state_.sessionFactory ? state_.sessionFactory()
                              : std::make_shared<TerminalEmulatorSession>(*state_.clock, host_.workspace().mainQueue());
    auto* drawer = new TerminalDrawerView(session);
    drawer->setObjectName(QStringLiteral("terminalDrawer"));

    QPointer<TerminalDrawerController> weak(this);
    drawer->onRestart = [weak] {
        if (weak) weak->restartLocalTab(TerminalTabID::firstLocal());
    };
    drawer->onFocusTargetChange = [weak] {
        if (weak && weak->state_.focused) weak->moveFocusIntoTerminal();
    };
    drawer->onClear = [weak] {
        if (weak) weak->clearTerminal();
    };
    drawer->onCollapse = [weak] {
        if (weak) weak->setTerminalVisible(false);
    };
    drawer->onSelectTab = [weak](const TerminalTabID& id) {
        if (weak) weak->selectTerminalTab(id);
    };
    drawer->onCloseTab = [weak](const TerminalTabID& id) {
        if (weak) weak->closeTerminalTab(id);
    };
    drawer->onRestartTab = [weak](const TerminalTabID& id) {
        if (!weak) return;
        if (const auto connection = id.connection()) return weak->restartServerTerminal(*connection);
        weak->restartLocalTab(id);
    };
    drawer->onOpenServerTab = [weak] {
        if (weak) weak->openOfferedServerTab();
    };
    drawer->onAddLocalTab = [weak] {
        if (weak) weak->addLocalTerminalTab();
    };
    drawer->head().onOffer = [weak] {
        if (weak) weak->openOfferedServer();
    };
    session->onAlternateScreenChange = [weak](bool) {
        if (weak) weak->updateClearButton();
    };
    session->onExit = [weak, held = std::weak_ptr<TerminalSession>(session)](const ShellState& state) {
        if (const auto live = held.lock(); weak && live)
            weak->localSessionEnded(TerminalTabID::firstLocal(), live.get(), state);
    };

    state_.local.session = std::move(session);
    state_.drawer = drawer;
    installTerminalChordRoute(state_.local.session.get());
    installTerminalDropRoute(state_.local.session.get());
    applyTerminalHeadHints();
    observeTerminalKeymap();
    startTerminalShell();
    restoreLocalTerminalTabs();
    return *drawer;
}

PaneSide TerminalDrawerController::couplingSide() const {
    const auto& workspace = host_.workspace();
    const PaneSide active = workspace.activeSide();
    return workspace.quickViewSide() == active ? commands::otherSide(active) : active;
}

FSPath TerminalDrawerController::startFolder() const {
    const auto& pane = host_.workspace().pane(couplingSide())->pane();
    const FSPath& path = pane.results ? pane.results->returnTo.location.path : pane.location.path;
    if (path.isLocal()) return path;
    // A server or an archive: the shell starts at home.
    return FSPath::local(userHomeFolder());
}

void TerminalDrawerController::showLocalShell(const std::string& shellName, const FSPath& folder,
                                              terminal::IntegrationState integration) {
    TerminalHeadView::LocalShell shell;
    shell.shellName = shellName;
    shell.directory = folder;
    shell.integration = integration;
    state_.drawer->head().showLocalShell(std::move(shell));
}

void TerminalDrawerController::startTerminalShell() {
    TerminalTabState& local = state_.local;
    if (!local.session || !state_.drawer) return;
    const FSPath folder = startFolder();
    auto spec = state_.launch();
    if (!spec) {
        local.spec.reset();
        local.wishDirectory.reset();
        const std::string shell = TerminalLaunch::resolvedShellPath();
        const std::string name = terminal::ShellIntegration::kind(shell).name();
        local.headShellName = name;
        local.headStartDirectory = folder;
        showLocalShell(name, folder, terminal::IntegrationState::fallback);
        state_.drawer->update(ShellState::failed(TerminalLaunch::errnoOf(spec.error()), shell), local.id);
        updateClearButton();
        return;
    }
    auto previousSpec = std::move(local.spec);
    auto previousWish = std::move(local.wishDirectory);
    local.spec = *spec;
    local.wishDirectory = spec->directory;
    if (local.session->start(*spec, folder) == TerminalStartOutcome::alreadyRunning) {
        // The shell that ran before runs on: it keeps its session folder, the new one goes.
        local.spec = std::move(previousSpec);
        local.wishDirectory = std::move(previousWish);
        terminal::ShellIntegration::removeSessionDirectory(spec->directory);
        state_.drawer->update(local.session->state(), local.id);
        updateClearButton();
        return;
    }
    // Started, or failed to start (the session told its end already): the tab is new either way.
    local.parser = terminal::IntegrationParser(spec->mark, TerminalTabState::parserPayloadCap);
    local.helloVersion.reset();
    local.integrationActive = false;
    local.paneNamesCapable = false;
    local.keyCount = terminal::TypedKeyCount();
    local.commandRunning = false;
    local.lastCwd.reset();
    local.headShellName = spec->kind.name();
    local.headStartDirectory = folder;
    ++local.startCount;
    local.integration = terminal::IntegrationState::pending;
    showLocalShell(local.headShellName, folder, terminal::IntegrationState::pending);
    state_.drawer->update(local.session->state(), local.id);
    updateClearButton();
    ensureTerminalCoupling();
}

// --- Split -----------------------------------------------------------------------------------

void TerminalDrawerController::prepareTerminalSplit(QSplitter& split) {
    split.setChildrenCollapsible(false);
    split.installEventFilter(this);
    // Only a drag of the divider moves it this way; the controller's own layout uses setSizes.
    connect(&split, &QSplitter::splitterMoved, this, [this](int, int) { terminalSplitDidResize(); });
    state_.split = &split;
}

bool TerminalDrawerController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == state_.split.data() && event->type() == QEvent::Resize && !state_.applying) {
        // The window changed size: the split lays itself out, then the drawer gets its height.
        static_cast<QObject*>(state_.split.data())->event(event);
        distributeTerminalSplit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

double TerminalDrawerController::clampedTerminalHeight(double available) const {
    const double minimum = ZorvikTheme::terminalDrawerMinHeight();
    const double upper = std::max(available - minimumPaneAreaHeight, minimum);
    double wanted = state_.height > 0 ? state_.height : available * defaultShare;
    wanted = std::max(wanted, minimum);
    return std::min(upper, wanted);
}

void TerminalDrawerController::distributeTerminalSplit() {
    QSplitter* split = state_.split;
    if (!split) return;
    state_.lastSplitHeight = split->height();
    const double available = split->height() - split->handleWidth();
    if (split->count() != 2 || available <= 0) {
        state_.appliedDrawerHeight = 0;
        return;
    }
    ++distributions_;
    const double drawerHeight = clampedTerminalHeight(available);
    const double paneHeight = std::max(0.0, available - drawerHeight);
    const bool was = std::exchange(state_.applying, true);
    // The limits of a drag: the panes keep 262 while there is room, the drawer its minimum.
    split->widget(0)->setMinimumHeight(std::max(1, static_cast<int>(std::min(minimumPaneAreaHeight, paneHeight))));
    split->widget(1)->setMinimumHeight(
        static_cast<int>(std::ceil(std::min(ZorvikTheme::terminalDrawerMinHeight(), drawerHeight))));
    split->setSizes({static_cast<int>(std::lround(paneHeight)), static_cast<int>(std::lround(drawerHeight))});
    state_.applying = was;
    state_.appliedDrawerHeight = drawerHeight;
}

void TerminalDrawerController::applyTerminalHeight() {
    QSplitter* split = state_.split;
    if (!state_.visible || !split || !state_.drawer || state_.drawer->parentWidget() != split || split->height() <= 0) return;
    distributeTerminalSplit();
}

void TerminalDrawerController::terminalSplitDidResize() {
    QSplitter* split = state_.split;
    if (state_.applying || !split || !state_.drawer) return;
    if (state_.drawer->parentWidget() != split) return;
    const bool sameSplit = std::abs(split->height() - state_.lastSplitHeight) < tolerance;
    const bool drawerMoved = std::abs(state_.drawer->height() - state_.appliedDrawerHeight) >= tolerance;
    if (sameSplit && drawerMoved) terminalDividerMoved();
}

void TerminalDrawerController::terminalDividerMoved() {
    if (state_.applying || !state_.visible || !state_.split || !state_.drawer) return;
    if (state_.drawer->parentWidget() != state_.split) return;
    const double height = state_.drawer->height();
    if (height <= 0 || std::abs(height - state_.height) < tolerance) return;
    state_.height = height;
    state_.appliedDrawerHeight = height;
    if (state_.onHeightChange) state_.onHeightChange(height);
}

double TerminalDrawerController::terminalHeight() const {
    if (state_.split && state_.split->height() > 0)
        return clampedTerminalHeight(state_.split->height() - state_.split->handleWidth());
    if (state_.height > 0) return state_.height;
    return ZorvikTheme::terminalDrawerMinHeight();
}

void TerminalDrawerController::setTerminalHeight(double height) {
    if (!(height >= 0)) height = 0;
    if (height == state_.height) return;
    state_.height = height;
    applyTerminalHeight();
}

void TerminalDrawerController::applyTerminalFontChange() {
    for (const auto& session : terminalAllSessions()) session->applyTheme();
    const double minimum = ZorvikTheme::terminalDrawerMinHeight();
    if (state_.height > 0 && state_.height < minimum) state_.height = minimum;
    applyTerminalHeight();
}

// --- Visibility ------------------------------------------------------------------------------

void TerminalDrawerController::setTerminalVisible(bool visible) {
    if (state_.visible == visible) return;
    state_.visible = visible;
    applyTerminalState();
    // The policy polls a shell without hooks only while the drawer is seen.
    if (state_.local.policy) feedTerminalCoupling();
    updateServerTabOffer();
    syncTerminalProbe();
    if (!visible) host_.focusActiveSide();
    host_.applyStackInsets();
    if (state_.onVisibilityChange) state_.onVisibilityChange(visible);
}

void TerminalDrawerController::applyTerminalState() {
    QSplitter* split = state_.split;
    if (!split) return;
    if (state_.visible) {
        TerminalDrawerView& drawer = makeTerminalDrawerIfNeeded();
        if (drawer.parentWidget() != split) {
            const bool was = std::exchange(state_.applying, true);
            split->insertWidget(1, &drawer);
            drawer.show();
            split->refresh();
            state_.applying = was;
            applyTerminalHeight();
        }
        return;
    }
    if (!state_.drawer || state_.drawer->parentWidget() != split) return;
    const bool was = std::exchange(state_.applying, true);
    // The keyboard leaves with the drawer to no one, so that the active pane takes it after.
    if (QWidget* focused = QApplication::focusWidget(); focused && state_.drawer->isAncestorOf(focused))
        focused->clearFocus();
    state_.drawer->hide();
    state_.drawer->setParent(nullptr);
    setActiveLook(false);
    state_.focused = false;
    host_.applyPaneActivity();
    split->refresh();
    state_.applying = was;
}

void TerminalDrawerController::toggleTerminal() {
    if (state_.visible) {
        setTerminalVisible(false);
        return;
    }
    setTerminalVisible(true);
    moveFocusIntoTerminal();
}

// --- Focus -----------------------------------------------------------------------------------

void TerminalDrawerController::setActiveLook(bool active) {
    if (!state_.drawer) return;
    state_.drawer->card().setActive(active);
    state_.drawer->head().setActive(active);
    state_.drawer->head().applyOutline();
}

bool TerminalDrawerController::terminalHoldsKeyboard() const {
    if (!state_.focused) return false;
    if (!state_.drawer || !state_.drawer->parentWidget()) return true;
    QWidget* focused = QApplication::focusWidget();
    return focused && (focused == state_.drawer || state_.drawer->isAncestorOf(focused));
}

void TerminalDrawerController::focusTerminal() {
    if (!state_.visible) {
        setTerminalVisible(true);
        moveFocusIntoTerminal();
    } else if (state_.focused) {
        host_.focusActiveSide();
    } else {
        moveFocusIntoTerminal();
    }
}

void TerminalDrawerController::moveFocusIntoTerminal() {
    const TerminalTabState* tab = tabRecord(state_.front);
    if (!tab || !tab->session || !state_.drawer) return;
    state_.focused = true;
    setActiveLook(host_.isWindowKey());
    if (host_.contentView().window()) {
        if (QWidget* target = state_.drawer->focusTarget()) target->setFocus(Qt::OtherFocusReason);
    }
    if (!observingFirstResponder_) {
        observingFirstResponder_ = true;
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) {
            if (state_.focused) host_.applyPaneActivity();
        });
    }
    host_.applyPaneActivity();
}

void TerminalDrawerController::resignTerminalFocus() {
    if (!state_.focused) return;
    state_.focused = false;
    setActiveLook(false);
}

void TerminalDrawerController::followTerminalFocus(QPoint point) {
    TerminalDrawerView* drawer = state_.drawer;
    if (!state_.visible || host_.isPaletteShown() || !drawer || !drawer->parentWidget()) return;
    if (drawer->rect().contains(drawer->mapFrom(&host_.contentView(), point))) {
        if (!state_.focused) moveFocusIntoTerminal();
        return;
    }
    if (state_.focused && clickLandsInPaneContent(point)) {
        state_.focused = false;
        setActiveLook(false);
        host_.applyPaneActivity();
    }
}

bool TerminalDrawerController::clickLandsInPaneContent(QPoint point) const {
    for (const PaneSide side : {PaneSide::left, PaneSide::right}) {
        const PaneViewController& pane = host_.pane(side);
        if (!pane.view() || !pane.view()->parentWidget()) continue;
        for (const QWidget* part : {static_cast<const QWidget*>(&pane.contentArea()),
                                    static_cast<const QWidget*>(&pane.filterBar())}) {
            if (part->isHidden()) continue;
            if (part->rect().contains(part->mapFrom(&host_.contentView(), point))) return true;
        }
    }
    return false;
}

// --- Clear, follow, hints ----------------------------------------------------------------------

bool TerminalDrawerController::canClearTerminal() const {
    if (!state_.drawer) return false;
    const TerminalTabState* tab = tabRecord(state_.front);
    if (!tab || !tab->session || !tab->session->state().isRunning()) return false;
    return !tab->session->hostView().engine().alternateScreenActive();
}

void TerminalDrawerController::clearTerminal() {
    if (!canClearTerminal()) return;
    tabRecord(state_.front)->session->clearScreen();
}

void TerminalDrawerController::updateClearButton() {
    if (state_.drawer) state_.drawer->head().clearButton().setEnabled(canClearTerminal());
}

void TerminalDrawerController::setTerminalLiveFollow(bool follows) { state_.liveFollowEnabled = follows; }

void TerminalDrawerController::applyTerminalHeadHints() {
    if (!state_.drawer) return;
    const commands::Keymap& keymap = host_.workspace().keymap();
    auto hint = [&](const CommandID& command) {
        const auto chord = KeyChordGlyphs::preferredChord(keymap.chords(command));
        return chord ? KeyChordGlyphs::text(*chord) : std::string();
    };
    state_.drawer->head().setShortcutHints(hint(CommandID::clearTerminal), hint(CommandID::toggleTerminal),
                                           hint(CommandID::focusTerminal), hint(CommandID::newTerminalTab));
}

void TerminalDrawerController::observeTerminalKeymap() {
    QPointer<TerminalDrawerController> weak(this);
    keymapObservation_ = host_.workspace().observe([weak](commands::WorkspaceStore::Change change) {
        if (!weak || change != commands::WorkspaceStore::Change::keymap) return;
        QMetaObject::invokeMethod(
            weak.data(), [weak] { if (weak) weak->applyTerminalHeadHints(); }, Qt::QueuedConnection);
    });
}

// --- Tab strip -------------------------------------------------------------------------------

const TerminalTabState* TerminalDrawerController::tabRecord(const TerminalTabID& id) const {
    if (id.isLocal()) {
        if (id == state_.local.id) return &state_.local;
        const auto parked = state_.parkedLocals.find(id);
        return parked == state_.parkedLocals.end() ? nullptr : &parked->second;
    }
    for (const auto& tab : state_.serverTabs) {
        if (tab.id == id) return &tab;
    }
    return nullptr;
}

std::vector<TerminalTabID> TerminalDrawerController::terminalTabIDs() const {
    std::vector<TerminalTabID> ids = state_.localOrder;
    for (const auto& tab : state_.serverTabs) ids.push_back(tab.id);
    return ids;
}

std::optional<TerminalTabState> TerminalDrawerController::terminalTab(const TerminalTabID& id) const {
    if (const TerminalTabState* tab = tabRecord(id)) return *tab;
    return std::nullopt;
}

std::optional<std::size_t> TerminalDrawerController::serverTabIndex(const TerminalTabID& id) const {
    if (!id.isServer()) return std::nullopt;
    for (std::size_t i = 0; i < state_.serverTabs.size(); ++i) {
        if (state_.serverTabs[i].id == id) return i;
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<TerminalSession>> TerminalDrawerController::terminalAllSessions() const {
    std::vector<std::shared_ptr<TerminalSession>> sessions;
    for (const auto& id : state_.localOrder) {
        const TerminalTabState* tab = tabRecord(id);
        if (tab && tab->session) sessions.push_back(tab->session);
    }
    for (const auto& tab : state_.serverTabs) {
        if (tab.session) sessions.push_back(tab.session);
    }
    return sessions;
}

std::vector<std::string> TerminalDrawerController::openServerTerminalNames() const {
    std::vector<std::string> names;
    for (const auto& tab : state_.serverTabs) {
        if (tab.session && isLive(*tab.session)) names.push_back(tab.title);
    }
    return names;
}

void TerminalDrawerController::selectTerminalTab(const TerminalTabID& id) {
    const auto ids = terminalTabIDs();
    if (std::find(ids.begin(), ids.end(), id) == ids.end() || id == state_.front) return;
    if (id.isLocal() && !(id == state_.local.id)) activateLocalTab(id);
    state_.front = id;
    if (state_.drawer) {
        state_.drawer->setFront(id);
        updateClearButton();
    }
    if (state_.focused) moveFocusIntoTerminal();
}

void TerminalDrawerController::stepTerminalTab(int delta) {
    const auto ids = terminalTabIDs();
    if (ids.size() < 2) return;
    const auto at = std::find(ids.begin(), ids.end(), state_.front);
    if (at == ids.end()) return;
    const auto n = static_cast<long>(ids.size());
    const long target = (((at - ids.begin()) + delta) % n + n) % n;
    selectTerminalTab(ids[static_cast<std::size_t>(target)]);
}

}  // namespace zorvik::paneui
