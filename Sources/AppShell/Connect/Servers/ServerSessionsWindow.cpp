// The sessions' connection window: made on first use, then prepared and shown again for every
// request. Its connect requests come back here as attempts in the chosen pane's tab.

#include "AppShell/Connect/Servers/ServerSessions.h"

#include "AppShell/Connect/Places/ServerPlaces.h"
#include "AppShell/Connect/Window/ConnectionWindowController.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "NetShares/MountEvents.h"

#include <cstdlib>

namespace zorvik::appshell {

ServerSessions::~ServerSessions() {
    for (auto& [id, attempt] : attempts_) {
        if (attempt.task) attempt.task->cancel();
    }
    // The window's model calls back through weak references only; it goes with the sessions.
    windowController_.reset();
}

void ServerSessions::makeWindowController() {
    std::string home = identityHome;
    if (home.empty()) {
        const char* env = std::getenv("HOME");
        home = env ? env : "/";
    }
    // Empty functions: the file test on disk and the identity-file dialog in the home's ".ssh".
    windowController_ = std::make_unique<ConnectionWindowController>(
        connections_, home, nullptr, nullptr, catalog_, connectionWindowFrameAutosaveName, mainQueue_, windowFrames_);
    auto& model = windowController_->model();
    std::weak_ptr<ServerSessions> weak = weak_from_this();
    model.onConnect = [weak](const remotefs::ConnectRequest& request, const filekitcore::RemoteLabel& label,
                             const std::optional<AttemptRow>& row, PaneSide side, bool inNewTab) {
        if (auto self = weak.lock()) self->startConnect(side, request, label, row, inNewTab);
    };
    model.shellHomeMapping = [weak](const Uuid& profile) -> std::optional<terminal::RemotePathMapping> {
        const auto self = weak.lock();
        if (!self || !self->shellHomeMapping) return std::nullopt;
        return self->shellHomeMapping(profile);
    };
    model.onConnectServer = [weak](const ConnectionWindowModel::ServerConnectIntent& intent) {
        auto self = weak.lock();
        if (!self) return;
        if (auto places = self->places_.lock())
            places->connectToPlace(intent.target, intent.label, intent.row, intent.side, intent.inNewTab);
    };
}

void ServerSessions::openWindow(PaneSide side, paneui::ConnectionWindowFocus focus, const std::optional<AttemptRow>& select) {
    if (!windowController_) makeWindowController();
    windowController_->prepare(side, focus, select);
    if (showWindow) {
        showWindow(*windowController_);
    } else {
        windowController_->show();
    }
}

void ServerSessions::openConnectionWindow(PaneSide side, paneui::ConnectionWindowFocus focus) {
    openWindow(side, focus, std::nullopt);
}

void ServerSessions::openConnectionWindow(paneui::ConnectionWindowFocus focus) {
    // The quick view takes the active pane's place: the window then serves the other pane.
    const auto active = workspace_->activeSide();
    openConnectionWindow(workspace_->quickViewSide() == active ? commands::otherSide(active) : active, focus);
}

void ServerSessions::editConnection(const Uuid& id) {
    auto found = attempts_.find(id);
    if (found == attempts_.end()) return;
    const auto side = found->second.side;
    const auto row = found->second.row;
    openWindow(side, paneui::ConnectionWindowFocus::list, row);
}

}  // namespace zorvik::appshell
