// What the follow policy of the coupled local shell decides, carried out on the panes and the
// shell: pane moves for the shell, folder changes sent to it through the wish file, the jump back
// at the end of a typing preview, the head, the folder poll without hooks and the offered server.

#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/PaneView/ServerActions.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/TerminalCoupling/TerminalLog.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "Platform/Log.h"
#include "Terminal/Follow/CwdProbe.h"
#include "Terminal/Follow/FollowAction.h"
#include "Terminal/Follow/FollowPolicy.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Launch/TerminalLimits.h"

#include <QPointer>

#include <unistd.h>

namespace zorvik::paneui {

using commands::LocationChangeCause;
using commands::PaneSide;
using filekitcore::FSPath;
using terminal::FollowAction;
using terminal::IntegrationState;

void TerminalDrawerController::applyTerminalAction(const FollowAction& action) {
    TerminalTabState& tab = state_.local;
    if (const auto* a = action.as<FollowAction::NavigateActive>()) {
        navigateActiveFromTerminal(a->folder, std::nullopt);
    } else if (const auto* p = action.as<FollowAction::PreviewSource>()) {
        navigateActiveFromTerminal(p->folder, p->cursorOn);
    } else if (const auto* o = action.as<FollowAction::NavigateOther>()) {
        navigateOtherFromTerminal(o->folder);
    } else if (const auto* s = action.as<FollowAction::SetStatus>()) {
        tab.integration = s->state;
        updateTerminalHead();
        syncTerminalProbe();
    } else if (const auto* offer = action.as<FollowAction::OfferServer>()) {
        tab.serverOffer = offer->target;
        updateTerminalHead();
    } else if (const auto* cd = action.as<FollowAction::SendCd>()) {
        sendCdToShell(cd->folder);
    }
}

void TerminalDrawerController::sendCdToShell(const FSPath& path) {
    TerminalTabState& tab = state_.local;
    if (!path.isLocal() || !tab.wishDirectory || !tab.session) return;
    if (auto written = terminal::ShellIntegration::writeWish(path, *tab.wishDirectory); !written) {
        terminalLog().error("Wunschdatei nicht geschrieben: {}", platform::Private(written.error().describe()));
        if (tab.integration != IntegrationState::fallback) {
            host_.workspace().post(commands::TransientStatus{
                "Terminal folgt nicht mehr — die Wunschdatei ließ sich nicht schreiben.", true,
                commands::TransientStatus::defaultDuration});
        }
        tab.integration = IntegrationState::fallback;
        updateTerminalHead();
        return;
    }
    // Marked as the application's own bytes, so that the key handling does not count them.
    tab.session->hostView().sendOwnSequence(terminal::TerminalLimits::cdKeySequence);
    TerminalTabState& after = state_.local;
    if (after.policy && after.policy->integration() != after.integration) {
        after.integration = after.policy->integration();
        updateTerminalHead();
    }
}

void TerminalDrawerController::navigateOtherFromTerminal(const FSPath& path) {
    state_.navigatedOtherSincePolicyCall = true;
    if (!terminalOtherAccepts()) return;
    commands::PaneStore& store = terminalStore(commands::otherSide(terminalCouplingSide()));
    if (store.pane().location.path == path) return;
    const bool previewStep = state_.local.policy && state_.local.policy->isEmittingPreviewNavigation();
    const auto departure = store.notePreviewStep(path, previewStep);
    store.withLocationCause(LocationChangeCause::terminal, [&] {
        if (departure) {
            store.navigate(path, *departure);
        } else {
            store.navigate(path);
        }
    });
}

void TerminalDrawerController::navigateActiveFromTerminal(const FSPath& target,
                                                          const std::optional<std::string>& cursorOn) {
    state_.navigatedActiveSincePolicyCall = true;
    commands::PaneStore& store = terminalStore(terminalCouplingSide());
    const auto& location = store.pane().location;
    if (location.isVirtual() || location.path == target || !location.path.isLocal()) return;
    const bool previewStep = state_.local.policy && state_.local.policy->isEmittingPreviewNavigation();
    const auto departure = store.notePreviewStep(target, previewStep);
    store.withLocationCause(LocationChangeCause::terminal, [&] {
        if (departure) {
            store.navigate(target, *departure);
        } else if (cursorOn) {
            store.navigate(target, *cursorOn);
        } else {
            store.navigate(target);
        }
    });
}

void TerminalDrawerController::endTerminalPreviewWithJumpBack(terminal::FollowPolicy& policy, Roles roles,
                                                              const std::optional<PaneTabs>& tabs) {
    const auto [active, other] = policy.endPreviewReturningOrigins();
    if (!active && !other) return;
    auto tabOf = [&](PaneSide side) -> std::optional<filekitcore::Uuid> {
        if (!tabs) return std::nullopt;
        return side == PaneSide::left ? tabs->left : tabs->right;
    };
    if (active) jumpBackToPreviewOrigin(*active, roles.coupling, tabOf(roles.coupling));
    if (other) jumpBackToPreviewOrigin(*other, roles.other, tabOf(roles.other));
    state_.fedLocation.reset();
    state_.fedOtherLocation.reset();
}

void TerminalDrawerController::jumpBackToPreviewOrigin(const FSPath& origin, PaneSide side,
                                                       const std::optional<filekitcore::Uuid>& tab) {
    commands::PaneStore& store = terminalStore(side);
    const filekitcore::Uuid id = tab.value_or(store.activeTabID());
    const auto& tabs = store.stack().tabs;
    const auto found = std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t.id == id; });
    if (found == tabs.end()) return;
    if (!found->pane.results) {
        const bool alreadyThere = found->pane.location.path == origin;
        // Taken also when the pane is there already, so that the record is used up.
        const auto departure = store.takePreviewDeparture(id, origin);
        if (!alreadyThere) {
            store.withLocationCause(LocationChangeCause::terminal, [&] { store.relocateTab(id, origin, departure); });
        }
        return;
    }
    if (found->pane.results->returnTo.location.path != origin) store.retargetResultsReturn(id, origin);
}

void TerminalDrawerController::acknowledgeTerminalNavigations() {
    const bool active = std::exchange(state_.navigatedActiveSincePolicyCall, false);
    const bool other = std::exchange(state_.navigatedOtherSincePolicyCall, false);
    const std::shared_ptr<terminal::FollowPolicy> policy = state_.local.policy;
    if (!policy || (!active && !other)) return;
    const PaneTabs now = currentPaneTabs();
    if (state_.fedTabs && *state_.fedTabs != now) {
        const PaneTabs old = *state_.fedTabs;
        state_.fedTabs = now;
        endTerminalPreviewWithJumpBack(*policy, state_.fedRoles.value_or(defaultRoles()), old);
    }
    if (other) {
        const FSPath& path = terminalStore(commands::otherSide(terminalCouplingSide())).pane().location.path;
        state_.fedOtherLocation = path;
        policy->otherPaneLocationChanged(path);
    }
    if (active) {
        const commands::PaneState& pane = terminalStore(terminalCouplingSide()).pane();
        state_.fedLocation = pane.location.path;
        state_.fedVirtual = pane.isVirtual();
        state_.fedErrorCard = pane.listing.isFailed();
        policy->paneLocationChanged(pane.location.path, pane.isVirtual(), pane.listing.isFailed());
    }
}

void TerminalDrawerController::updateTerminalHead() {
    TerminalTabState& tab = state_.local;
    const std::optional<LocalFollowState> follow = localFollowDisplay();
    if (state_.drawer) {
        const FSPath& couplingPath = terminalStore(terminalCouplingSide()).pane().location.path;
        TerminalHeadView::LocalShell shell;
        if (tab.policy && state_.paneNamesCapable && !tab.commandRunning) shell.paneNames = fixedPaneNames();
        shell.pausedByArchive = couplingPath.isArchive();
        shell.shellName = tab.headShellName;
        // An unknown folder is named as none rather than as the one the shell started in.
        if (tab.policy && tab.policy->shellCwd()) shell.directory = tab.policy->shellCwd();
        else if (!tab.policy || !tab.policy->shellCwdUnknown()) shell.directory = tab.headStartDirectory;
        shell.integration = tab.integration;
        shell.couplingPaused = !couplingPath.isLocal();
        shell.localFollow = follow;
        if (tab.serverOffer && state_.serverActions && !terminalOtherSideShows(*tab.serverOffer))
            shell.offer = tab.serverOffer->typed;
        state_.drawer->head().showLocalShell(std::move(shell));
    }
    tab.shownLocalFollow = follow;
}

void TerminalDrawerController::syncTerminalProbe() {
    const auto& policy = state_.local.policy;
    if (policy && (policy->wantsProbe() || policy->wantsHookCheck())) {
        if (!state_.probeTask.isPending()) startTerminalProbe();
        return;
    }
    state_.probeTask.cancel();
    state_.hooklessChecks = 0;
}

std::optional<std::int32_t> TerminalDrawerController::shellWithoutHooksInFront() const {
    const auto& session = state_.local.session;
    if (!session) return std::nullopt;
    const int descriptor = session->hostView().ptyDescriptor();
    const pid_t group = descriptor < 0 ? -1 : ::tcgetpgrp(descriptor);
    if (group <= 0 || !state_.commandLineProbe) return std::nullopt;
    const std::string line = state_.commandLineProbe(group);
    // The hooked shell itself in front (a builtin such as read runs) is one with hooks.
    if (group == session->hostView().processId() && line == state_.hookedCommandLine) return std::nullopt;
    if (!terminal::CwdProbe::isInteractiveShell(line)) return std::nullopt;
    return group;
}

void TerminalDrawerController::startTerminalProbe() {
    state_.probeTask.cancel();
    scheduleTerminalProbe(++state_.probeRun);
}

void TerminalDrawerController::scheduleTerminalProbe(int run) {
    QPointer<TerminalDrawerController> weak(this);
    state_.probeTask = filekitcore::MainQueueDelay::schedule(
        *state_.clock, terminal::TerminalLimits::cwdPollInterval, host_.workspace().mainQueue(), [weak, run] {
            if (!weak || weak->state_.probeRun != run) return;
            TerminalDrawerState& state = weak->state_;
            const std::shared_ptr<terminal::FollowPolicy> policy = state.local.policy;
            if (!policy || !(policy->wantsProbe() || policy->wantsHookCheck())) return;
            // The next poll is due one interval after this one, whatever this one finds.
            weak->scheduleTerminalProbe(run);
            if (!state.local.session || !state.cwdProbe) return;
            if (policy->wantsHookCheck()) {
                // Two looks in a row, so that a shell between its command's end and its prompt
                // report is not taken for one without hooks.
                const auto shell = weak->shellWithoutHooksInFront();
                state.hooklessChecks = shell ? state.hooklessChecks + 1 : 0;
                if (state.hooklessChecks < 2) return;
                state.hooklessChecks = 0;
                policy->shellWithoutHooksHoldsTheTerminal();
                if (!weak) return;
                weak->updateTerminalHead();
            }
            std::int32_t pid = state.local.session->hostView().processId();
            // Without the hooks that started it, the shell in front is the one followed.
            if (policy->hooksSilent()) pid = weak->shellWithoutHooksInFront().value_or(pid);
            if (pid == 0) return;
            if (auto folder = state.cwdProbe(pid)) {
                policy->probeReported(*folder);
                if (!weak) return;
                weak->acknowledgeTerminalNavigations();
                weak->updateTerminalHead();
            }
        });
}

bool TerminalDrawerController::terminalOtherSideShows(const terminal::SSHTarget& target) const {
    const FSPath& path = terminalStore(commands::otherSide(terminalCouplingSide())).pane().location.path;
    if (!path.isServer() || !state_.remoteLabel) return false;
    const auto label = state_.remoteLabel(path.endpoint());
    if (!label || label->host != target.host) return false;
    if (target.user && label->user != *target.user) return false;
    if (target.port && label->port != *target.port) return false;
    return true;
}

void TerminalDrawerController::openOfferedServer() {
    TerminalTabState& tab = state_.local;
    if (!tab.serverOffer || !state_.serverActions) return;
    const terminal::SSHTarget target = *tab.serverOffer;
    const PaneSide other = commands::otherSide(terminalCouplingSide());
    if (host_.workspace().quickViewSide() == other) host_.workspace().toggleQuickView();
    tab.serverOffer.reset();
    updateTerminalHead();
    state_.serverActions->connectOffered(target.host, target.user, target.port, other);
}

}  // namespace zorvik::paneui
