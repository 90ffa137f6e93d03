// The shell follows the pane: classifying the pane's reports, the follow debounce, the held
// wish, the move made before the handshake, and moving the shell out of a folder.

#include "Terminal/Follow/FollowPolicy.h"

#include "Terminal/Launch/TerminalLimits.h"

#include <algorithm>
#include <utility>

namespace zorvik::terminal {

using filekitcore::MainQueueDelay;

void FollowPolicy::paneLocationChanged(const FSPath& reported, bool isVirtual, bool showsErrorCard) {
    const FSPath path = reported;
    paneLocation_ = path;
    paneShowsResultsList_ = isVirtual;
    paneShowsErrorCard_ = showsErrorCard;
    paneIsRemote_ = !path.isLocal();
    LocationReport report = LocationReport::user;
    if (!isVirtual) report = classifyPaneReport(path);
    const bool shellMovedMeanwhile = !isVirtual && std::exchange(shellMovedWhilePaneVirtual_, false);
    if (showsErrorCard || paneIsRemote_) {
        pendingWish_.reset();
        disarmFollow();
        return;
    }
    if (isVirtual) {
        disarmFollow();  // the wish stays
        return;
    }
    // Back from a virtual location after the shell moved: the pane goes where the shell went
    // rather than sending the shell back.
    if (shellMovedMeanwhile && shellCwd_ && !shellCwdUnknown_ && path != *shellCwd_) {
        pendingWish_.reset();
        navigateActiveIfNeeded(*shellCwd_);
        return;
    }
    if (report == LocationReport::own) return;
    switch (integration_) {
    case IntegrationState::active:
        // Back in the shell's folder: a running debounce stays armed and finds the pane elsewhere.
        if (path == shellCwd_) pendingWish_.reset();
        else armFollowDebounce(path);
        break;
    case IntegrationState::pending:
        if (path == shellCwd_) pendingMove_.reset();
        else pendingMove_ = path;
        break;
    case IntegrationState::fallback:
        pendingMove_.reset();  // the shell is never sent anywhere without hooks
        break;
    }
}

FollowPolicy::LocationReport FollowPolicy::classifyPaneReport(const FSPath& path) {
    const auto echo = std::find(pendingEchoesActive_.begin(), pendingEchoesActive_.end(), path);
    if (echo != pendingEchoesActive_.end()) {
        pendingEchoesActive_.erase(pendingEchoesActive_.begin(), echo + 1);
        lastSentToPane_.reset();
        return LocationReport::own;
    }
    if (path == lastSentToPane_) {
        lastSentToPane_.reset();
        return LocationReport::own;
    }
    if (path == previewTargetActive_) return LocationReport::own;
    endPreview(PreviewSides::active, PreviewEndReason::userTookOver);
    return LocationReport::user;
}

void FollowPolicy::otherPaneLocationChanged(const FSPath& reported) {
    const FSPath path = reported;
    otherPaneLocation_ = path;
    const auto echo = std::find(pendingEchoesOther_.begin(), pendingEchoesOther_.end(), path);
    if (echo != pendingEchoesOther_.end()) {
        pendingEchoesOther_.erase(pendingEchoesOther_.begin(), echo + 1);
    } else if (path != previewTargetOther_) {
        endPreview(PreviewSides::other, PreviewEndReason::userTookOver);
    }
    // A copy line naming the folder the other pane already shows moves nothing.
    lastSentToOther_ = path;
}

void FollowPolicy::otherPaneAcceptsTarget(bool accepts) {
    otherAccepts_ = accepts;
    if (!accepts) lastSentToOther_.reset();
}

void FollowPolicy::disarmFollow() {
    debounceTask_.cancel();
    armedFollow_.reset();
}

void FollowPolicy::armFollowDebounce(const FSPath& path) {
    debounceTask_.cancel();
    armedFollow_ = path;
    const std::int64_t noted = generation_;
    std::weak_ptr<FollowPolicy> weak = weak_from_this();
    debounceTask_ = MainQueueDelay::schedule(clock_, TerminalLimits::followDebounce, main_, [weak, noted, path] {
        const auto self = weak.lock();
        if (!self || self->generation_ != noted) return;
        self->debounceTask_ = {};
        self->followDebounceFired(path);
    });
}

void FollowPolicy::followDebounceFired(const FSPath& path) {
    armedFollow_.reset();
    if (integration_ != IntegrationState::active) return;
    if (paneShowsResultsList_ || paneShowsErrorCard_ || paneIsRemote_) return;
    // The pane is still there, or has moved on only because a typing preview moved it.
    if (!(path == paneLocation_ || paneLocation_ == previewTargetActive_)) return;
    // The shell's folder is unknown: the coupling waits for its next report.
    if (shellCwdUnknown_) return;
    if (prompt_ == PromptState::atPrompt && typedLine_ != TypedLineState::nonEmpty && !keysPending()) {
        if (path == shellCwd_) return;
        pendingWish_.reset();
        sendCd(path, false);
        return;
    }
    // The shell is busy or its line is not empty.
    pendingWish_ = path;
}

void FollowPolicy::replayPendingMove() {
    if (!pendingMove_) return;
    const FSPath move = *std::exchange(pendingMove_, std::nullopt);
    if (integration_ == IntegrationState::active && move == paneLocation_ && move != shellCwd_ &&
        !paneShowsResultsList_ && !paneShowsErrorCard_ && !paneIsRemote_) {
        armFollowDebounce(move);
    }
}

void FollowPolicy::sendHeldWishIfTheLineIsEmpty() {
    if (shellCwdUnknown_) return;
    if (typedLine_ != TypedLineState::empty || keysPending() || prompt_ != PromptState::atPrompt || !pendingWish_) return;
    const FSPath wish = *pendingWish_;
    if (wish == shellCwd_) {
        pendingWish_.reset();
    } else if (integration_ == IntegrationState::active) {
        pendingWish_.reset();
        sendCd(wish, false);
    }
}

void FollowPolicy::takeBackRefusedCd() {
    if (!lastSentToShell_) return;
    const FSPath taken = *std::exchange(lastSentToShell_, std::nullopt);
    const bool moveOut = std::exchange(lastSentIsMoveOut_, false);
    if (moveOut) return;  // a move-out is never retried
    // The cd met a non-empty line; it goes again once the line is empty. A newer wish wins.
    if (!pendingWish_) pendingWish_ = taken;
}

bool FollowPolicy::moveShellOut(const FSPath& folder) {
    if (integration_ != IntegrationState::active || prompt_ != PromptState::atPrompt ||
        typedLine_ != TypedLineState::empty || keysPending()) {
        return false;
    }
    disarmFollow();
    pendingWish_.reset();
    sendCd(folder, true);
    return true;
}

}  // namespace zorvik::terminal
