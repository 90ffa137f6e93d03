#pragma once
// The follow state machine of one local terminal tab.
//
// It couples the tab's shell with the window's two panes: when the shell changes its working
// folder the active pane follows; when the user moves the active pane the shell is sent there
// with a `cd`; while the user types a command line the panes preview the folders the line names,
// and jump back when the line is abandoned. Without hooks the shell's folder is polled and the
// pane still follows the shell.
//
// Pure logic on the main thread: it is fed events, pane reports and typed bytes and answers with
// FollowAction values through its emit callback, called synchronously. The callback may call back
// into the policy before it returns (a navigation makes the pane report at once); the policy
// records what it expects before each emit and tests its conditions anew after it. Held by a
// std::shared_ptr; its timers hold it weakly, note the generation they were armed under and do
// nothing when either changed.

#include "Terminal/CommandLine/CommandLineParser.h"
#include "Terminal/Follow/FollowAction.h"
#include "Terminal/Follow/FollowState.h"
#include "Terminal/Follow/TypedKeyCount.h"
#include "Terminal/Messages/IntegrationEvent.h"

#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {
class Clock;
class MainQueue;
}  // namespace zorvik::filekitcore

namespace zorvik::terminal {

class FollowPolicy : public std::enable_shared_from_this<FollowPolicy> {
public:
    using FSPath = filekitcore::FSPath;
    using Emit = std::function<void(const FollowAction&)>;
    // Each takes the typed line and the folder it is read in.
    using TargetResolver = std::function<std::optional<FSPath>(std::string_view, const FSPath&)>;
    using PreviewResolver =
        std::function<std::optional<CommandLineParser::PreviewTarget>(std::string_view, const FSPath&)>;
    using PreviewSourceResolver =
        std::function<std::optional<CommandLineParser::PreviewSource>(std::string_view, const FSPath&)>;
    using ShellDirectoryReporter = std::function<void(const FSPath&)>;

    // The hello deadline and the follow debounce sleep on `clock` and continue on `main`. `home`
    // is the user's home folder, for the `ssh` command lines. Nothing is emitted, no timer runs.
    static std::shared_ptr<FollowPolicy> make(filekitcore::Clock& clock, filekitcore::MainQueue& main,
                                              std::string home, Emit emit);
    ~FollowPolicy();
    FollowPolicy(const FollowPolicy&) = delete;
    FollowPolicy& operator=(const FollowPolicy&) = delete;

    // ---- Wiring ----
    void setTargetResolver(TargetResolver resolver) { targetResolver_ = std::move(resolver); }
    void setPreviewResolver(PreviewResolver resolver) { previewResolver_ = std::move(resolver); }
    void setPreviewSourceResolver(PreviewSourceResolver resolver) { previewSourceResolver_ = std::move(resolver); }
    void setShellDirectoryReporter(ShellDirectoryReporter reporter) { shellDirectoryReporter_ = std::move(reporter); }
    void liveFollowChanged(bool enabled) { liveFollowEnabled_ = enabled; }
    void drawerVisibilityChanged(bool visible) { drawerVisible_ = visible; }

    // ---- Session ----
    // Begins a session with the shell's start folder.
    void start(std::optional<FSPath> folder);
    // The same after the shell was restarted in the tab; timers armed before do nothing.
    void shellRestarted(std::optional<FSPath> folder);

    // ---- Shell, panes, keys ----
    void event(const IntegrationEvent& event);
    // The active pane now shows `path`; `isVirtual` for a virtual location such as a results list.
    void paneLocationChanged(const FSPath& path, bool isVirtual, bool showsErrorCard);
    void otherPaneLocationChanged(const FSPath& path);
    void otherPaneAcceptsTarget(bool accepts);
    void noteBytesSent(std::span<const std::uint8_t> bytes);
    void noteBytesSent(std::string_view bytes);
    void noteBytesSent(std::int64_t count, bool interrupt);
    void adoptTypedKeyCount(TypedKeyCount count);
    // Sends the shell out of a folder at once (a volume is about to be ejected); true when the
    // `sendCd` was emitted. Refused unless the shell sits at its prompt with a line the hooks
    // reported empty and no keys are pending.
    bool moveShellOut(const FSPath& folder);
    // The shell's folder as the fallback poll found it.
    void probeReported(const FSPath& path);
    // A shell without hooks holds the terminal while the hooks say a command runs (the shell
    // replaced itself, or started another one): its folder is polled until the hooks speak again.
    void shellWithoutHooksHoldsTheTerminal();
    // Ends a typing preview without emitting anything; the caller moves the panes back to the
    // returned origins (active, other).
    std::pair<std::optional<FSPath>, std::optional<FSPath>> endPreviewReturningOrigins();

    // ---- Readings ----
    PromptState prompt() const { return prompt_; }
    TypedLineState typedLine() const { return typedLine_; }
    IntegrationState integration() const { return integration_; }
    const std::optional<FSPath>& shellCwd() const { return shellCwd_; }
    // The hooks reported a folder that could not be read: where the shell stands is unknown.
    bool shellCwdUnknown() const { return shellCwdUnknown_; }
    // The folder in which the shell will read what is typed now, when that is certain: hooks
    // that report its folder, the shell at its prompt and no line typed ahead of it.
    std::optional<FSPath> certainShellCwd() const;
    // The hooks went silent under a shell without them (see shellWithoutHooksHoldsTheTerminal).
    bool hooksSilent() const { return hooksSilent_; }
    // The pane shows a virtual location (a comparison, a results list): it does not follow.
    bool paneShowsVirtual() const { return paneShowsResultsList_; }
    std::int64_t generation() const { return generation_; }
    bool paneIsRemote() const { return paneIsRemote_; }
    bool isEmittingPreviewNavigation() const { return isEmittingPreviewNavigation_; }
    std::optional<std::int64_t> integrationVersion() const { return integrationVersion_; }
    const std::optional<FSPath>& pendingWish() const { return pendingWish_; }
    const std::optional<FSPath>& pendingMove() const { return pendingMove_; }
    std::optional<PreviewEndReason> lastPreviewEndActive() const { return lastPreviewEndActive_; }
    std::optional<PreviewEndReason> lastPreviewEndOther() const { return lastPreviewEndOther_; }
    TypedKeyCount typedKeyCount() const { return keyCount_; }
    // The hooks are active, the shell at its prompt, the line not known to hold text, no keys pending.
    bool followsNow() const;
    // The hooks report the typed line with every change (protocol 3 and later).
    bool reportsTheLine() const { return integrationVersion_ && *integrationVersion_ >= 3; }
    // Where the panes stood before a typing preview moved them (active, other).
    std::pair<std::optional<FSPath>, std::optional<FSPath>> previewOrigins() const {
        return {previewOriginActive_, previewOriginOther_};
    }
    // Where the active pane returns when the command of a source preview starts.
    std::optional<FSPath> sourcePreviewHome() const;
    // The shell's folder should be polled: no hooks, and the drawer is visible.
    bool wantsProbe() const { return integration_ == IntegrationState::fallback && drawerVisible_; }
    // Whether a shell without hooks holds the terminal should be looked at: the hooks say a
    // command runs, and the drawer is visible.
    bool wantsHookCheck() const {
        return integration_ == IntegrationState::active && prompt_ == PromptState::running && drawerVisible_;
    }

private:
    enum class PreviewSides { active, other, both };
    enum class LocationReport { own, user };

    FollowPolicy(filekitcore::Clock& clock, filekitcore::MainQueue& main, std::string home, Emit emit);

    void beginSession(std::optional<FSPath> folder);
    void armHelloDeadline();
    void helloDeadlineExpired();
    void handleHello(int version);
    void handleCwd(const FSPath& path, const std::optional<std::string>& host);
    void handleUnknownCwd();
    void hooksSpokeAgain();
    void handleCommandText(const std::string& text);
    void handleLineChanged(const std::string& text);
    void handlePromptBegan(bool inputIdle);
    void handleCommandBegan();
    void withdrawServerOffer();
    void navigateActiveIfNeeded(const FSPath& path);
    void lineChangedByKeys();
    void sendCd(const FSPath& folder, bool moveOut);

    // The shell follows the pane.
    LocationReport classifyPaneReport(const FSPath& path);
    void armFollowDebounce(const FSPath& path);
    void disarmFollow();
    void followDebounceFired(const FSPath& path);
    void replayPendingMove();
    void sendHeldWishIfTheLineIsEmpty();
    void takeBackRefusedCd();

    // Typing previews.
    std::optional<FSPath> currentActive() const;
    std::optional<FSPath> currentOther() const;
    void showSourcePreview(const std::optional<CommandLineParser::PreviewSource>& source);
    void lendActive(const FSPath& folder, const FSPath& origin, std::optional<FollowAction> action);
    bool previewNavigateActive(const FSPath& folder, std::optional<FollowAction> action);
    bool previewNavigateOther(const FSPath& folder);
    void endPreview(PreviewSides sides, PreviewEndReason reason);
    void jumpBackFromPreview(PreviewSides sides);
    void emitPreviewNavigation(const FollowAction& action);

    bool keysPending() const { return keyCount_.hasKeys(); }

    filekitcore::Clock& clock_;
    filekitcore::MainQueue& main_;
    std::string home_;
    Emit emit_;
    TargetResolver targetResolver_;
    PreviewResolver previewResolver_;
    PreviewSourceResolver previewSourceResolver_;
    ShellDirectoryReporter shellDirectoryReporter_;

    PromptState prompt_ = PromptState::unknown;
    TypedLineState typedLine_ = TypedLineState::unknown;
    TypedKeyCount keyCount_;
    IntegrationState integration_ = IntegrationState::pending;
    std::optional<FSPath> shellCwd_;
    bool shellCwdUnknown_ = false;
    bool hooksSilent_ = false;
    // The shell moved while the pane showed a virtual location: the pane follows it afterwards.
    bool shellMovedWhilePaneVirtual_ = false;
    std::int64_t generation_ = 0;
    std::optional<std::int64_t> integrationVersion_;
    std::optional<FSPath> paneLocation_;
    bool paneIsRemote_ = false;
    bool serverOfferOutstanding_ = false;
    bool paneShowsResultsList_ = false;
    bool paneShowsErrorCard_ = false;
    std::optional<FSPath> otherPaneLocation_;
    bool otherAccepts_ = false;
    bool drawerVisible_ = false;
    std::optional<FSPath> pendingWish_;
    std::optional<FSPath> pendingMove_;
    std::optional<FSPath> lastSentToShell_;
    bool lastSentIsMoveOut_ = false;
    std::optional<FSPath> lastSentToPane_;
    std::optional<FSPath> lastSentToOther_;
    bool liveFollowEnabled_ = true;
    std::optional<FSPath> previewOriginActive_;
    std::optional<FSPath> previewOriginOther_;
    std::optional<PreviewEndReason> lastPreviewEndActive_;
    std::optional<PreviewEndReason> lastPreviewEndOther_;
    std::optional<FSPath> previewTargetActive_;
    bool previewActiveIsSource_ = false;
    std::optional<FSPath> previewTargetOther_;
    std::vector<FSPath> pendingEchoesActive_;
    std::vector<FSPath> pendingEchoesOther_;
    bool sawCommandBeganSincePrompt_ = false;
    std::optional<FSPath> armedFollow_;
    filekitcore::MainQueueDelay::Handle helloTask_;
    filekitcore::MainQueueDelay::Handle debounceTask_;
    bool isEmittingPreviewNavigation_ = false;
};

}  // namespace zorvik::terminal
