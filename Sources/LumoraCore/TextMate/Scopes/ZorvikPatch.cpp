#include "LumoraCore/TextMate/Scopes/ZorvikPatch.h"

#include "LumoraCore/TextMate/Scopes/AttributedScopeStack.h"

#include <fmt/format.h>

#include <time.h>

namespace zorvik::lumoracore {

namespace {
// The engine tokenizes a line on one thread and starts no tasks, so a binding per thread is the
// binding of the call that made it.
thread_local const ZorvikClockOverride* boundClock = nullptr;
thread_local ZorvikReplacementCounter* boundCounter = nullptr;
}  // namespace

std::string ZorvikPatchError::describe() const {
    switch (kind) {
    case Kind::includeTooDeep: return fmt::format("include too deep ({})", value);
    case Kind::ruleStackTooDeep: return fmt::format("rule stack too deep ({})", value);
    case Kind::expandedPatternTooLong: return fmt::format("expanded pattern too long ({} bytes)", value);
    case Kind::includeCycle: return "include cycle";
    }
    return "engine limit";
}

namespace ZorvikPatchClock {

const ZorvikClockOverride* override() { return boundClock; }

std::uint64_t uptimeNanoseconds() {
    if (boundClock) return boundClock->now();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

Binding::Binding(std::shared_ptr<const ZorvikClockOverride> clock) : clock_(std::move(clock)), previous_(boundClock) {
    boundClock = clock_.get();
}

Binding::~Binding() { boundClock = previous_; }

}  // namespace ZorvikPatchClock

ZorvikReplacementCounter::Counts ZorvikReplacementCounter::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void ZorvikReplacementCounter::add(const Counts& delta) {
    std::lock_guard lock(mutex_);
    state_.captureStrings += delta.captureStrings;
    state_.captureUnits += delta.captureUnits;
    state_.references += delta.references;
}

namespace ZorvikPatchProbe {

ZorvikReplacementCounter* counter() { return boundCounter; }

Binding::Binding(std::shared_ptr<ZorvikReplacementCounter> counter)
    : counter_(std::move(counter)), previous_(boundCounter) {
    boundCounter = counter_.get();
}

Binding::~Binding() { boundCounter = previous_; }

}  // namespace ZorvikPatchProbe

std::expected<AttributedScopeStackPtr, ZorvikPatchError> AttributedScopeStack::zorvikPushAttributed(
    std::optional<std::string_view> scopePath, const AttributedScopeStackMetadataProvider& provider) const {
    if (!scopePath) return shared_from_this();
    const auto onPath = static_cast<std::int64_t>(scopePath_->length());
    std::int64_t added = 1;
    for (const char c : *scopePath)
        if (c == ' ') ++added;
    const std::int64_t total = onPath + added;
    if (total > ZorvikPatchLimits::maxScopeChainLength) return std::unexpected(ZorvikPatchError::ruleStackTooDeep(total));
    return pushAttributed(scopePath, provider);
}

}  // namespace zorvik::lumoracore
