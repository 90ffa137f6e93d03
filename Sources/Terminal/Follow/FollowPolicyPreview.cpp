// Typing previews: while the user types a line at the prompt the panes show where it leads, and
// jump back when the line is abandoned.

#include "Terminal/Follow/FollowPolicy.h"

namespace zorvik::terminal {

std::optional<filekitcore::FSPath> FollowPolicy::currentActive() const {
    if (!pendingEchoesActive_.empty()) return pendingEchoesActive_.back();
    return paneLocation_;
}

std::optional<filekitcore::FSPath> FollowPolicy::currentOther() const {
    if (!pendingEchoesOther_.empty()) return pendingEchoesOther_.back();
    return otherPaneLocation_;
}

std::optional<filekitcore::FSPath> FollowPolicy::sourcePreviewHome() const {
    if (previewActiveIsSource_ && !paneShowsResultsList_) return previewOriginActive_;
    return std::nullopt;
}

void FollowPolicy::handleLineChanged(const std::string& text) {
    if (!liveFollowEnabled_ || integration_ != IntegrationState::active || !reportsTheLine() ||
        prompt_ == PromptState::running || !previewResolver_) {
        return;
    }
    const std::optional<FSPath> base = shellCwd_ ? shellCwd_ : paneLocation_;
    if (!base) return;
    const PreviewResolver previewResolver = previewResolver_;
    const auto target = previewResolver(text, *base);
    const bool targetAbsentOrOther =
        !target || std::holds_alternative<CommandLineParser::PreviewTarget::OtherPane>(target->value);
    std::optional<CommandLineParser::PreviewSource> source;
    // A line that changes the active pane's folder has no source.
    if (previewSourceResolver_ && targetAbsentOrOther) {
        const PreviewSourceResolver sourceResolver = previewSourceResolver_;
        source = sourceResolver(text, *base);
    }
    if (!target && !source) {
        jumpBackFromPreview(PreviewSides::both);
        return;
    }
    if (!target) jumpBackFromPreview(PreviewSides::other);
    if (previewSourceResolver_ && targetAbsentOrOther) showSourcePreview(source);
    if (!target) return;
    if (const auto* other = std::get_if<CommandLineParser::PreviewTarget::OtherPane>(&target->value)) {
        if (!otherAccepts_) return;
        const std::optional<FSPath> current = currentOther();
        if (!current) return;
        const FSPath origin = previewOriginOther_ ? *previewOriginOther_ : *current;
        if (previewNavigateOther(other->folder)) {
            previewOriginOther_ = origin;
            previewTargetOther_ = other->folder;
            lastPreviewEndOther_.reset();
        }
        return;
    }
    const auto& active = std::get<CommandLineParser::PreviewTarget::ActivePane>(target->value);
    if (paneShowsResultsList_ || paneShowsErrorCard_) return;
    const std::optional<FSPath> current = currentActive();
    if (!current) return;
    const FSPath origin = previewOriginActive_ ? *previewOriginActive_ : *current;
    lendActive(active.folder, origin, std::nullopt);
}

void FollowPolicy::showSourcePreview(const std::optional<CommandLineParser::PreviewSource>& source) {
    if (!source) {
        if (previewActiveIsSource_) jumpBackFromPreview(PreviewSides::active);
        return;
    }
    if (paneShowsResultsList_ || paneShowsErrorCard_) return;
    const std::optional<FSPath> current = currentActive();
    if (!current) return;
    const FSPath origin = previewOriginActive_ ? *previewOriginActive_ : *current;
    lendActive(source->folder, origin, FollowAction::previewSource(source->folder, source->cursorOn));
}

void FollowPolicy::lendActive(const FSPath& folder, const FSPath& origin, std::optional<FollowAction> action) {
    const bool isSource = action.has_value();
    if (!previewNavigateActive(folder, std::move(action))) return;
    previewOriginActive_ = origin;
    previewTargetActive_ = folder;
    previewActiveIsSource_ = isSource;
    lastPreviewEndActive_.reset();
}

bool FollowPolicy::previewNavigateActive(const FSPath& folder, std::optional<FollowAction> action) {
    // The pane already stands there, or is about to; a source preview in the current folder
    // does not move the cursor either.
    if (folder == currentActive()) return false;
    pendingEchoesActive_.push_back(folder);
    previewTargetActive_ = folder;
    lastSentToPane_ = folder;
    emitPreviewNavigation(action ? *action : FollowAction::navigateActive(folder));
    return true;
}

bool FollowPolicy::previewNavigateOther(const FSPath& folder) {
    if (folder == currentOther()) return false;
    pendingEchoesOther_.push_back(folder);
    previewTargetOther_ = folder;
    lastSentToOther_ = folder;
    emitPreviewNavigation(FollowAction::navigateOther(folder));
    return true;
}

void FollowPolicy::emitPreviewNavigation(const FollowAction& action) {
    const bool outer = std::exchange(isEmittingPreviewNavigation_, true);
    emit_(action);
    isEmittingPreviewNavigation_ = outer;
}

void FollowPolicy::endPreview(PreviewSides sides, PreviewEndReason reason) {
    if (sides != PreviewSides::other) {
        if (previewOriginActive_) lastPreviewEndActive_ = reason;
        previewOriginActive_.reset();
        previewTargetActive_.reset();
        previewActiveIsSource_ = false;
        if (reason == PreviewEndReason::userTookOver) pendingEchoesActive_.clear();
    }
    if (sides != PreviewSides::active) {
        if (previewOriginOther_) lastPreviewEndOther_ = reason;
        previewOriginOther_.reset();
        previewTargetOther_.reset();
        if (reason == PreviewEndReason::userTookOver) pendingEchoesOther_.clear();
    }
}

void FollowPolicy::jumpBackFromPreview(PreviewSides sides) {
    const std::optional<FSPath> active = sides != PreviewSides::other ? previewOriginActive_ : std::nullopt;
    const std::optional<FSPath> other = sides != PreviewSides::active ? previewOriginOther_ : std::nullopt;
    if (!active && !other) return;
    if (sides != PreviewSides::other) {
        endPreview(PreviewSides::active,
                   paneShowsResultsList_ ? PreviewEndReason::userTookOver : PreviewEndReason::jumpedBack);
    }
    if (sides != PreviewSides::active) endPreview(PreviewSides::other, PreviewEndReason::jumpedBack);
    // The moves back are preview navigations too: their reports are echoes, not user moves.
    if (active && !paneShowsResultsList_) previewNavigateActive(*active, std::nullopt);
    if (other) previewNavigateOther(*other);
}

std::pair<std::optional<filekitcore::FSPath>, std::optional<filekitcore::FSPath>>
FollowPolicy::endPreviewReturningOrigins() {
    auto origins = std::make_pair(previewOriginActive_, previewOriginOther_);
    endPreview(PreviewSides::both, PreviewEndReason::jumpedBack);
    pendingEchoesActive_.clear();
    pendingEchoesOther_.clear();
    lastSentToPane_.reset();
    return origins;
}

}  // namespace zorvik::terminal
