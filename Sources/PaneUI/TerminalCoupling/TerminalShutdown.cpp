// The end of every shell at quit: all are hung up at once, then each is given its grace to go
// and killed when it stays, the current local shell last; the coupling goes and the session
// folders are removed.

#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Launch/TerminalLimits.h"

#include <QPointer>

#include <filesystem>
#include <system_error>

namespace zorvik::paneui {

void TerminalDrawerController::terminateTerminal() {
    for (const auto& session : terminalAllSessions()) session->terminate();
}

namespace {

using Sessions = std::vector<std::shared_ptr<TerminalSession>>;

// Waits for the sessions from `index` on, one after the other, and then runs `finished`.
void settleFrom(std::shared_ptr<const Sessions> sessions, std::size_t index, std::function<void()> finished) {
    if (index >= sessions->size()) return finished();
    const auto session = (*sessions)[index];
    session->awaitSettled(terminal::TerminalLimits::terminateGrace,
                          [sessions, index, session, finished = std::move(finished)](bool settled) mutable {
                              if (!settled) session->kill();
                              settleFrom(std::move(sessions), index + 1, std::move(finished));
                          });
}

// Removes a session folder and then the process's folder above it once that is empty.
void removeSessionFolder(const std::filesystem::path& directory) {
    terminal::ShellIntegration::removeSessionDirectory(directory);
    const auto processFolder = directory.parent_path();
    if (processFolder.parent_path().filename() != terminal::ShellIntegration::terminalFolderName) return;
    std::error_code ignored;
    std::filesystem::remove(processFolder, ignored);
}

}  // namespace

void TerminalDrawerController::awaitTerminalSettled(std::function<void()> done) {
    const std::shared_ptr<TerminalSession> current = state_.local.session;
    // The drawer was never built: nothing was started, nothing is removed.
    if (!current) return done();
    auto order = std::make_shared<Sessions>();
    for (auto& session : terminalAllSessions())
        if (session != current) order->push_back(std::move(session));
    order->push_back(current);
    settleFrom(order, 0, [self = QPointer<TerminalDrawerController>(this), done = std::move(done)] {
        if (self) {
            self->teardownTerminalCoupling();
            auto& state = self->state_;
            if (state.local.spec) removeSessionFolder(state.local.spec->directory);
            for (const auto& [id, tab] : state.parkedLocals)
                if (tab.spec) removeSessionFolder(tab.spec->directory);
            for (const auto& tab : state.serverTabs)
                if (tab.spec) removeSessionFolder(tab.spec->directory);
        }
        done();
    });
}

}  // namespace zorvik::paneui
