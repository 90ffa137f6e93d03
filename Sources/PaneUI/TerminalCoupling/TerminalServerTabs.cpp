// The server tabs of the drawer: one ssh shell per connected SFTP server, started in the folder
// the pane shows. Which folder can get one, opening, wiring and starting its session, the end of
// its shell, restarting, closing (local tabs go to the local tab code) and the offer in the head
// of a tab for the server folder the active pane shows.

#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include "Commands/CommandServices.h"
#include "Commands/DialogRequests.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Launch/TerminalLimits.h"

#include <QPointer>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace zorvik::paneui {

using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;
using terminal::ShellState;

namespace {

bool serverSessionLive(const TerminalSession& session) {
    const ShellState& s = session.state();
    return s.isRunning() || s.as<ShellState::Starting>() != nullptr;
}

std::string serverTabHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The session reports nothing more to the tab.
void detachServerSession(TerminalSession& session) {
    session.onExit = nullptr;
    session.onAlternateScreenChange = nullptr;
    session.onBytes = nullptr;
    session.onBytesToShell = nullptr;
}

}  // namespace

std::string TerminalDrawerController::folderText(const FSPath& path) {
    std::string text = path.isAbsolute() ? "/" : "";
    const auto& components = path.components();
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) text += '/';
        text += components[i];
    }
    return text;
}

void TerminalDrawerController::installServerTerminal(SSHServerTerminalLauncher::Resolve resolve) {
    filekitcore::Clock* clock = state_.clock;
    filekitcore::MainQueue* main = &host_.workspace().mainQueue();
    state_.serverLauncher = std::make_shared<SSHServerTerminalLauncher>(
        state_.launchApplicationSupport,
        [clock, main]() -> std::shared_ptr<TerminalSession> {
            return std::make_shared<TerminalEmulatorSession>(*clock, *main);
        },
        std::move(resolve));
}

// --- Targets ------------------------------------------------------------------------------------

std::optional<ServerTerminalTarget> TerminalDrawerController::serverTerminalTarget(const FSPath& path) const {
    const SFTPConnectionID* connection = path.endpoint().sftpID();
    if (!connection || !state_.connectionState || !state_.remoteLabel) return std::nullopt;
    const auto connectionState = state_.connectionState(path.endpoint());
    if (!connectionState || connectionState->kind() != filekitcore::ConnectionState::Kind::connected) return std::nullopt;
    auto label = state_.remoteLabel(path.endpoint());
    if (!label) return std::nullopt;
    return ServerTerminalTarget{*connection, std::move(*label)};
}

bool TerminalDrawerController::canOpenServerTerminal(const FSPath& path) const {
    return state_.serverLauncher && serverTerminalTarget(path).has_value();
}

// --- Opening ------------------------------------------------------------------------------------

void TerminalDrawerController::postServerTerminalFailure(const filekitcore::RemoteLabel& label) {
    host_.workspace().post(commands::TransientStatus{
        paneUIResolved({"Terminal f\u00FCr %@ nicht startbar", {label.hostText()}}), true,
        commands::TransientStatus::defaultDuration});
}

void TerminalDrawerController::openServerTerminal(const SFTPConnectionID& connection,
                                                  const filekitcore::RemoteLabel& label,
                                                  const std::string& startPath) {
    const TerminalTabID id = TerminalTabID::server(connection);
    state_.dismissedServerOffers.erase(connection);
    if (serverTabIndex(id)) {
        if (!state_.visible) setTerminalVisible(true);
        selectTerminalTab(id);
        return;
    }
    if (!state_.serverLauncher) return;
    if (!state_.visible) setTerminalVisible(true);
    if (!state_.drawer) return;

    auto handle = state_.serverLauncher->makeSession(connection, label, startPath);
    if (!handle) return postServerTerminalFailure(label);

    TerminalTabState tab(id, label.hostText());
    tab.label = label;
    tab.startPath = startPath;
    adopt(*handle, tab);
    const std::shared_ptr<TerminalSession> session = tab.session;
    state_.serverTabs.push_back(std::move(tab));
    wireServerSession(session, id);
    state_.drawer->addServerPage(id, label.hostText(), label.accountText(), session);
    startServerSession(id);
    refreshServerHead(id);
    selectTerminalTab(id);
    updateServerTabOffer();
}

void TerminalDrawerController::wireServerSession(const std::shared_ptr<TerminalSession>& session,
                                                 const TerminalTabID& id) {
    QPointer<TerminalDrawerController> weak(this);
    std::weak_ptr<TerminalSession> held = session;
    session->onAlternateScreenChange = [weak, held, id](bool) {
        if (!weak || !held.lock()) return;
        weak->updateClearButton();
        weak->evaluateServerFollow(id);
    };
    session->onExit = [weak, held, id](const ShellState& state) {
        if (const auto live = held.lock(); weak && live) weak->serverSessionEnded(id, live.get(), state);
    };
    installTerminalChordRoute(session.get());
    installServerFollow(*session, id);
}

void TerminalDrawerController::startServerSession(const TerminalTabID& id) {
    const auto index = serverTabIndex(id);
    if (!index) return;
    TerminalTabState& tab = state_.serverTabs[*index];
    if (!tab.session || !tab.spec) return;
    ++tab.startCount;
    const std::shared_ptr<TerminalSession> session = tab.session;
    const terminal::LaunchSpec spec = *tab.spec;
    // A start that fails at once reports through onExit, which may change the record.
    session->start(spec, FSPath::local(serverTabHome()));
    if (state_.drawer) {
        state_.drawer->update(session->state(), id);
        updateClearButton();
    }
}

void TerminalDrawerController::serverSessionEnded(const TerminalTabID& id, const TerminalSession* session,
                                                  const ShellState& state) {
    const auto index = serverTabIndex(id);
    if (!index || state_.serverTabs[*index].session.get() != session) return;
    if (state_.drawer) {
        state_.drawer->update(state, id);
        updateClearButton();
    }
    state_.serverTabs[*index].commandRunning = false;
    endServerFollow(*index);
    const auto fresh = serverTabIndex(id);
    if (!fresh) return;
    if (const auto& spec = state_.serverTabs[*fresh].spec)
        terminal::ShellIntegration::removeSessionDirectory(spec->directory);
}

// --- Restarting ---------------------------------------------------------------------------------

void TerminalDrawerController::restartServerTerminal(const SFTPConnectionID& connection) {
    const TerminalTabID id = TerminalTabID::server(connection);
    const auto index = serverTabIndex(id);
    if (!index || !state_.serverLauncher || !state_.serverTabs[*index].label) return;
    const TerminalTabState& current = state_.serverTabs[*index];
    if (current.session && serverSessionLive(*current.session)) return;
    const filekitcore::RemoteLabel label = *current.label;
    const std::string startPath = current.startPath;

    auto handle = state_.serverLauncher->makeSession(connection, label, startPath);
    if (!handle) return postServerTerminalFailure(label);
    const auto at = serverTabIndex(id);
    if (!at) return;
    TerminalTabState copy = state_.serverTabs[*at];
    if (copy.spec) terminal::ShellIntegration::removeSessionDirectory(copy.spec->directory);
    if (copy.session) detachServerSession(*copy.session);
    adopt(*handle, copy);
    const std::shared_ptr<TerminalSession> session = copy.session;
    state_.serverTabs[*at] = std::move(copy);
    wireServerSession(session, id);
    if (state_.drawer) state_.drawer->replaceSession(id, session);
    startServerSession(id);
    refreshServerHead(id);
    if (state_.focused) moveFocusIntoTerminal();
}

// --- Closing ------------------------------------------------------------------------------------

void TerminalDrawerController::closeTerminalTab(const TerminalTabID& id, std::function<void()> done) {
    if (id.isLocal()) return closeLocalTab(id, std::move(done));
    auto finish = [&done] {
        if (done) done();
    };
    const auto index = serverTabIndex(id);
    if (!index || !state_.serverTabs[*index].session) return finish();
    const std::shared_ptr<TerminalSession> session = state_.serverTabs[*index].session;
    const std::string title = state_.serverTabs[*index].title;

    QPointer<TerminalDrawerController> weak(this);
    std::weak_ptr<TerminalSession> held = session;
    auto proceed = [weak, id, held, done](bool yes) mutable {
        auto finishLater = [&done] {
            if (done) done();
        };
        const std::shared_ptr<TerminalSession> session = held.lock();
        if (!yes || !weak || !session) return finishLater();
        TerminalDrawerState& state = weak->state_;
        const auto index = weak->serverTabIndex(id);
        // Closed or restarted while the question was open.
        if (!index || state.serverTabs[*index].session != session) return finishLater();
        const std::optional<std::filesystem::path> directory =
            state.serverTabs[*index].spec ? std::optional(state.serverTabs[*index].spec->directory) : std::nullopt;
        detachServerSession(*session);
        session->setOnOpenLink(nullptr);
        weak->endServerFollow(*index);
        const bool inFront = state.front == id;
        if (const auto connection = id.connection()) state.dismissedServerOffers.insert(*connection);
        if (const auto at = weak->serverTabIndex(id))
            state.serverTabs.erase(state.serverTabs.begin() + static_cast<std::ptrdiff_t>(*at));
        if (state.drawer) state.drawer->removeServerTab(id);
        if (inFront) {
            state.front = state.local.id;
            if (state.drawer) state.drawer->setFront(state.local.id);
        }
        weak->updateServerTabOffer();
        weak->updateClearButton();
        if (state.focused) weak->moveFocusIntoTerminal();

        // The strip is updated; the process gets its hang-up and, after the grace period, the kill.
        session->terminate();
        session->awaitSettled(terminal::TerminalLimits::terminateGrace,
                              [session, directory, done = std::move(done)](bool settled) {
                                  if (!settled) session->kill();
                                  if (directory) terminal::ShellIntegration::removeSessionDirectory(*directory);
                                  if (done) done();
                              });
    };
    if (!serverSessionLive(*session)) return proceed(true);

    commands::ConfirmRequest request;
    request.title = paneUIResolved({"Sitzung zu %@ beenden?", {title}});
    request.message = paneUIResolved(
        "Die Verbindung wird getrennt. Programme, die auf dem Server laufen, k\u00F6nnen dabei abbrechen.");
    request.destructive = true;
    request.proceedTitle = paneUIResolved("Sitzung beenden");
    request.showsCancelKey = false;
    if (state_.confirm) {
        state_.confirm(request, std::move(proceed));
        return;
    }
    const std::shared_ptr<commands::DialogPresenter> presenter = host_.workspace().services().presenter;
    if (!presenter) return proceed(false);
    presenter->confirm(request, std::move(proceed));
}

// --- The offer ----------------------------------------------------------------------------------

std::optional<TerminalDrawerController::ServerTabOffer> TerminalDrawerController::terminalServerTabOffer() const {
    if (!state_.visible || !state_.serverLauncher) return std::nullopt;
    commands::WorkspaceStore& workspace = host_.workspace();
    if (workspace.quickViewSide() == workspace.activeSide()) return std::nullopt;
    const commands::PaneState& pane = workspace.source().pane();
    if (pane.isVirtual()) return std::nullopt;
    auto target = serverTerminalTarget(pane.location.path);
    if (!target) return std::nullopt;
    if (serverTabIndex(TerminalTabID::server(target->connection))) return std::nullopt;
    if (state_.dismissedServerOffers.contains(target->connection)) return std::nullopt;
    return ServerTabOffer{std::move(*target), folderText(pane.location.path)};
}

void TerminalDrawerController::updateServerTabOffer() {
    std::erase_if(state_.dismissedServerOffers, [this](const SFTPConnectionID& connection) {
        if (!state_.connectionState) return true;
        const auto s = state_.connectionState(filekitcore::FSEndpoint::sftp(connection));
        return !s || s->kind() != filekitcore::ConnectionState::Kind::connected;
    });
    if (!state_.drawer) return;
    const auto offer = terminalServerTabOffer();
    state_.drawer->updateOpenServerTab(offer ? std::optional(offer->target.label.hostText()) : std::nullopt);
}

void TerminalDrawerController::openOfferedServerTab() {
    const auto offer = terminalServerTabOffer();
    if (offer) openServerTerminal(offer->target.connection, offer->target.label, offer->startPath);
}

std::optional<terminal::RemotePathMapping> TerminalDrawerController::shellHomeMapping(
    const SFTPConnectionID& connection) const {
    const auto index = serverTabIndex(TerminalTabID::server(connection));
    if (!index) return std::nullopt;
    const auto& gate = state_.serverTabs[*index].gate;
    if (!gate || !gate->helloReceived() || gate->state().unsupported) return std::nullopt;
    return gate->homeMapping();
}

}  // namespace zorvik::paneui
