#include "Terminal/Follow/FollowPolicy.h"

#include "Terminal/Launch/LocalHost.h"
#include "Terminal/Launch/TerminalLimits.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"

#include <algorithm>

namespace zorvik::terminal {

using filekitcore::MainQueueDelay;

std::shared_ptr<FollowPolicy> FollowPolicy::make(filekitcore::Clock& clock, filekitcore::MainQueue& main,
                                                 std::string home, Emit emit) {
    return std::shared_ptr<FollowPolicy>(new FollowPolicy(clock, main, std::move(home), std::move(emit)));
}

FollowPolicy::FollowPolicy(filekitcore::Clock& clock, filekitcore::MainQueue& main, std::string home, Emit emit)
    : clock_(clock), main_(main), home_(std::move(home)), emit_(std::move(emit)) {}

// The handles cancel the timers that still sleep.
FollowPolicy::~FollowPolicy() = default;

// MARK: Session

void FollowPolicy::start(std::optional<FSPath> folder) { beginSession(std::move(folder)); }

void FollowPolicy::shellRestarted(std::optional<FSPath> folder) {
    ++generation_;
    beginSession(std::move(folder));
}

void FollowPolicy::beginSession(std::optional<FSPath> folder) {
    disarmFollow();
    withdrawServerOffer();
    prompt_ = PromptState::unknown;
    integration_ = IntegrationState::pending;
    shellCwd_ = std::move(folder);
    shellCwdUnknown_ = false;
    hooksSilent_ = false;
    shellMovedWhilePaneVirtual_ = false;
    typedLine_ = TypedLineState::unknown;
    keyCount_ = TypedKeyCount();
    pendingWish_.reset();
    pendingMove_.reset();
    lastSentToShell_.reset();
    lastSentToPane_.reset();
    lastSentToOther_.reset();
    lastSentIsMoveOut_ = false;
    integrationVersion_.reset();
    sawCommandBeganSincePrompt_ = false;
    pendingEchoesActive_.clear();
    pendingEchoesOther_.clear();
    armHelloDeadline();
    emit_(FollowAction::setStatus(IntegrationState::pending));
}

void FollowPolicy::armHelloDeadline() {
    const std::int64_t noted = generation_;
    std::weak_ptr<FollowPolicy> weak = weak_from_this();
    helloTask_ = MainQueueDelay::schedule(clock_, TerminalLimits::helloTimeout, main_, [weak, noted] {
        const auto self = weak.lock();
        if (!self || self->generation_ != noted) return;
        self->helloTask_ = {};
        self->helloDeadlineExpired();
    });
}

void FollowPolicy::helloDeadlineExpired() {
    if (integration_ != IntegrationState::pending) return;
    integration_ = IntegrationState::fallback;
    pendingMove_.reset();
    emit_(FollowAction::setStatus(IntegrationState::fallback));
}

void FollowPolicy::withdrawServerOffer() {
    if (!serverOfferOutstanding_) return;
    serverOfferOutstanding_ = false;
    emit_(FollowAction::offerServer(std::nullopt));
}

// MARK: Events

void FollowPolicy::event(const IntegrationEvent& event) {
    if (hooksSilent_ && (event.is<IntegrationEvent::PromptMarked>() || event.is<IntegrationEvent::CwdMarked>() ||
                         event.is<IntegrationEvent::CwdUnreadable>() || event.is<IntegrationEvent::CommandStarted>() ||
                         event.is<IntegrationEvent::CommandFinished>()))
        hooksSpokeAgain();
    if (const auto* hello = event.as<IntegrationEvent::Hello>()) {
        handleHello(hello->version);
    } else if (const auto* cwd = event.as<IntegrationEvent::Cwd>()) {
        // Once the hooks are active only the marked report counts.
        const std::optional<std::string_view> host =
            cwd->host ? std::optional<std::string_view>(*cwd->host) : std::nullopt;
        if (LocalHost::matches(host) && integration_ != IntegrationState::active) handleCwd(cwd->folder, cwd->host);
    } else if (const auto* marked = event.as<IntegrationEvent::CwdMarked>()) {
        handleCwd(marked->folder, std::nullopt);
    } else if (const auto* bytes = event.as<IntegrationEvent::CwdUnreadable>()) {
        // A folder whose name is no UTF-8 is still this machine's folder, byte for byte.
        if (bytes->folder.isLocal() && bytes->folder.isAbsolute()) handleCwd(bytes->folder, std::nullopt);
        else handleUnknownCwd();
    } else if (event.is<IntegrationEvent::CommandFinished>()) {
        prompt_ = PromptState::unknown;
        withdrawServerOffer();
    } else if (const auto* command = event.as<IntegrationEvent::CommandText>()) {
        handleCommandText(command->text);
    } else if (const auto* line = event.as<IntegrationEvent::LineChanged>()) {
        const std::string text = line->text;
        typedLine_ = text.empty() ? TypedLineState::empty : TypedLineState::nonEmpty;
        if (!text.empty()) takeBackRefusedCd();
        // The shell's editor read what was typed since the prompt and holds nothing of it.
        if (text.empty() && prompt_ == PromptState::atPrompt) keyCount_.lineProvenEmpty();
        handleLineChanged(text);
        sendHeldWishIfTheLineIsEmpty();
    } else if (const auto* prompt = event.as<IntegrationEvent::PromptMarked>()) {
        handlePromptBegan(prompt->inputIdle);
    } else if (event.is<IntegrationEvent::CommandStarted>()) {
        handleCommandBegan();
    }
    // The reports of shells on servers belong to the remote follow gate.
}

void FollowPolicy::handleHello(int version) {
    helloTask_.cancel();
    const bool known = TerminalLimits::isKnownProtocolVersion(version);
    IntegrationState next = IntegrationState::fallback;
    if (known) {
        integrationVersion_ = std::max<std::int64_t>(integrationVersion_.value_or(version), version);
        next = IntegrationState::active;
    } else {
        integrationVersion_.reset();
    }
    hooksSilent_ = false;
    if (next == integration_) return;
    if (!known) {
        pendingWish_.reset();
        pendingMove_.reset();
    }
    integration_ = next;
    emit_(FollowAction::setStatus(next));
    replayPendingMove();
}

void FollowPolicy::handlePromptBegan(bool inputIdle) {
    prompt_ = PromptState::atPrompt;
    keyCount_.promptMarked(inputIdle);
    if (keysPending()) typedLine_ = TypedLineState::nonEmpty;
    else typedLine_ = reportsTheLine() ? TypedLineState::empty : TypedLineState::unknown;
    pendingEchoesActive_.clear();
    pendingEchoesOther_.clear();
    lastSentToPane_.reset();
    // A prompt without a command since the last one: the line was abandoned.
    if (!sawCommandBeganSincePrompt_) jumpBackFromPreview(PreviewSides::both);
    // Clears a target left without an origin, such as the one a jump back leaves behind.
    if (!previewOriginActive_) endPreview(PreviewSides::active, PreviewEndReason::jumpedBack);
    if (!previewOriginOther_) endPreview(PreviewSides::other, PreviewEndReason::jumpedBack);
    sawCommandBeganSincePrompt_ = false;
    if (!pendingWish_) return;
    const FSPath wish = *pendingWish_;
    if (wish == shellCwd_) {
        pendingWish_.reset();
    } else if (typedLine_ != TypedLineState::nonEmpty && !keysPending() && integration_ == IntegrationState::active) {
        pendingWish_.reset();
        sendCd(wish, false);
    }
}

void FollowPolicy::handleCommandBegan() {
    prompt_ = PromptState::running;
    typedLine_ = TypedLineState::unknown;
    keyCount_.commandStarted();
    sawCommandBeganSincePrompt_ = true;
    const std::optional<FSPath> home = sourcePreviewHome();
    endPreview(PreviewSides::both, PreviewEndReason::committed);
    pendingEchoesActive_.clear();
    pendingEchoesOther_.clear();
    lastSentToPane_.reset();
    if (home) previewNavigateActive(*home, std::nullopt);
}

void FollowPolicy::handleCommandText(const std::string& text) {
    if (integration_ != IntegrationState::active) return;
    if (auto target = CommandLineParser::sshTarget(text, home_)) {
        serverOfferOutstanding_ = true;
        emit_(FollowAction::offerServer(std::move(target)));
    }
    // Tested anew: the caller may have called back while handling the offer.
    if (integration_ != IntegrationState::active || !otherAccepts_ || !targetResolver_) return;
    const std::optional<FSPath> base = shellCwd_ ? shellCwd_ : paneLocation_;
    if (!base) return;
    const TargetResolver resolver = targetResolver_;
    const std::optional<FSPath> folder = resolver(text, *base);
    if (!folder || *folder == lastSentToOther_) return;
    lastSentToOther_ = folder;
    emit_(FollowAction::navigateOther(*folder));
}

void FollowPolicy::handleUnknownCwd() {
    shellCwd_.reset();
    shellCwdUnknown_ = true;
    lastSentToShell_.reset();
    pendingWish_.reset();
    pendingMove_.reset();
    disarmFollow();
}

void FollowPolicy::hooksSpokeAgain() {
    hooksSilent_ = false;
    if (integration_ != IntegrationState::fallback) return;
    integration_ = IntegrationState::active;
    emit_(FollowAction::setStatus(IntegrationState::active));
}

void FollowPolicy::shellWithoutHooksHoldsTheTerminal() {
    if (!wantsHookCheck()) return;
    hooksSilent_ = true;
    integration_ = IntegrationState::fallback;
    prompt_ = PromptState::unknown;
    pendingWish_.reset();
    pendingMove_.reset();
    disarmFollow();
    emit_(FollowAction::setStatus(IntegrationState::fallback));
}

std::optional<filekitcore::FSPath> FollowPolicy::certainShellCwd() const {
    if (integration_ != IntegrationState::active || shellCwdUnknown_ || prompt_ != PromptState::atPrompt) {
        return std::nullopt;
    }
    // A line typed ahead may change the folder before the shell reads what comes after it.
    if (keyCount_.blind > 0 || keyCount_.altBytes > 0 ||
        std::any_of(keyCount_.lines.begin(), keyCount_.lines.end(), [](const auto& line) { return line.startsCommand; }))
        return std::nullopt;
    return shellCwd_;
}

void FollowPolicy::handleCwd(const FSPath& reported, const std::optional<std::string>& host) {
    const FSPath path = reported;
    shellCwdUnknown_ = false;
    if (path == lastSentToShell_) {
        // The shell arrived where it was sent.
        shellCwd_ = path;
        lastSentToShell_.reset();
        pendingWish_.reset();
        return;
    }
    lastSentToShell_.reset();
    if (path == shellCwd_) return;
    shellCwd_ = path;
    pendingWish_.reset();
    pendingMove_.reset();
    const std::optional<std::string_view> hostView = host ? std::optional<std::string_view>(*host) : std::nullopt;
    if (integration_ == IntegrationState::active && path.isLocal() && LocalHost::matches(hostView) &&
        shellDirectoryReporter_) {
        const ShellDirectoryReporter reporter = shellDirectoryReporter_;
        reporter(path);
    }
    navigateActiveIfNeeded(path);
}

void FollowPolicy::navigateActiveIfNeeded(const FSPath& path) {
    // An error card does not stop the move.
    if (paneShowsResultsList_) {
        shellMovedWhilePaneVirtual_ = true;
        return;
    }
    if (paneIsRemote_ || path == paneLocation_) return;
    lastSentToPane_ = path;
    emit_(FollowAction::navigateActive(path));
}

void FollowPolicy::sendCd(const FSPath& folder, bool moveOut) {
    lastSentToShell_ = folder;
    lastSentIsMoveOut_ = moveOut;
    emit_(FollowAction::sendCd(folder));
}

// MARK: Typed keys

void FollowPolicy::noteBytesSent(std::span<const std::uint8_t> bytes) {
    keyCount_.noteSent(bytes);
    lineChangedByKeys();
}

void FollowPolicy::noteBytesSent(std::string_view bytes) {
    keyCount_.noteSent(bytes);
    lineChangedByKeys();
}

void FollowPolicy::noteBytesSent(std::int64_t count, bool interrupt) {
    if (count > 0) keyCount_.noteSent(count, interrupt);
    lineChangedByKeys();
}

void FollowPolicy::adoptTypedKeyCount(TypedKeyCount count) {
    keyCount_ = std::move(count);
    lineChangedByKeys();
}

void FollowPolicy::lineChangedByKeys() {
    // Hooks that report the line say themselves what it holds; keys never make it empty.
    if (reportsTheLine()) return;
    if (prompt_ == PromptState::atPrompt && keysPending()) typedLine_ = TypedLineState::nonEmpty;
}

bool FollowPolicy::followsNow() const {
    return integration_ == IntegrationState::active && !shellCwdUnknown_ && prompt_ == PromptState::atPrompt &&
           typedLine_ != TypedLineState::nonEmpty && !keysPending();
}

// MARK: Fallback poll

void FollowPolicy::probeReported(const FSPath& path) {
    if (integration_ != IntegrationState::fallback) return;
    if (path == shellCwd_) return;
    shellCwd_ = path;
    pendingWish_.reset();
    navigateActiveIfNeeded(path);
}

}  // namespace zorvik::terminal
