// The coupling of the current local shell with the panes: one follow policy per running session,
// fed the panes' folders whenever they change and the shell's hook messages as they arrive; and
// the pane names file through which the shell learns the panes' folders.

#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/TerminalCoupling/TerminalLog.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "Platform/Log.h"
#include "Terminal/CommandLine/CommandLineParser.h"
#include "Terminal/Follow/FollowPolicy.h"
#include "Terminal/Launch/TerminalLimits.h"

#include <QPointer>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace zorvik::paneui {

using commands::PaneSide;
using filekitcore::FSPath;
using terminal::FollowPolicy;
using terminal::IntegrationEvent;

const platform::Log& terminalLog() {
    static const platform::Log instance("quintaris.zorvik.paneui", "terminal");
    return instance;
}

namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

bool isLiveSession(const TerminalSession& session) {
    const terminal::ShellState& s = session.state();
    return s.isRunning() || s.as<terminal::ShellState::Starting>() != nullptr;
}

}  // namespace

// --- Roles -------------------------------------------------------------------------------------

PaneSide TerminalDrawerController::terminalCouplingSide() const { return couplingSide(); }

commands::PaneStore& TerminalDrawerController::terminalStore(PaneSide side) const {
    return *host_.workspace().pane(side);
}

TerminalDrawerController::Roles TerminalDrawerController::defaultRoles() const {
    const PaneSide side = terminalCouplingSide();
    return Roles{side, commands::otherSide(side)};
}

TerminalDrawerController::PaneTabs TerminalDrawerController::currentPaneTabs() const {
    return PaneTabs{terminalStore(PaneSide::left).activeTabID(), terminalStore(PaneSide::right).activeTabID()};
}

bool TerminalDrawerController::terminalOtherAccepts() const {
    const PaneSide other = commands::otherSide(terminalCouplingSide());
    if (host_.workspace().quickViewSide() == other) return false;
    const auto& location = terminalStore(other).pane().location;
    return !location.isVirtual() && location.path.isLocal();
}

std::optional<FSPath> TerminalDrawerController::resolvedTerminalStartDirectory() const {
    const auto& start = state_.local.headStartDirectory;
    if (!start) return std::nullopt;
    if (state_.startDirectoryResolver) {
        if (auto resolved = state_.startDirectoryResolver(*start)) return resolved;
    }
    return start;
}

// --- Observation of the panes ----------------------------------------------------------------------

void TerminalDrawerController::observeTerminalSource() {
    const int token = ++state_.sourceObservation;
    sourceObservations_.clear();
    QPointer<TerminalDrawerController> weak(this);
    // Only the first change of this observation counts; it posts one task that re-arms.
    auto fired = std::make_shared<bool>(false);
    auto changed = [weak, token, fired] {
        if (*fired) return;
        *fired = true;
        if (!weak) return;
        weak->host_.workspace().mainQueue().post([weak, token] {
            if (!weak || weak->state_.sourceObservation != token) return;
            weak->ensureTerminalCoupling();
            weak->feedTerminalCoupling();
            weak->observeTerminalSource();
        });
    };
    commands::WorkspaceStore& workspace = host_.workspace();
    sourceObservations_.push_back(workspace.observe([changed](commands::WorkspaceStore::Change change) {
        using C = commands::WorkspaceStore::Change;
        if (change == C::activeSide || change == C::quickViewSide) changed();
    }));
    for (const PaneSide side : {PaneSide::left, PaneSide::right}) {
        sourceObservations_.push_back(workspace.pane(side)->observe([changed](commands::PaneStore::Change change) {
            if (change == commands::PaneStore::Change::stack) changed();
        }));
    }
}

// --- Coupling ------------------------------------------------------------------------------------

void TerminalDrawerController::installPolicyResolvers(FollowPolicy& policy) {
    QPointer<TerminalDrawerController> weak(this);
    policy.setTargetResolver([weak](std::string_view line, const FSPath& cwd) -> std::optional<FSPath> {
        if (!weak) return std::nullopt;
        return terminal::CommandLineParser::target(line, cwd, homeFolder(), weak->fixedPaneNames(),
                                                   weak->state_.targetProbe);
    });
    policy.setPreviewResolver(
        [weak](std::string_view line, const FSPath& cwd) -> std::optional<terminal::CommandLineParser::PreviewTarget> {
            if (!weak) return std::nullopt;
            // The last probe answer for the same path in the same folder is kept, so that each
            // typed key does not ask the disk again.
            auto memo = weak->state_.previewProbeMemo;
            auto probe = weak->state_.targetProbe;
            auto exists = [&memo, &probe, &cwd](const FSPath& path) -> std::optional<terminal::TargetKind> {
                if (memo && memo->path == path && memo->cwd == cwd) return memo->kind;
                auto kind = probe ? probe(path) : std::nullopt;
                memo = TerminalDrawerState::ProbeMemo{path, cwd, kind};
                return kind;
            };
            auto target =
                terminal::CommandLineParser::previewTarget(line, cwd, homeFolder(), weak->fixedPaneNames(), exists);
            if (weak) weak->state_.previewProbeMemo = std::move(memo);
            return target;
        });
    policy.setPreviewSourceResolver(
        [weak](std::string_view line, const FSPath& cwd) -> std::optional<terminal::CommandLineParser::PreviewSource> {
            if (!weak) return std::nullopt;
            return terminal::CommandLineParser::previewSource(line, cwd, homeFolder(), weak->fixedPaneNames(),
                                                              weak->state_.targetProbe);
        });
    policy.setShellDirectoryReporter([weak](const FSPath& folder) {
        if (weak && weak->state_.onShellDirectoryChanged) weak->state_.onShellDirectoryChanged(folder);
    });
}

void TerminalDrawerController::ensureTerminalCoupling() {
    TerminalTabState& tab = state_.local;
    const std::shared_ptr<TerminalSession> session = tab.session;
    if (!session || !isLiveSession(*session)) return;
    std::optional<std::int32_t> pid;
    if (const auto reported = session->hostView().processId(); reported != 0) pid = reported;

    if (tab.coupledSession == session.get()) {
        if (tab.policy) {
            if (pid && tab.coupledPid && *pid != *tab.coupledPid) {
                restartCoupledShell(*pid);
                return;
            }
            if (!tab.coupledPid) tab.coupledPid = pid;
            return;
        }
    } else if (tab.policy) {
        // Another session took the tab: the old one's preview ends where it ran.
        const auto old = tab.policy;
        endTerminalPreviewWithJumpBack(*old, state_.fedRoles.value_or(defaultRoles()), state_.fedTabs);
    }

    tab.coupledSession = session.get();
    tab.coupledPid = pid;
    tab.parser = terminal::IntegrationParser(tab.spec ? std::optional(tab.spec->mark) : std::nullopt,
                                             TerminalTabState::parserPayloadCap);
    tab.commandRunning = false;
    QPointer<TerminalDrawerController> weak(this);
    auto policy = FollowPolicy::make(*state_.clock, host_.workspace().mainQueue(), homeFolder(),
                                     [weak](const terminal::FollowAction& action) {
                                         if (weak) weak->applyTerminalAction(action);
                                     });
    installPolicyResolvers(*policy);
    tab.policy = policy;
    if (!tab.effect) {
        commands::CommandEffectCycle::Inputs inputs;
        inputs.integrationActive = [weak] {
            return weak && weak->state_.local.policy &&
                   weak->state_.local.policy->integration() == terminal::IntegrationState::active;
        };
        inputs.couplingSide = [weak] { return weak ? weak->terminalCouplingSide() : PaneSide::left; };
        inputs.previewHome = [weak]() -> std::optional<FSPath> {
            if (!weak || !weak->state_.local.policy) return std::nullopt;
            return weak->state_.local.policy->sourcePreviewHome();
        };
        tab.effect = commands::CommandEffectCycle::make(host_.workspace().weak_from_this(), std::move(inputs));
    }
    revokePaneNameCapability();
    session->onBytesToShell = [weak](TerminalSession::Bytes bytes) {
        if (weak) weak->terminalBytesTyped(bytes);
    };
    session->onBytes = [weak](TerminalSession::Bytes bytes) {
        if (weak) weak->terminalOutput(bytes);
    };
    installTerminalChordRoute(session.get());
    installTerminalDropRoute();
    installTerminalLinks(*session, std::nullopt);
    policy->start(resolvedTerminalStartDirectory());
    state_.fedLocation.reset();
    state_.fedOtherLocation.reset();
    state_.previewProbeMemo.reset();
    feedTerminalCoupling();
    syncTerminalProbe();
}

void TerminalDrawerController::restartCoupledShell(std::int32_t pid) {
    TerminalTabState& tab = state_.local;
    const auto policy = tab.policy;
    tab.coupledPid = pid;
    tab.parser = terminal::IntegrationParser(tab.spec ? std::optional(tab.spec->mark) : std::nullopt,
                                             TerminalTabState::parserPayloadCap);
    tab.commandRunning = false;
    tab.helloVersion.reset();
    tab.integrationActive = false;
    tab.paneNamesCapable = false;
    tab.keyCount = terminal::TypedKeyCount();
    tab.lastCwd.reset();
    revokePaneNameCapability();
    endTerminalPreviewWithJumpBack(*policy, state_.fedRoles.value_or(defaultRoles()), state_.fedTabs);
    state_.fedLocation.reset();
    state_.fedOtherLocation.reset();
    state_.previewProbeMemo.reset();
    policy->shellRestarted(resolvedTerminalStartDirectory());
    feedTerminalCoupling();
}

void TerminalDrawerController::feedOtherPaneLocation(FollowPolicy& policy) {
    const FSPath& path = terminalStore(commands::otherSide(terminalCouplingSide())).pane().location.path;
    if (state_.fedOtherLocation && *state_.fedOtherLocation == path) return;
    state_.fedOtherLocation = path;
    policy.otherPaneLocationChanged(path);
}

void TerminalDrawerController::feedTerminalCoupling() {
    feedServerFollow();
    updateServerTabOffer();
    const std::shared_ptr<FollowPolicy> policy = state_.local.policy;
    if (policy) {
        const PaneSide side = terminalCouplingSide();
        const bool accepts = terminalOtherAccepts();
        const bool live = state_.liveFollowEnabled;
        const std::optional<Roles> oldRoles = state_.fedRoles;
        const Roles roles{side, commands::otherSide(side)};
        state_.fedRoles = roles;
        const bool liveSwitchedOff = state_.fedLiveFollow.value_or(false) && !live;
        state_.fedLiveFollow = live;
        const bool stoppedAccepting = state_.fedOtherAccepts.value_or(false) && !accepts;
        state_.fedOtherAccepts = accepts;
        const std::optional<PaneTabs> oldTabs = state_.fedTabs;
        state_.fedTabs = currentPaneTabs();
        const bool tabsChanged = oldTabs && *oldTabs != *state_.fedTabs;
        if (oldRoles && *oldRoles != roles) {
            endTerminalPreviewWithJumpBack(*policy, *oldRoles, oldTabs);
        } else if (stoppedAccepting || liveSwitchedOff || tabsChanged) {
            endTerminalPreviewWithJumpBack(*policy, roles, oldTabs);
        }
        policy->otherPaneAcceptsTarget(accepts);
        policy->drawerVisibilityChanged(state_.visible);
        policy->liveFollowChanged(live);
        feedOtherPaneLocation(*policy);
        updateTerminalHead();

        const commands::PaneState& pane = terminalStore(side).pane();
        const FSPath& path = pane.location.path;
        const bool isVirtual = pane.isVirtual();
        const bool errorCard = pane.listing.isFailed();
        // The coupling pane by spelling: a change of normalisation is a change for the shell.
        if (!state_.fedLocation || !path.sameSpelling(*state_.fedLocation) || isVirtual != state_.fedVirtual ||
            errorCard != state_.fedErrorCard) {
            state_.fedLocation = path;
            state_.fedVirtual = isVirtual;
            state_.fedErrorCard = errorCard;
            policy->paneLocationChanged(path, isVirtual, errorCard);
            updateTerminalHead();
        }
    }
    writeTerminalPaneNames();
}

std::optional<LocalFollowState> TerminalDrawerController::localFollowDisplay() const {
    const auto& policy = state_.local.policy;
    if (!policy) return std::nullopt;
    if (policy->hooksSilent()) return LocalFollowState::polled;
    if (policy->paneShowsVirtual()) return LocalFollowState::paneShowsList;
    if (policy->shellCwdUnknown()) return LocalFollowState::folderUnknown;
    return policy->followsNow() ? LocalFollowState::follows : LocalFollowState::waits;
}

void TerminalDrawerController::terminalOutput(std::span<const std::uint8_t> bytes) {
    TerminalTabState& tab = state_.local;
    const std::vector<IntegrationEvent> events = tab.parser.feed(bytes);
    if (events.empty()) return;
    feedTerminalCoupling();
    bool onlyLineChanges = true;
    for (const IntegrationEvent& event : events) {
        // The record may have been replaced while an earlier event was handled.
        TerminalTabState& current = state_.local;
        const std::shared_ptr<FollowPolicy> policy = current.policy;
        if (const auto* hello = event.as<IntegrationEvent::Hello>()) {
            if (terminal::TerminalLimits::isKnownProtocolVersion(hello->version)) {
                current.helloVersion = std::max(current.helloVersion.value_or(hello->version), hello->version);
                if (current.session && state_.commandLineProbe)
                    state_.hookedCommandLine = state_.commandLineProbe(current.session->hostView().processId());
            } else {
                current.helloVersion.reset();
            }
            if (state_.paneNamesCapable) {
                // A new hook session announces the capability again.
                revokePaneNameCapability();
                updateTerminalHead();
            }
        } else if (const auto* finished = event.as<IntegrationEvent::CommandFinished>()) {
            current.commandRunning = false;
            if (current.effect) current.effect->commandFinished(finished->exit, state_.effectNow());
        } else if (const auto* text = event.as<IntegrationEvent::CommandText>()) {
            // The hooks may name the command before they report its start; the run takes it then.
            commandTextBeforeStart_ = text->text;
            if (current.effect) current.effect->commandLine(text->text);
        } else if (event.is<IntegrationEvent::PromptMarked>()) {
            current.commandRunning = false;
            commandTextBeforeStart_.reset();
            commandEffectPrompt();
        } else if (event.is<IntegrationEvent::CommandStarted>()) {
            current.commandRunning = true;
            if (current.session) current.session->recordCommandStart(policy ? policy->shellCwd() : std::nullopt);
            commandEffectStarted();
        } else if (event.is<IntegrationEvent::PaneNamesCapable>()) {
            if (!state_.paneNamesCapable) {
                state_.paneNamesCapable = true;
                writeTerminalPaneNames();
                updateTerminalHead();
            }
        }
        const bool lineChange = event.is<IntegrationEvent::LineChanged>();
        if (!lineChange) {
            onlyLineChanges = false;
            state_.previewProbeMemo.reset();
        }
        if (policy) {
            // Input still on its way to the terminal was not there for the shell to see.
            const auto* prompt = event.as<IntegrationEvent::PromptMarked>();
            if (prompt && prompt->inputIdle && current.session && current.session->hostView().hasUnwrittenInput()) {
                policy->event(IntegrationEvent{IntegrationEvent::PromptMarked{false}});
            } else {
                policy->event(event);
            }
        }
        acknowledgeTerminalNavigations();
        if (event.is<IntegrationEvent::CommandStarted>()) {
            terminalStore(PaneSide::left).forgetPreviewDepartures();
            terminalStore(PaneSide::right).forgetPreviewDepartures();
        }
    }
    releaseTerminalEjectWaiters();
    // A command that runs is watched for a shell without hooks taking the terminal.
    syncTerminalProbe();
    if (onlyLineChanges && state_.local.shownLocalFollow == localFollowDisplay()) return;
    updateTerminalHead();
}

void TerminalDrawerController::terminalBytesTyped(std::span<const std::uint8_t> bytes) {
    if (const auto policy = state_.local.policy) policy->noteBytesSent(bytes);
    if (localFollowDisplay() != state_.local.shownLocalFollow) updateTerminalHead();
}

commands::TypingPreviewState TerminalDrawerController::typingPreviewState() const {
    const auto& policy = state_.local.policy;
    if (!policy || !state_.fedRoles) return commands::TypingPreviewState::none();
    commands::TypingPreviewState preview;
    const auto [active, other] = policy->previewOrigins();
    if (active) preview.previewSides.insert(state_.fedRoles->coupling);
    if (other) preview.previewSides.insert(state_.fedRoles->other);
    if (policy->sourcePreviewHome()) preview.sourcePreviewSide = state_.fedRoles->coupling;
    return preview;
}

bool TerminalDrawerController::hasRunningTerminalCommand() const {
    const auto& tab = state_.local;
    if (tab.commandRunning && tab.policy && tab.policy->integration() == terminal::IntegrationState::active)
        return true;
    return std::any_of(state_.parkedLocals.begin(), state_.parkedLocals.end(), [](const auto& entry) {
        return entry.second.commandRunning && entry.second.integrationActive;
    });
}

void TerminalDrawerController::teardownTerminalCoupling() {
    TerminalTabState& tab = state_.local;
    state_.probeTask.cancel();
    ++state_.probeRun;
    const std::shared_ptr<FollowPolicy> policy = tab.policy;
    if (policy) endTerminalPreviewWithJumpBack(*policy, state_.fedRoles.value_or(defaultRoles()), state_.fedTabs);
    revokePaneNameCapability();
    if (policy && policy->shellCwd() && policy->shellCwd()->isLocal()) tab.lastCwd = policy->shellCwd();
    tab.policy.reset();
    terminalStore(PaneSide::left).forgetPreviewDepartures();
    terminalStore(PaneSide::right).forgetPreviewDepartures();
    tab.serverOffer.reset();
    if (state_.drawer) state_.drawer->head().setOffer(std::nullopt);
    tab.wishDirectory.reset();
    tab.coupledSession = nullptr;
    tab.coupledPid.reset();
    tab.parser.reset();
    tab.commandRunning = false;
    tab.commandRun.reset();
    ++tab.effectGeneration;
    if (tab.effect) tab.effect->abandon();
    if (tab.commandResultText) {
        tab.commandResultText.reset();
        if (state_.drawer) state_.drawer->head().setResultText(std::nullopt);
    }
    if (tab.session) {
        tab.session->onBytes = nullptr;
        tab.session->onBytesToShell = nullptr;
    }
    releaseTerminalEjectWaiters();
}

// --- Local tabs ----------------------------------------------------------------------------------

std::vector<std::string> TerminalDrawerController::localTerminalTabFolders() const {
    // Saving before the drawer was ever shown keeps the tabs saved last time.
    if (!state_.drawer) return host_.workspace().pendingLocalTerminalTabs();
    std::vector<std::string> folders;
    for (std::size_t i = 1; i < state_.localOrder.size(); ++i) {
        const TerminalTabState* tab = tabRecord(state_.localOrder[i]);
        if (!tab) continue;
        std::optional<FSPath> folder;
        if (tab == &state_.local && tab->policy && tab->policy->shellCwd()) folder = tab->policy->shellCwd();
        if (!folder) folder = tab->lastCwd;
        if (!folder) folder = tab->headStartDirectory;
        if (folder && folder->isLocal()) folders.push_back(folder->posix());
    }
    return folders;
}

// --- Command effect ----------------------------------------------------------------------------

void TerminalDrawerController::commandEffectStarted() {
    TerminalTabState& tab = state_.local;
    if (tab.commandResultText) {
        tab.commandResultText.reset();
        if (state_.drawer) state_.drawer->head().setResultText(std::nullopt);
    }
    // The cycle removes both panes' tints and begins a run while the hooks report commands.
    if (tab.effect) {
        tab.effect->commandStarted(state_.effectNow());
        if (commandTextBeforeStart_) tab.effect->commandLine(*commandTextBeforeStart_);
    }
    commandTextBeforeStart_.reset();
}

void TerminalDrawerController::commandEffectPrompt() {
    TerminalTabState& tab = state_.local;
    if (!tab.effect) return;
    tab.effect->promptReturned();
    // A long command leaves its exit status and duration in the head.
    if (const auto& line = tab.effect->resultLine(); line && line != tab.commandResultText) {
        tab.commandResultText = line;
        if (state_.drawer) state_.drawer->head().setResultText(line);
    }
}

// --- Pane names for the shell ------------------------------------------------------------------

std::optional<std::string> TerminalDrawerController::fixedPaneName(PaneSide side) const {
    const commands::WorkspaceStore& workspace = host_.workspace();
    if (workspace.quickViewSide() == side || workspace.editorSide() == side) return std::nullopt;
    const commands::PaneState& pane = terminalStore(side).pane();
    if (pane.isVirtual() || pane.listing.isFailed() || pane.location.path.isArchive()) return std::nullopt;
    FSPath path = pane.location.path;
    // During a typing preview a name still means the folder where the preview began.
    if (state_.local.policy && state_.fedRoles) {
        const auto [active, other] = state_.local.policy->previewOrigins();
        if (side == state_.fedRoles->coupling && active) path = *active;
        if (side == state_.fedRoles->other && other) path = *other;
    }
    if (!path.isLocal()) return std::nullopt;
    // "/a/b" for an absolute path, "a/b" otherwise.
    return path.posix();
}

terminal::PaneNames TerminalDrawerController::fixedPaneNames() const {
    if (!state_.paneNamesCapable) return terminal::PaneNames::none();
    terminal::PaneNames names;
    const PaneSide other = commands::otherSide(terminalCouplingSide());
    auto inArchive = [&](PaneSide side) { return terminalStore(side).pane().location.path.isArchive(); };
    if (inArchive(other)) names.inArchive.insert(U'o');
    if (inArchive(PaneSide::left)) names.inArchive.insert(U'l');
    if (inArchive(PaneSide::right)) names.inArchive.insert(U'r');
    names.other = fixedPaneName(other);
    names.left = fixedPaneName(PaneSide::left);
    names.right = fixedPaneName(PaneSide::right);
    return names;
}

void TerminalDrawerController::writeTerminalPaneNames() {
    const auto& tab = state_.local;
    if (!tab.policy || !state_.paneNamesCapable || !tab.wishDirectory) return;
    const std::filesystem::path& directory = *tab.wishDirectory;
    terminal::PaneNames names = fixedPaneNames();
    if (state_.paneNamesWritten && state_.paneNamesWritten->directory == directory &&
        state_.paneNamesWritten->names == names)
        return;
    if (auto written = state_.paneNamesWriter(names, directory); !written) {
        terminalLog().error("Pane-Orte nicht geschrieben: {}", platform::Private(written.error().describe()));
        removePaneNamesAfterFailedWrite(directory);
        return;
    }
    state_.paneNamesWritten = TerminalDrawerState::WrittenPaneNames{directory, std::move(names)};
}

void TerminalDrawerController::revokePaneNameCapability() {
    state_.paneNamesCapable = false;
    const auto& tab = state_.local;
    if (!tab.wishDirectory) return;
    const std::filesystem::path directory = *tab.wishDirectory;
    if (state_.paneNamesWritten && state_.paneNamesWritten->directory == directory &&
        state_.paneNamesWritten->names == terminal::PaneNames::none())
        return;
    if (auto written = state_.paneNamesWriter(terminal::PaneNames::none(), directory); !written) {
        terminalLog().error("Pane-Orte nicht geleert: {}", platform::Private(written.error().describe()));
        removePaneNamesAfterFailedWrite(directory);
        return;
    }
    state_.paneNamesWritten = TerminalDrawerState::WrittenPaneNames{directory, terminal::PaneNames::none()};
}

void TerminalDrawerController::removePaneNamesAfterFailedWrite(const std::filesystem::path& directory) {
    if (!terminal::PaneNamesFile::clear(directory))
        terminalLog().error("Pane-Orte: die alte Datei liess sich nicht entfernen");
    state_.paneNamesWritten.reset();
}

}  // namespace zorvik::paneui
