#include "Terminal/Remote/RemoteFollowGate.h"

#include "Terminal/Launch/TerminalLimits.h"
#include "Terminal/Messages/IntegrationEvent.h"
#include "Terminal/Remote/HexPath.h"

#include <algorithm>
#include <utility>

namespace zorvik::terminal {

using Event = IntegrationEvent;

RemoteFollowGate::RemoteFollowGate(std::optional<std::string> sftpHome,
                                   std::vector<filekitcore::ServerPathMapEntry> pathMap) {
    s_.sftpHome = std::move(sftpHome);
    s_.pathMap = std::move(pathMap);
}

void RemoteFollowGate::observe(const IntegrationEvent& event, Instant at) {
    if (s_.phase == Phase::ended) return;
    s_.lastOutputAt = at;
    if (const auto* hello = event.as<Event::RemoteHello>()) {
        if (s_.helloSeen) return;
        s_.helloSeen = true;
        s_.shellHome = hello->physicalHome;
        s_.wish.reset();
        s_.phase = Phase::starting;
        if (hello->version == 1 && (hello->shell == "zsh" || hello->shell == "bash")) {
            s_.lineReported = hello->shell == "zsh";
            rebuildMapping();
        } else {
            s_.unsupported = true;
        }
        return;
    }
    if (!s_.helloSeen) return;
    if (const auto* cwd = event.as<Event::CwdMarked>()) {
        s_.widgetInFlight = false;
        std::string path = cwd->folder.isAbsolute() ? "/" : "";
        const auto& parts = cwd->folder.components();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) path += '/';
            path += parts[i];
        }
        shellMoved(std::move(path));
    } else if (event.is<Event::CommandFinished>()) {
        s_.phase = Phase::running;
    } else if (const auto* line = event.as<Event::LineChanged>()) {
        s_.lastLine = line->text;
    } else if (const auto* widget = event.as<Event::RemoteCdWidget>()) {
        s_.cdWidget = widget->available;
    } else if (event.is<Event::PromptMarked>()) {
        s_.widgetInFlight = false;
        s_.phase = Phase::atPrompt;
        s_.outputAfterPrompt = 0;
        s_.lastLine.reset();
        s_.proofAt.reset();
        s_.typedSincePrompt = false;
        s_.textLinexSincePrompt = false;
        s_.keys.promptMarked();
        s_.altPromptSeen = s_.keys.hasAlternateBytes();
        dropSatisfiedWish();
    } else if (event.is<Event::CommandStarted>()) {
        s_.widgetInFlight = false;
        s_.phase = Phase::running;
        s_.lastLine.reset();
        s_.altPromptSeen = false;
        s_.proofAt.reset();
        s_.typedSincePrompt = false;
        s_.textLinexSincePrompt = false;
        s_.keys.commandStarted();
    } else if (event.is<Event::CwdUnreadable>()) {
        s_.widgetInFlight = false;
        s_.shellCwd.reset();
        s_.sentTarget.reset();
        s_.missedCd.reset();
        s_.lastCwdReport.reset();
        s_.wish.reset();
    }
}

void RemoteFollowGate::shellMoved(std::string path) {
    const std::optional<std::string> old = std::exchange(s_.shellCwd, path);
    bool arrived = false;
    if (s_.sentTarget) {
        arrived = path == *s_.sentTarget;
        if (arrived) s_.missedCd.reset();
        else s_.missedCd = MissedCd{*s_.sentTarget, path};
        s_.sentTarget.reset();
    } else if (s_.missedCd && s_.missedCd->shellCwd != path) {
        s_.missedCd.reset();
    }
    s_.lastCwdReport = CwdReport{path, old && *old != path, arrived};
    if (s_.wish) {
        if (!s_.wish->shellCwdAtWish || arrived) s_.wish->shellCwdAtWish = path;
        if (*s_.wish->shellCwdAtWish != path) s_.wish.reset();
    }
}

void RemoteFollowGate::dropSatisfiedWish() {
    if (!s_.wish || !s_.shellCwd || !s_.mapping) return;
    const auto target = serverTarget(s_.wish->sftpPath);
    if (target && *target == *s_.shellCwd) s_.wish.reset();
}

void RemoteFollowGate::rebuildMapping() {
    if (!s_.pathMap.empty()) {
        s_.mapping = RemotePathMapping::fromEntries(s_.pathMap);
    } else if (s_.sftpHome && s_.shellHome) {
        s_.mapping = RemotePathMapping::fromHomes(*s_.shellHome, *s_.sftpHome);
    } else {
        s_.mapping.reset();
    }
}

bool RemoteFollowGate::setPathMap(std::vector<filekitcore::ServerPathMapEntry> entries) {
    if (entries == s_.pathMap) return false;
    s_.pathMap = std::move(entries);
    s_.wish.reset();
    if (s_.helloSeen && !s_.unsupported) rebuildMapping();
    return true;
}

std::optional<RemotePathMapping> RemoteFollowGate::homeMapping() const {
    if (!s_.helloSeen || s_.unsupported || !s_.shellHome || !s_.sftpHome) return std::nullopt;
    return RemotePathMapping::fromHomes(*s_.shellHome, *s_.sftpHome);
}

std::optional<std::string> RemoteFollowGate::pathPrefix() const {
    if (!s_.mapping || s_.mapping->prefix.empty()) return std::nullopt;
    return s_.mapping->prefix;
}

void RemoteFollowGate::noteOutput(std::int64_t count, Instant at) {
    if (count <= 0 || s_.phase == Phase::ended) return;
    s_.lastOutputAt = at;
    if (s_.phase == Phase::atPrompt && !s_.widgetInFlight) s_.outputAfterPrompt += count;
}

void RemoteFollowGate::noteBytesSent(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) {
        s_.typedSincePrompt = true;
        s_.proofAt.reset();
        s_.byteTimeUnknown = true;
    }
    s_.keys.noteSent(bytes);
}

void RemoteFollowGate::noteBytesSent(std::span<const std::uint8_t> bytes, TypedKeyCount::InputMode mode, Instant at) {
    if (bytes.empty()) return;
    s_.typedSincePrompt = true;
    s_.proofAt.reset();
    s_.lastUserByteAt = at;
    if (mode == TypedKeyCount::InputMode::alternateScreen) s_.altPromptSeen = false;
    s_.keys.noteSent(bytes, mode);
}

void RemoteFollowGate::noteBytesSent(std::int64_t count, bool interrupt) {
    if (count <= 0) return;
    s_.typedSincePrompt = true;
    s_.proofAt.reset();
    s_.byteTimeUnknown = true;
    s_.keys.noteSent(count, interrupt);
}

void RemoteFollowGate::noteLinex(bool empty, Instant at) {
    if (s_.phase != Phase::atPrompt || !s_.helloSeen || !s_.lineReported) return;
    const bool proofStood = s_.proofAt.has_value();
    s_.proofAt.reset();
    if (!empty) {
        if (s_.typedSincePrompt) s_.textLinexSincePrompt = true;
        return;
    }
    const bool keysOld = !s_.lastUserByteAt || at - *s_.lastUserByteAt >= userByteGuard;
    if (!s_.byteTimeUnknown && !proofStood && keysOld && (!s_.typedSincePrompt || s_.textLinexSincePrompt))
        s_.proofAt = at;
}

void RemoteFollowGate::noteAlternateScreen(bool active) {
    if (active) s_.keys.alternateScreenEntered();
    else if (s_.keys.hasAlternateBytes()) s_.keys.alternateScreenLeft();
}

void RemoteFollowGate::wish(std::string_view sftpPath) {
    if (!s_.helloSeen || s_.phase == Phase::ended) return;
    const bool usable = sftpPath.starts_with('/') && sftpPath.find('\0') == std::string_view::npos &&
                        sftpPath.size() <= maxPathBytes;
    if (!usable) {
        s_.wish.reset();
        return;
    }
    s_.wish = Wish{std::string(sftpPath), s_.shellCwd};
    s_.missedCd.reset();
    dropSatisfiedWish();
}

void RemoteFollowGate::dropWish() { s_.wish.reset(); }

void RemoteFollowGate::markSent() {
    s_.sentTarget = s_.wish ? serverTarget(s_.wish->sftpPath) : std::nullopt;
    s_.wish.reset();
    s_.missedCd.reset();
    if (s_.phase == Phase::ended) return;
    if (s_.cdWidget) {
        s_.widgetInFlight = true;
        s_.outputAfterPrompt = 0;
    } else {
        s_.keys.noteOwnLine();
        s_.phase = Phase::running;
    }
}

void RemoteFollowGate::sessionEnded() {
    s_.phase = Phase::ended;
    s_.widgetInFlight = false;
    s_.wish.reset();
}

std::optional<std::string> RemoteFollowGate::serverTarget(std::string_view sftpPath) const {
    if (!s_.mapping) return std::nullopt;
    auto path = s_.mapping->serverPath(sftpPath);
    if (path && !s_.pathMap.empty() && path->size() > maxPathBytes) return std::nullopt;
    return path;
}

std::optional<std::string> RemoteFollowGate::wishedSftpPath() const {
    if (!s_.wish) return std::nullopt;
    return s_.wish->sftpPath;
}

std::optional<std::string> RemoteFollowGate::wishedServerPath() const {
    if (!s_.wish) return std::nullopt;
    return serverTarget(s_.wish->sftpPath);
}

TypedKeyCount RemoteFollowGate::openKeys(std::optional<Instant> at) const {
    TypedKeyCount keys = s_.keys;
    if (!at) return keys;
    const bool atPrompt = s_.phase == Phase::atPrompt;
    if (s_.lineReported && atPrompt && s_.lastLine && s_.lastLine->empty() && s_.proofAt &&
        *at - *s_.proofAt >= linexQuietWindow)
        keys.lineProvenEmpty();
    if (s_.altPromptSeen && keys.alternateBytesAwaitRelease() && atPrompt && !s_.byteTimeUnknown &&
        (!s_.lastUserByteAt || *at - *s_.lastUserByteAt >= userByteGuard))
        keys.releaseAlternateBytes();
    return keys;
}

bool RemoteFollowGate::lineEmpty() const {
    if (s_.lastLine) return s_.lastLine->empty();
    return !s_.lineReported;
}

RemoteFollowDecision RemoteFollowGate::decision(Instant now, bool followEnabled, bool alternateScreen) const {
    using D = RemoteFollowDecision;
    if (!followEnabled) return D::never(RemoteFollowReason::switchedOff);
    if (s_.phase == Phase::ended || !s_.helloSeen) return D::wait();
    if (s_.unsupported) return D::never(RemoteFollowReason::unsupportedShell);
    if (!s_.mapping) return D::never(RemoteFollowReason::pathsDiffer);
    if (!s_.wish) return D::wait();
    const auto target = serverTarget(s_.wish->sftpPath);
    if (!target) return D::never(RemoteFollowReason::pathsDiffer);
    if (s_.phase != Phase::atPrompt) return D::wait();
    if (openKeys(now).keys() > 0) return D::wait();
    if (!lineEmpty()) return D::wait();
    if (s_.outputAfterPrompt > promptTextLimit) return D::wait();
    if (!s_.lastOutputAt || now - *s_.lastOutputAt < linexQuietWindow) return D::wait();
    if (alternateScreen) return D::wait();
    if (s_.shellCwd && *s_.shellCwd == *target) return D::wait();
    if (s_.widgetInFlight) return D::wait();
    const std::string hex = HexPath::encode(*target);
    if (s_.cdWidget) return D::send(std::string(TerminalLimits::remoteCdKeySequence) + hex + "~");
    return D::send(" __zorvik_cd " + hex + "\r");
}

RemoteFollowStatus RemoteFollowGate::status(bool followEnabled, bool alternateScreen,
                                            std::optional<Instant> at) const {
    using S = RemoteFollowStatus;
    if (!followEnabled) return S::never(RemoteFollowReason::switchedOff);
    if (s_.phase == Phase::ended || !s_.helloSeen) return S::waits();
    if (s_.unsupported) return S::never(RemoteFollowReason::unsupportedShell);
    if (!s_.mapping) return S::never(RemoteFollowReason::pathsDiffer);
    if (s_.wish && !serverTarget(s_.wish->sftpPath)) return S::never(RemoteFollowReason::pathsDiffer);
    if (lastCdMissed()) return S::waits();
    if (s_.phase != Phase::atPrompt) return S::waits();
    if (s_.widgetInFlight) return S::waits();
    if (openKeys(at).keys() > 0) return S::waits();
    if (!lineEmpty() || alternateScreen) return S::waits();
    if (s_.outputAfterPrompt <= promptTextLimit) return S::follows();
    return S::waits();
}

std::optional<RemoteFollowGate::Duration> RemoteFollowGate::restRemaining(Instant now) const {
    if (!s_.wish || s_.phase != Phase::atPrompt || !s_.lastOutputAt) return std::nullopt;
    std::optional<Duration> longest;
    const auto collect = [&](Duration d) { longest = longest ? std::max(*longest, d) : d; };
    if (const Duration quiet = now - *s_.lastOutputAt; quiet < linexQuietWindow) collect(linexQuietWindow - quiet);
    if (s_.keys.keys() > 0 && s_.proofAt) {
        if (const Duration stood = now - *s_.proofAt; stood < linexQuietWindow) collect(linexQuietWindow - stood);
    }
    if (s_.altPromptSeen && s_.keys.alternateBytesAwaitRelease() && !s_.byteTimeUnknown && s_.lastUserByteAt) {
        if (const Duration since = now - *s_.lastUserByteAt; since < userByteGuard) collect(userByteGuard - since);
    }
    return longest;
}

}  // namespace zorvik::terminal
