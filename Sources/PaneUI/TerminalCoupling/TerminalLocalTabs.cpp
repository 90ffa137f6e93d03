// The further local shell tabs of the drawer: up to eight local tabs in all, of which only the
// current one is coupled with the panes. The others are parked: their shells run on in their own
// pages, and their hook messages are followed just far enough to know their folder, whether a
// command runs and what their hooks announced, which a tab brought back to the front hands to its
// new follow policy. Also closing, restarting, the end of a session, the folders saved with the
// workspace and the questions about running commands and shells on a volume.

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
#include "Terminal/Follow/FollowPolicy.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Launch/TerminalLimits.h"

#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <set>

namespace zorvik::paneui {

using filekitcore::FSPath;
using terminal::IntegrationEvent;
using terminal::ShellState;

namespace {

constexpr std::size_t localTabLimit = static_cast<std::size_t>(terminal::TerminalLimits::maximumLocalTabs);

bool parkedShellIsLive(const TerminalSession& session) {
    const ShellState& s = session.state();
    return s.isRunning() || s.as<ShellState::Starting>() != nullptr;
}

bool folderLiesOn(const FSPath& folder, const FSPath& mountPoint) { return folder.isDescendant(mountPoint, true); }

// What a tab forgets when its shell ends.
void forgetEndedShell(TerminalTabState& tab) {
    tab.helloVersion.reset();
    tab.integrationActive = false;
    tab.paneNamesCapable = false;
    tab.keyCount = terminal::TypedKeyCount();
    tab.commandRunning = false;
}

}  // namespace

// --- Adding and numbering -----------------------------------------------------------------------

void TerminalDrawerController::addLocalTerminalTab() {
    if (state_.localOrder.size() >= localTabLimit) return;
    if (!state_.visible) setTerminalVisible(true);
    if (!state_.drawer) return;
    if (const auto id = makeLocalTab(startFolder())) selectTerminalTab(*id);
}

int TerminalDrawerController::nextLocalTabNumber() const {
    std::set<int> taken;
    for (const auto& id : state_.localOrder) {
        if (const TerminalTabState* tab = tabRecord(id)) taken.insert(tab->ordinal);
    }
    int number = 2;
    while (taken.contains(number)) ++number;
    return number;
}

std::optional<TerminalTabID> TerminalDrawerController::makeLocalTab(const FSPath& folder) {
    if (!state_.drawer || state_.localOrder.size() >= localTabLimit) return std::nullopt;
    std::shared_ptr<TerminalSession> session =
        state_.sessionFactory ? state_.sessionFactory()
                              : std::make_shared<TerminalEmulatorSession>(*state_.clock, host_.workspace().mainQueue());
    if (!session) return std::nullopt;
    const int number = nextLocalTabNumber();
    const TerminalTabID id = TerminalTabID::local(filekitcore::Uuid::random());
    TerminalTabState tab(id, paneUIResolved({"Terminal %lld", {std::to_string(number)}}));
    tab.session = session;
    tab.ordinal = number;
    const std::string title = tab.title;
    state_.parkedLocals.insert_or_assign(id, std::move(tab));
    state_.localOrder.push_back(id);
    wireLocalSession(session, id);
    state_.drawer->addLocalPage(id, title, session);
    startParkedLocalShell(id, folder);
    updateClearButton();
    return id;
}

void TerminalDrawerController::wireLocalSession(const std::shared_ptr<TerminalSession>& session,
                                                const TerminalTabID& id) {
    QPointer<TerminalDrawerController> weak(this);
    std::weak_ptr<TerminalSession> held = session;
    session->onAlternateScreenChange = [weak, held](bool) {
        if (weak && held.lock()) weak->updateClearButton();
    };
    session->onExit = [weak, held, id](const ShellState& state) {
        if (const auto live = held.lock(); weak && live) weak->localSessionEnded(id, live.get(), state);
    };
    // Its view takes the terminal chords and drops from the start, whatever becomes of its shell.
    installTerminalChordRoute(session.get());
    installTerminalDropRoute(session.get());
    installParkedTracking(*session, id);
}

void TerminalDrawerController::startParkedLocalShell(const TerminalTabID& id, const FSPath& folder) {
    const auto parked = state_.parkedLocals.find(id);
    if (parked == state_.parkedLocals.end() || !parked->second.session || !state_.drawer) return;
    TerminalTabState& tab = parked->second;
    tab.headStartDirectory = folder;
    auto spec = state_.launch();
    if (!spec) {
        tab.spec.reset();
        const std::string shell = TerminalLaunch::resolvedShellPath();
        tab.headShellName = terminal::ShellIntegration::kind(shell).name();
        state_.drawer->update(ShellState::failed(TerminalLaunch::errnoOf(spec.error()), shell), id);
        return;
    }
    tab.spec = *spec;
    tab.wishDirectory = spec->directory;
    tab.parser = terminal::IntegrationParser(spec->mark, TerminalTabState::parserPayloadCap);
    tab.headShellName = spec->kind.name();
    const std::shared_ptr<TerminalSession> session = tab.session;
    // The start may report a failed start at once, which reaches the record through onExit.
    session->start(*spec, folder);
    state_.drawer->update(session->state(), id);
}

std::optional<TerminalTabState> TerminalDrawerController::localTabState(const TerminalTabID& id) const {
    if (!id.isLocal()) return std::nullopt;
    if (const TerminalTabState* tab = tabRecord(id)) return *tab;
    return std::nullopt;
}

// --- Parking and unparking ----------------------------------------------------------------------

void TerminalDrawerController::activateLocalTab(const TerminalTabID& id) {
    if (!id.isLocal() || id == state_.local.id || !state_.parkedLocals.contains(id)) return;
    parkActiveLocal();
    unparkLocal(id);
}

void TerminalDrawerController::parkActiveLocal() {
    const std::shared_ptr<terminal::FollowPolicy> policy = state_.local.policy;
    const bool active = policy && policy->integration() == terminal::IntegrationState::active;
    const bool running = state_.local.commandRunning && active;
    const bool paneNames = state_.paneNamesCapable;
    const std::optional<FSPath> cwd = policy ? policy->shellCwd() : std::nullopt;
    const std::optional<terminal::TypedKeyCount> keys =
        policy ? std::optional(policy->typedKeyCount()) : std::nullopt;

    teardownTerminalCoupling();

    TerminalTabState parked = state_.local;
    if (keys) parked.keyCount = *keys;
    parked.commandRunning = running;
    parked.integrationActive = active;
    parked.paneNamesCapable = paneNames;
    if (cwd && cwd->isLocal()) {
        parked.lastCwd = cwd;
        parked.headStartDirectory = cwd;
    }
    parked.parser = terminal::IntegrationParser(parked.spec ? std::optional(parked.spec->mark) : std::nullopt,
                                                TerminalTabState::parserPayloadCap);
    parked.policy.reset();
    parked.coupledSession = nullptr;
    parked.coupledPid.reset();
    const TerminalTabID id = parked.id;
    const std::shared_ptr<TerminalSession> session = parked.session;
    state_.parkedLocals.insert_or_assign(id, std::move(parked));
    if (session) installParkedTracking(*session, id);
}

void TerminalDrawerController::unparkLocal(const TerminalTabID& id) {
    const auto parked = state_.parkedLocals.find(id);
    if (parked == state_.parkedLocals.end()) return;
    TerminalTabState tab = std::move(parked->second);
    state_.parkedLocals.erase(parked);
    tab.coupledSession = nullptr;
    tab.coupledPid.reset();
    tab.policy.reset();
    if (tab.lastCwd) tab.headStartDirectory = tab.lastCwd;
    if (tab.spec) {
        tab.wishDirectory = tab.spec->directory;
    } else {
        tab.wishDirectory.reset();
    }
    state_.local = std::move(tab);

    state_.paneNamesWritten.reset();
    state_.previewProbeMemo.reset();
    state_.fedLocation.reset();
    state_.fedOtherLocation.reset();
    if (state_.drawer) state_.drawer->head().setOffer(std::nullopt);

    // The coupling starts the record afresh; what the tab collected while parked goes to its new
    // policy after it.
    const std::optional<int> hello = state_.local.helloVersion;
    const bool paneNames = state_.local.paneNamesCapable;
    const bool running = state_.local.commandRunning;
    const terminal::TypedKeyCount keys = state_.local.keyCount;
    ensureTerminalCoupling();
    // A tab whose shell ended while parked still shows its output: its links open again.
    if (state_.local.session && !state_.local.policy) installTerminalLinks(*state_.local.session, std::nullopt);
    if (const std::shared_ptr<terminal::FollowPolicy> policy = state_.local.policy) {
        if (hello) policy->event(IntegrationEvent{IntegrationEvent::Hello{*hello}});
        if (paneNames && !state_.paneNamesCapable) {
            state_.paneNamesCapable = true;
            writeTerminalPaneNames();
            updateTerminalHead();
        }
        if (running) {
            policy->event(IntegrationEvent{IntegrationEvent::CommandStarted{}});
            state_.local.commandRunning = true;
        } else if (hello) {
            policy->event(IntegrationEvent{IntegrationEvent::PromptMarked{}});
        }
        policy->adoptTypedKeyCount(keys);
        acknowledgeTerminalNavigations();
    }

    updateTerminalHead();
    if (state_.drawer) {
        state_.drawer->head().setResultText(state_.local.commandResultText);
        updateClearButton();
    }
}

// --- Following a parked tab ---------------------------------------------------------------------

void TerminalDrawerController::installParkedTracking(TerminalSession& session, const TerminalTabID& id) {
    // A parked tab neither counts typed keys nor opens links.
    session.onBytesToShell = nullptr;
    session.setOnOpenLink(nullptr);
    QPointer<TerminalDrawerController> weak(this);
    session.onBytes = [weak, id](TerminalSession::Bytes bytes) {
        if (weak) weak->trackParkedLocal(id, bytes);
    };
}

void TerminalDrawerController::trackParkedLocal(const TerminalTabID& id, std::span<const std::uint8_t> bytes) {
    const auto parked = state_.parkedLocals.find(id);
    if (parked == state_.parkedLocals.end()) return;
    TerminalTabState& tab = parked->second;
    // The parser keeps an unfinished message for the next chunk.
    const std::vector<IntegrationEvent> events = tab.parser.feed(bytes);
    for (const IntegrationEvent& event : events) {
        if (const auto* hello = event.as<IntegrationEvent::Hello>()) {
            if (terminal::TerminalLimits::isKnownProtocolVersion(hello->version)) {
                tab.helloVersion = std::max(tab.helloVersion.value_or(hello->version), hello->version);
                tab.integrationActive = true;
            } else {
                tab.helloVersion.reset();
                tab.integrationActive = false;
            }
            tab.paneNamesCapable = false;
        } else if (const auto* cwd = event.as<IntegrationEvent::CwdMarked>()) {
            if (cwd->folder.isLocal()) tab.lastCwd = cwd->folder;
        } else if (const auto* bytes = event.as<IntegrationEvent::CwdUnreadable>()) {
            if (bytes->folder.isLocal() && bytes->folder.isAbsolute()) tab.lastCwd = bytes->folder;
        } else if (event.is<IntegrationEvent::CommandFinished>()) {
            tab.commandRunning = false;
        } else if (const auto* prompt = event.as<IntegrationEvent::PromptMarked>()) {
            tab.commandRunning = false;
            tab.keyCount.promptMarked(prompt->inputIdle);
        } else if (event.is<IntegrationEvent::CommandStarted>()) {
            tab.commandRunning = true;
            tab.keyCount.commandStarted();
        } else if (event.is<IntegrationEvent::PaneNamesCapable>()) {
            tab.paneNamesCapable = true;
        }
    }
}

// --- Closing ------------------------------------------------------------------------------------

void TerminalDrawerController::closeLocalTab(const TerminalTabID& id, std::function<void()> done) {
    auto finish = [&done] {
        if (done) done();
    };
    if (!id.isLocal() || id.isFirstLocal()) return finish();
    const TerminalTabState* tab = tabRecord(id);
    if (!tab || !tab->session) return finish();
    const std::shared_ptr<TerminalSession> session = tab->session;
    const bool current = id == state_.local.id;
    const bool asks =
        current ? tab->commandRunning && tab->policy &&
                      tab->policy->integration() == terminal::IntegrationState::active
                : tab->commandRunning && tab->integrationActive;

    QPointer<TerminalDrawerController> weak(this);
    std::weak_ptr<TerminalSession> held = session;
    auto proceed = [weak, id, held, done](bool yes) mutable {
        auto finishLater = [&done] {
            if (done) done();
        };
        const std::shared_ptr<TerminalSession> session = held.lock();
        if (!yes || !weak || !session) return finishLater();
        TerminalDrawerState& state = weak->state_;
        const TerminalTabState* tab = weak->tabRecord(id);
        const auto at = std::find(state.localOrder.begin(), state.localOrder.end(), id);
        // Closed or given a new session by another path while the question was open.
        if (!tab || tab->session != session || at == state.localOrder.end()) return finishLater();
        const auto index = static_cast<std::size_t>(at - state.localOrder.begin());
        const std::optional<std::filesystem::path> directory =
            tab->spec ? std::optional(tab->spec->directory) : std::nullopt;

        // The ending process reports nothing more.
        session->onExit = nullptr;
        session->onAlternateScreenChange = nullptr;
        session->onBytes = nullptr;
        session->onBytesToShell = nullptr;
        session->setOnOpenLink(nullptr);

        const bool current = id == state.local.id;
        const bool inFront = id == state.front;
        if (current) {
            weak->teardownTerminalCoupling();
        } else {
            state.parkedLocals.erase(id);
        }
        state.localOrder.erase(state.localOrder.begin() + static_cast<std::ptrdiff_t>(index));
        if (state.drawer) state.drawer->removeServerTab(id);
        if (current) {
            // The tab to the left takes its place.
            const TerminalTabID neighbour = state.localOrder[std::max<std::size_t>(index, 1) - 1];
            weak->unparkLocal(neighbour);
            if (inFront) {
                state.front = neighbour;
                if (state.drawer) state.drawer->setFront(neighbour);
            }
        }
        weak->updateClearButton();
        if (state.focused) weak->moveFocusIntoTerminal();

        // Hang-up first; what is still there after the grace period is killed.
        session->terminate();
        session->awaitSettled(terminal::TerminalLimits::terminateGrace,
                              [session, directory, done = std::move(done)](bool settled) {
                                  if (!settled) session->kill();
                                  if (directory) terminal::ShellIntegration::removeSessionDirectory(*directory);
                                  if (done) done();
                              });
    };
    if (!asks) return proceed(true);

    commands::ConfirmRequest request;
    request.title = paneUIResolved("Terminal-Lasche schließen?");
    request.message = paneUIResolved("In dieser Lasche läuft ein Befehl. Er wird beendet.");
    request.destructive = true;
    request.proceedTitle = paneUIResolved("Lasche schließen");
    request.showsCancelKey = false;
    if (state_.confirm) {
        state_.confirm(request, std::move(proceed));
        return;
    }
    const std::shared_ptr<commands::DialogPresenter> presenter = host_.workspace().services().presenter;
    if (!presenter) return proceed(false);
    presenter->confirm(request, std::move(proceed));
}

// --- Restarting and the end of a session ----------------------------------------------------------

void TerminalDrawerController::restartLocalTab(const TerminalTabID& id) {
    const TerminalTabState* tab = id.isLocal() ? tabRecord(id) : nullptr;
    if (!tab || !tab->session) return;
    if (!(id == state_.local.id)) activateLocalTab(id);
    if (state_.local.session) startTerminalShell();
}

void TerminalDrawerController::localSessionEnded(const TerminalTabID& id, const TerminalSession* session,
                                                 const ShellState& state) {
    const TerminalTabState* tab = id.isLocal() ? tabRecord(id) : nullptr;
    if (!tab || !tab->session || tab->session.get() != session) return;
    const std::optional<std::filesystem::path> directory =
        tab->spec ? std::optional(tab->spec->directory) : std::nullopt;
    if (state_.drawer) {
        state_.drawer->update(state, id);
        updateClearButton();
    }
    if (id == state_.local.id) {
        teardownTerminalCoupling();
        forgetEndedShell(state_.local);
    } else if (const auto parked = state_.parkedLocals.find(id); parked != state_.parkedLocals.end()) {
        forgetEndedShell(parked->second);
    }
    if (directory) terminal::ShellIntegration::removeSessionDirectory(*directory);
}

// --- Saving and restoring -----------------------------------------------------------------------

void TerminalDrawerController::restoreLocalTerminalTabs() {
    const std::vector<std::string> folders = host_.workspace().takeRestoredLocalTerminalTabs();
    const FSPath fallback = startFolder();
    for (const std::string& text : folders) {
        if (!text.starts_with('/')) continue;
        if (state_.localOrder.size() >= localTabLimit) break;
        const FSPath path = FSPath::local(text);
        const auto kind = state_.targetProbe ? state_.targetProbe(path) : std::nullopt;
        makeLocalTab(kind == terminal::TargetKind::directory ? path : fallback);
    }
}

// --- Questions ----------------------------------------------------------------------------------

bool TerminalDrawerController::parkedLocalTabRunsACommand() const {
    return std::any_of(state_.parkedLocals.begin(), state_.parkedLocals.end(), [](const auto& entry) {
        return entry.second.commandRunning && entry.second.integrationActive;
    });
}

bool TerminalDrawerController::parkedLocalShellIsUnder(const FSPath& mountPoint) const {
    if (mountPoint.components().empty()) return false;
    return std::any_of(state_.parkedLocals.begin(), state_.parkedLocals.end(), [&](const auto& entry) {
        const TerminalTabState& tab = entry.second;
        if (!tab.session || !parkedShellIsLive(*tab.session)) return false;
        const std::optional<FSPath>& folder = tab.lastCwd ? tab.lastCwd : tab.headStartDirectory;
        return folder && folderLiesOn(*folder, mountPoint);
    });
}

bool TerminalDrawerController::anyLocalShellIsUnder(const FSPath& mountPoint) const {
    return terminalShellIsUnder(mountPoint) || parkedLocalShellIsUnder(mountPoint);
}

}  // namespace zorvik::paneui
