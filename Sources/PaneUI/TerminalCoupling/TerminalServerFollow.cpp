// Server follow: a server tab's shell and the panes in step, both ways. Output and typed bytes
// of the ssh session feed the tab's message parser and follow gate; a move of the coupled pane
// becomes a wish the gate types as a folder change at a quiet empty prompt; a folder change of
// the shell moves a pane showing that server, after a check over SFTP. The decisions are the
// gate's; this is their wiring, the timing and the head display.

#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include "Commands/CommandServices.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "Terminal/Emulator/TerminalEngine.h"
#include "Terminal/Launch/TerminalLimits.h"
#include "Terminal/Messages/IntegrationEvent.h"
#include "Terminal/Remote/RemoteCwdFollow.h"

#include <QPointer>

#include <termios.h>

namespace zorvik::paneui {

using commands::PaneSide;
using filekitcore::FSPath;
using terminal::IntegrationEvent;
using terminal::RemoteCwdFollow::Decision;
using terminal::RemoteCwdFollow::SideState;
using terminal::RemoteCwdFollow::SideStates;
using terminal::ShellState;

namespace {

bool followSessionLive(const TerminalSession& session) {
    const ShellState& s = session.state();
    return s.isRunning() || s.as<ShellState::Starting>() != nullptr;
}

bool followSessionEnded(const TerminalSession& session) { return session.state().isTerminal(); }

bool shownAlternateScreen(TerminalSession& session) { return session.hostView().engine().alternateScreenActive(); }

}  // namespace

// --- The switch and the follow time ------------------------------------------------------------

void TerminalDrawerController::setTerminalServerFollow(bool follows) {
    if (follows == state_.serverFollowEnabled) return;
    state_.serverFollowEnabled = follows;
    if (!follows) {
        state_.serverDebounce.cancel();
        ++state_.serverDebounceRun;
        for (TerminalTabState& tab : state_.serverTabs) {
            ++tab.cwdFollowRun;
            if (tab.gate) tab.gate->dropWish();
            if (tab.followWake) tab.followWake->cancel();
            tab.followWake.reset();
        }
    }
    std::vector<TerminalTabID> ids;
    for (const TerminalTabState& tab : state_.serverTabs) ids.push_back(tab.id);
    for (const TerminalTabID& id : ids) refreshServerHead(id);
}

filekitcore::ClockInstant TerminalDrawerController::serverFollowNow() {
    const filekitcore::ClockInstant now = state_.clock->now();
    if (!state_.serverFollowClockStart) {
        state_.serverFollowClockStart = now;
        return state_.serverFollowOrigin;
    }
    return state_.serverFollowOrigin + (now - *state_.serverFollowClockStart);
}

// --- Wiring, output and typed bytes --------------------------------------------------------------

void TerminalDrawerController::installServerFollow(TerminalSession& session, const TerminalTabID& id) {
    QPointer<TerminalDrawerController> weak(this);
    const TerminalSession* identity = &session;
    session.onBytes = [weak, id, identity](TerminalSession::Bytes bytes) {
        if (weak) weak->serverBytes(bytes, id, identity);
    };
    session.onBytesToShell = [weak, id, identity](TerminalSession::Bytes bytes) {
        if (weak) weak->serverBytesToShell(bytes, id, identity);
    };
    session.hostView().acceptsDroppedPaths = false;
    session.hostView().onDroppedPaths = nullptr;
    installTerminalLinks(session, id);
}

void TerminalDrawerController::serverBytes(std::span<const std::uint8_t> bytes, const TerminalTabID& id,
                                           const TerminalSession* session) {
    const auto index = serverTabIndex(id);
    if (!index) return;
    TerminalTabState& tab = state_.serverTabs[*index];
    if (tab.session.get() != session || !tab.gate) return;
    const auto now = serverFollowNow();
    tab.gate->noteAlternateScreen(shownAlternateScreen(*tab.session));
    const auto located = tab.parser.feedLocated(bytes);
    std::size_t cursor = 0;
    for (const auto& event : located) {
        if (event.start > cursor) {
            if (const auto at = serverTabIndex(id); at && state_.serverTabs[*at].gate)
                state_.serverTabs[*at].gate->noteOutput(static_cast<std::int64_t>(event.start - cursor), now);
        }
        if (const auto at = serverTabIndex(id)) applyServerEvent(event.event, *at, now);
        cursor = std::max(cursor, event.end);
    }
    if (cursor < bytes.size()) {
        if (const auto at = serverTabIndex(id); at && state_.serverTabs[*at].gate)
            state_.serverTabs[*at].gate->noteOutput(static_cast<std::int64_t>(bytes.size() - cursor), now);
    }
    evaluateServerFollow(id);
}

terminal::TypedKeyCount::InputMode TerminalDrawerController::serverInputMode(TerminalSession& session) {
    const bool alternate = shownAlternateScreen(session);
    std::optional<bool> canonical;
    std::optional<bool> echo;
    const int descriptor = session.hostView().ptyDescriptor();
    termios attributes{};
    // The master mirrors the line discipline of the shell's side.
    if (session.hostView().processId() != 0 && descriptor >= 0 && ::tcgetattr(descriptor, &attributes) == 0) {
        canonical = (attributes.c_lflag & ICANON) != 0;
        echo = (attributes.c_lflag & ECHO) != 0;
    }
    return terminal::TypedKeyCount::resolve(alternate, canonical, echo);
}

void TerminalDrawerController::serverBytesToShell(std::span<const std::uint8_t> bytes, const TerminalTabID& id,
                                                  const TerminalSession* session) {
    const auto index = serverTabIndex(id);
    if (!index) return;
    TerminalTabState& tab = state_.serverTabs[*index];
    if (tab.session.get() != session) return;
    const auto mode = serverInputMode(*tab.session);
    const auto now = serverFollowNow();
    if (!bytes.empty() && tab.gate) tab.gate->noteBytesSent(bytes, mode, now);
    refreshServerHead(id);
}

void TerminalDrawerController::applyServerEvent(const IntegrationEvent& event, std::size_t index,
                                                filekitcore::ClockInstant now) {
    TerminalTabState& tab = state_.serverTabs[index];
    const bool helloBefore = !tab.gate || tab.gate->helloReceived();
    if (tab.gate) tab.gate->observe(event, now);
    if (const auto* line = event.as<IntegrationEvent::LineChanged>()) {
        if (tab.gate) tab.gate->noteLinex(line->text.empty(), now);
    } else if (event.is<IntegrationEvent::CommandFinished>() || event.is<IntegrationEvent::PromptMarked>()) {
        tab.commandRunning = false;
    } else if (event.is<IntegrationEvent::CommandStarted>()) {
        tab.commandRunning = true;
    } else if (event.is<IntegrationEvent::CwdUnreadable>()) {
        ++tab.cwdFollowRun;
        tab.cwdUnreachable = true;
    } else if (event.is<IntegrationEvent::CwdMarked>()) {
        followServerShellCwd(index);
    } else if (event.is<IntegrationEvent::RemoteHello>()) {
        if (!helloBefore && tab.gate && tab.gate->helloReceived()) wishCurrentFolder(index);
    }
}

void TerminalDrawerController::refreshServerPathMap(std::size_t index) {
    if (index >= state_.serverTabs.size() || !state_.serverLauncher) return;
    TerminalTabState& tab = state_.serverTabs[index];
    const auto connection = tab.id.connection();
    if (!connection) return;
    auto map = state_.serverLauncher->currentPathMap(*connection);
    // The launcher may have run anything: look the record up again.
    if (!map || index >= state_.serverTabs.size()) return;
    TerminalTabState& fresh = state_.serverTabs[index];
    if (fresh.gate && fresh.gate->setPathMap(std::move(*map))) ++fresh.cwdFollowRun;
}

void TerminalDrawerController::refreshServerHead(const TerminalTabID& id) {
    const auto index = serverTabIndex(id);
    if (!index || !state_.drawer) return;
    TerminalTabState& tab = state_.serverTabs[*index];
    if (!tab.gate) return;
    const bool alternate = tab.session && shownAlternateScreen(*tab.session);
    ServerFollowDisplay display;
    display.status = tab.gate->status(state_.serverFollowEnabled, alternate, serverFollowNow());
    display.pathPrefix = tab.gate->pathPrefix();
    display.serverPath = tab.gate->shellCwd();
    display.sessionEnded = tab.session && followSessionEnded(*tab.session);
    display.unreachable = tab.cwdUnreachable;
    display.cdMissed = tab.gate->lastCdMissed();
    state_.drawer->head().setServerFollow(display, id);
}

void TerminalDrawerController::endServerFollow(std::size_t index) {
    if (index >= state_.serverTabs.size()) return;
    TerminalTabState& tab = state_.serverTabs[index];
    if (tab.gate) tab.gate->sessionEnded();
    ++tab.cwdFollowRun;
    if (tab.followWake) tab.followWake->cancel();
    tab.followWake.reset();
    refreshServerHead(tab.id);
}

// --- The shell follows the pane ----------------------------------------------------------------

void TerminalDrawerController::feedServerFollow() {
    dropStaleServerWishes();
    const PaneSide side = terminalCouplingSide();
    const FSPath folder = terminalStore(side).pane().location.path;
    const auto previous = state_.serverFedActive;
    const auto moved = state_.serverFollowMoved;
    state_.serverFedActive = TerminalDrawerState::SideFolder{side, folder};
    const bool changed = previous && previous->side == side && !previous->path.sameSpelling(folder);
    if (changed) state_.serverFollowMoved.reset();
    if (!changed || state_.serverTabs.empty() || !state_.serverFollowEnabled) return;
    // A folder the server shell itself moved the pane to is not sent back to it.
    if (moved && moved->side == side && moved->path.sameSpelling(folder)) return;
    armServerWish(folder);
}

void TerminalDrawerController::armServerWish(const FSPath& folder) {
    state_.serverDebounce.cancel();
    const int run = ++state_.serverDebounceRun;
    QPointer<TerminalDrawerController> weak(this);
    state_.serverDebounce = filekitcore::MainQueueDelay::schedule(
        *state_.clock, terminal::TerminalLimits::followDebounce, host_.workspace().mainQueue(), [weak, run, folder] {
            if (!weak || weak->state_.serverDebounceRun != run) return;
            weak->deliverServerWish(folder);
        });
}

void TerminalDrawerController::deliverServerWish(const FSPath& folder) {
    const commands::PaneState& pane = terminalStore(terminalCouplingSide()).pane();
    if (!pane.location.path.sameSpelling(folder) || pane.isVirtual() || pane.listing.isFailed() ||
        !state_.serverFollowEnabled)
        return;
    const auto target = serverTerminalTarget(folder);
    if (!target) return;
    const TerminalTabID id = TerminalTabID::server(target->connection);
    auto index = serverTabIndex(id);
    if (!index || !state_.serverTabs[*index].session || !followSessionLive(*state_.serverTabs[*index].session)) return;
    refreshServerPathMap(*index);
    index = serverTabIndex(id);
    if (!index || !state_.serverTabs[*index].gate) return;
    state_.serverTabs[*index].gate->wish(folderText(folder));
    evaluateServerFollow(id);
}

void TerminalDrawerController::wishCurrentFolder(std::size_t index) {
    if (!state_.serverFollowEnabled || index >= state_.serverTabs.size()) return;
    const commands::PaneState& pane = terminalStore(terminalCouplingSide()).pane();
    if (pane.isVirtual() || pane.listing.isFailed()) return;
    const FSPath folder = pane.location.path;
    const auto target = serverTerminalTarget(folder);
    if (!target || !(state_.serverTabs[index].id == TerminalTabID::server(target->connection))) return;
    refreshServerPathMap(index);
    if (index < state_.serverTabs.size() && state_.serverTabs[index].gate)
        state_.serverTabs[index].gate->wish(folderText(folder));
}

bool TerminalDrawerController::serverWishIsCurrent(std::size_t index) const {
    const TerminalTabState& tab = state_.serverTabs[index];
    if (!tab.gate || !tab.gate->hasWish()) return true;
    const commands::PaneState& pane = terminalStore(terminalCouplingSide()).pane();
    if (pane.isVirtual() || pane.listing.isFailed()) return false;
    if (folderText(pane.location.path) != tab.gate->wishedSftpPath()) return false;
    const auto target = serverTerminalTarget(pane.location.path);
    return target && tab.id == TerminalTabID::server(target->connection);
}

void TerminalDrawerController::dropStaleServerWishes() {
    std::vector<TerminalTabID> refreshed;
    for (std::size_t i = 0; i < state_.serverTabs.size(); ++i) {
        TerminalTabState& tab = state_.serverTabs[i];
        if (tab.gate && tab.gate->hasWish() && !serverWishIsCurrent(i)) {
            tab.gate->dropWish();
            refreshed.push_back(tab.id);
        }
    }
    for (const auto& id : refreshed) refreshServerHead(id);
}

void TerminalDrawerController::evaluateServerFollow(const TerminalTabID& id) {
    auto index = serverTabIndex(id);
    if (!index) return;
    {
        const TerminalTabState& tab = state_.serverTabs[*index];
        if (!tab.session || !followSessionLive(*tab.session) || !tab.gate) return;
    }
    if (state_.serverTabs[*index].gate->hasWish()) {
        refreshServerPathMap(*index);
        index = serverTabIndex(id);
        if (!index || !state_.serverTabs[*index].gate) return;
        if (state_.serverTabs[*index].gate->hasWish() && !serverWishIsCurrent(*index))
            state_.serverTabs[*index].gate->dropWish();
    }
    TerminalTabState& tab = state_.serverTabs[*index];
    const std::shared_ptr<TerminalSession> session = tab.session;
    const auto now = serverFollowNow();
    const bool alternate = shownAlternateScreen(*session);
    tab.gate->noteAlternateScreen(alternate);
    const terminal::RemoteFollowDecision decision = tab.gate->decision(now, state_.serverFollowEnabled, alternate);
    if (decision.kind == terminal::RemoteFollowDecision::Kind::send && !decision.line.empty()) {
        tab.gate->markSent();
        // The application's own bytes: the gate never counts them as typed by the user.
        session->hostView().sendOwnSequence(decision.line);
    }
    scheduleServerWake(id, now);
    refreshServerHead(id);
}

void TerminalDrawerController::scheduleServerWake(const TerminalTabID& id, filekitcore::ClockInstant now) {
    const auto index = serverTabIndex(id);
    if (!index) return;
    TerminalTabState& tab = state_.serverTabs[*index];
    if (tab.followWake) tab.followWake->cancel();
    tab.followWake.reset();
    if (!state_.serverFollowEnabled || !tab.gate) return;
    const auto rest = tab.gate->restRemaining(now);
    if (!rest) return;
    const int run = ++tab.followWakeRun;
    QPointer<TerminalDrawerController> weak(this);
    tab.followWake = std::make_shared<filekitcore::MainQueueDelay::Handle>(filekitcore::MainQueueDelay::schedule(
        *state_.clock, *rest, host_.workspace().mainQueue(), [weak, id, run] {
            if (!weak) return;
            const auto at = weak->serverTabIndex(id);
            if (!at || weak->state_.serverTabs[*at].followWakeRun != run) return;
            weak->state_.serverTabs[*at].followWake.reset();
            weak->evaluateServerFollow(id);
        }));
}

// --- The pane follows the shell ----------------------------------------------------------------

SideStates TerminalDrawerController::serverFollowSides(const filekitcore::SFTPConnectionID& connection) const {
    commands::WorkspaceStore& workspace = host_.workspace();
    const auto sideState = [&](PaneSide side) {
        SideState result;
        const commands::PaneStore& store = *workspace.pane(side);
        const commands::PaneState& pane = store.pane();
        const bool covered = workspace.quickViewSide() == side || workspace.editorSide() == side;
        const filekitcore::SFTPConnectionID* shown = pane.location.path.endpoint().sftpID();
        result.showsConnection = !covered && !pane.isVirtual() && shown && *shown == connection;
        result.isLocked = store.stack().active().isLocked;
        if (!pane.isVirtual()) result.sftpPath = folderText(pane.location.path);
        return result;
    };
    const PaneSide active = workspace.activeSide();
    return SideStates{sideState(active), sideState(commands::otherSide(active))};
}

void TerminalDrawerController::followServerShellCwd(std::size_t index) {
    if (index >= state_.serverTabs.size()) return;
    const TerminalTabID id = state_.serverTabs[index].id;
    const auto connection = id.connection();
    {
        const TerminalTabState& tab = state_.serverTabs[index];
        if (!connection || !tab.gate || !tab.gate->lastCwdReport() || !tab.gate->lastCwdReport()->changed) return;
    }
    refreshServerPathMap(index);
    if (index >= state_.serverTabs.size()) return;
    TerminalTabState& tab = state_.serverTabs[index];
    if (!tab.gate || !tab.gate->lastCwdReport()) return;
    const int run = ++tab.cwdFollowRun;
    const terminal::RemoteFollowGate::CwdReport report = *tab.gate->lastCwdReport();
    const Decision decision =
        terminal::RemoteCwdFollow::decide(report.path, tab.gate->pathMapping(), report.sentByZorvik,
                                          serverFollowSides(*connection), state_.serverFollowEnabled,
                                          tab.gate->helloReceived());
    tab.cwdUnreachable = decision.kind == Decision::Kind::notReachable;
    if (decision.kind != Decision::Kind::verify) return;

    commands::WorkspaceStore& workspace = host_.workspace();
    const FSPath path(filekitcore::FSEndpoint::sftp(*connection), decision.sftpPath);
    const PaneSide activeSide = workspace.activeSide();
    const PaneSide side = decision.side == terminal::RemoteCwdFollow::Side::active ? activeSide
                                                                                   : commands::otherSide(activeSide);
    const commands::PaneStore& target = *workspace.pane(side);
    ServerFollowOrigin origin{side, activeSide, target.activeTabID(), target.pane().location.path};

    QPointer<TerminalDrawerController> weak(this);
    workspace.workers().submit([fs = workspace.services().fileSystem, main = &workspace.mainQueue(), path, weak, id,
                                run, shellCwd = report.path, origin]() mutable {
        bool isFolder = false;
        if (fs) {
            const auto kind = fs->resolvedKind(path);
            isFolder = kind && *kind == filekitcore::FileKind::directory;
        }
        fs.reset();
        main->post([weak, id, run, shellCwd, path, origin, isFolder] {
            if (weak) weak->finishServerCwdFollow(id, run, shellCwd, path, origin, isFolder);
        });
    });
}

void TerminalDrawerController::finishServerCwdFollow(const TerminalTabID& id, int run, const std::string& shellCwd,
                                                     const FSPath& path, const ServerFollowOrigin& origin,
                                                     bool isFolder) {
    auto index = serverTabIndex(id);
    if (!index) return;
    refreshServerPathMap(*index);
    index = serverTabIndex(id);
    if (!index) return;
    commands::WorkspaceStore& workspace = host_.workspace();
    {
        const TerminalTabState& tab = state_.serverTabs[*index];
        const commands::PaneStore& target = *workspace.pane(origin.side);
        const bool valid = tab.cwdFollowRun == run && tab.session && followSessionLive(*tab.session) && tab.gate &&
                           tab.gate->shellCwd() && *tab.gate->shellCwd() == shellCwd && tab.id.isServer() &&
                           workspace.activeSide() == origin.activeSide && target.activeTabID() == origin.tab &&
                           target.pane().location.path.sameSpelling(origin.location);
        if (!valid) return;
    }
    TerminalTabState& tab = state_.serverTabs[*index];
    if (!isFolder) {
        tab.cwdUnreachable = true;
        refreshServerHead(id);
        return;
    }
    const Decision again = terminal::RemoteCwdFollow::decide(folderText(path), false, serverFollowSides(*id.connection()),
                                                             state_.serverFollowEnabled, tab.gate->helloReceived());
    if (again.kind != Decision::Kind::verify) return;
    const PaneSide activeSide = workspace.activeSide();
    const PaneSide side =
        again.side == terminal::RemoteCwdFollow::Side::active ? activeSide : commands::otherSide(activeSide);
    if (side != origin.side) return;
    commands::PaneStore& target = *workspace.pane(side);
    target.navigate(path);
    if (side == terminalCouplingSide() && target.pane().location.path.sameSpelling(path))
        state_.serverFollowMoved = TerminalDrawerState::SideFolder{side, path};
    if (const auto at = serverTabIndex(id)) state_.serverTabs[*at].cwdUnreachable = false;
    refreshServerHead(id);
}

}  // namespace zorvik::paneui
