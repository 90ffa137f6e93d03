// Before a pane ejects a volume it asks the terminal: a parked shell on the volume stops the
// eject, the current shell is sent out of it when its prompt is idle, and the eject waits up to
// two seconds for the shell to report that it left.

#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/TerminalCoupling/TerminalEjectWaiter.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "Terminal/Follow/FollowPolicy.h"
#include "Terminal/Launch/TerminalLimits.h"

#include <QPointer>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace zorvik::paneui {

using filekitcore::FSPath;
using Readiness = TerminalEjectGuard::Readiness;

TerminalEjectWaiter::~TerminalEjectWaiter() { end(true); }

void TerminalEjectWaiter::wait(filekitcore::Clock& clock, filekitcore::ClockDuration limit,
                               filekitcore::MainQueue& main, std::function<void(bool)> resume) {
    if (finished_) {
        if (resume) resume(false);
        return;
    }
    resume_ = std::move(resume);
    deadline_ = filekitcore::MainQueueDelay::schedule(clock, limit, main, [this] { finish(); });
}

void TerminalEjectWaiter::finish() { end(false); }

void TerminalEjectWaiter::end(bool abandoned) {
    if (finished_) return;
    finished_ = true;
    deadline_.cancel();
    // Nothing of the waiter is touched after this: resuming may drop it.
    if (auto resume = std::exchange(resume_, nullptr)) resume(abandoned);
}

namespace {

std::string ejectHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

bool isOnVolume(const std::optional<FSPath>& folder, const FSPath& mountPoint) {
    return !mountPoint.components().empty() && folder && folder->isDescendant(mountPoint, true);
}

class ControllerEjectGuard final : public TerminalEjectGuard {
public:
    explicit ControllerEjectGuard(TerminalDrawerController& controller) : controller_(&controller) {}

    void prepare(const FSPath& volumeRoot, std::function<void(Readiness)> reply) override {
        if (!controller_) return reply(Readiness::ready);
        controller_->prepareTerminalForEject(volumeRoot, std::move(reply));
    }
    bool holdsVolume(const FSPath& volumeRoot) const override {
        return controller_ && controller_->anyLocalShellIsUnder(volumeRoot);
    }

private:
    QPointer<TerminalDrawerController> controller_;
};

}  // namespace

std::shared_ptr<TerminalEjectGuard> TerminalDrawerController::makeTerminalEjectGuard() {
    return std::make_shared<ControllerEjectGuard>(*this);
}

bool TerminalDrawerController::terminalShellIsUnder(const FSPath& mountPoint) const {
    return state_.local.policy && isOnVolume(state_.local.policy->shellCwd(), mountPoint);
}

FSPath TerminalDrawerController::terminalEjectRefuge(const FSPath& mountPoint) const {
    const commands::PaneStore& other = terminalStore(commands::otherSide(terminalCouplingSide()));
    const commands::PaneState& pane = other.pane();
    if (pane.location.path.isLocal() && !pane.isVirtual() && !pane.listing.isFailed() &&
        !other.activeLocationIsUnder(mountPoint))
        return pane.location.path;
    return FSPath::local(ejectHome());
}

void TerminalDrawerController::prepareTerminalForEject(const FSPath& mountPoint, std::function<void(Readiness)> reply) {
    if (parkedLocalShellIsUnder(mountPoint)) return reply(Readiness::busy);
    const std::shared_ptr<terminal::FollowPolicy> policy = state_.local.policy;
    if (!policy || !terminalShellIsUnder(mountPoint)) return reply(Readiness::ready);

    if (policy->moveShellOut(terminalEjectRefuge(mountPoint))) {
        auto waiter = std::make_shared<TerminalEjectWaiter>(mountPoint);
        ejectWaiters.push_back(waiter);
        QPointer<TerminalDrawerController> weak(this);
        // The waiter is kept alive by the list until it resumed.
        waiter->wait(*state_.clock, terminal::TerminalLimits::ejectMoveOutTimeout, host_.workspace().mainQueue(),
                     [weak, mountPoint, reply = std::move(reply), raw = waiter.get()](bool abandoned) {
                         // The controller is going (or gone): the eject goes ahead.
                         if (abandoned || !weak) return reply(Readiness::ready);
                         auto& waiters = weak->ejectWaiters;
                         const auto at = std::find_if(waiters.begin(), waiters.end(),
                                                      [raw](const auto& w) { return w.get() == raw; });
                         if (at != waiters.end()) {
                             // Dropped later: the waiter is still running this.
                             weak->host_.workspace().mainQueue().post([keep = *at] {});
                             std::erase_if(waiters, [raw](const auto& w) { return w.get() == raw; });
                         }
                         const auto& current = weak->state_.local.policy;
                         if (weak->terminalShellIsUnder(mountPoint) && current &&
                             current->typedLine() == terminal::TypedLineState::nonEmpty)
                             return reply(Readiness::unfinishedLine);
                         reply(Readiness::ready);
                     });
        return;
    }
    using terminal::IntegrationState;
    using terminal::PromptState;
    if (policy->integration() == IntegrationState::active && policy->prompt() == PromptState::atPrompt) {
        if (!policy->reportsTheLine()) return reply(Readiness::lineNotReported);
        if (policy->typedLine() == terminal::TypedLineState::nonEmpty) return reply(Readiness::unfinishedLine);
        return reply(Readiness::busy);
    }
    reply(Readiness::busy);
}

void TerminalDrawerController::releaseTerminalEjectWaiters() {
    const auto& policy = state_.local.policy;
    const bool blocked = policy && policy->typedLine() == terminal::TypedLineState::nonEmpty;
    // Finishing resumes an eject, which changes the list: work on a copy.
    const auto waiters = ejectWaiters;
    for (const auto& waiter : waiters) {
        if (!blocked && terminalShellIsUnder(waiter->mountPoint())) continue;
        waiter->finish();
    }
}

}  // namespace zorvik::paneui
