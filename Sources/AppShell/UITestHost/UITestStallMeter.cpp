#include "AppShell/UITestHost/UITestStallMeter.h"

#include <fmt/format.h>

#include <algorithm>

namespace zorvik::appshell {

namespace {

std::int64_t millisRoundedUp(std::uint64_t nanos) { return static_cast<std::int64_t>((nanos + 999'999) / 1'000'000); }

}  // namespace

void UITestStallMeter::coloringChanged(bool on) {
    if (on && !coloring) {
        maxStallNanos = 0;
        stallAt = -1;
        stallBlocks = 0;
        stallStart = 0;
        maxStallAfterFirstBlockNanos = 0;
        firstBlockAt.reset();
    }
    coloring = on;
}

void UITestStallMeter::textWillShow(std::uint64_t at) {
    textAt = at;
    textSetNanos.reset();
    passIndex = 0;
    firstIterNanos.reset();
}

void UITestStallMeter::textDidShow(std::uint64_t at) {
    if (textAt && at >= *textAt) textSetNanos = at - *textAt;
}

void UITestStallMeter::blockApplied(std::uint64_t at) {
    ++blocksInPass;
    if (coloring && !firstBlockAt) firstBlockAt = at;
}

void UITestStallMeter::passEnded(std::uint64_t start, std::uint64_t end) {
    const std::uint64_t duration = end >= start ? end - start : 0;
    const auto index = passIndex;
    if (index == 0 && !firstIterNanos) firstIterNanos = duration;
    if (coloring) {
        if (duration > maxStallNanos) {
            maxStallNanos = duration;
            stallAt = index;
            stallBlocks = blocksInPass;
            stallStart = start;
        }
        if (firstBlockAt && start >= *firstBlockAt)
            maxStallAfterFirstBlockNanos = std::max(maxStallAfterFirstBlockNanos, duration);
    }
    if (index >= 0) passIndex = index + 1;
    blocksInPass = 0;
}

std::int64_t UITestStallMeter::stallAfterTextMs() const {
    if (stallAt < 0 || !textAt) return 0;
    const auto nanos = static_cast<std::int64_t>(stallStart - *textAt);
    // Halves away from zero.
    const auto magnitude = (std::max(nanos, -nanos) + 500'000) / 1'000'000;
    return nanos < 0 ? -magnitude : magnitude;
}

std::string UITestStallMeter::accessibilityField() const {
    return fmt::format("maxStallMs={} stallAt={} stallBlocks={} stallAfterText={} firstIterMs={} "
                       "maxStallAfterFirstBlockMs={} textSetMs={}",
                       millisRoundedUp(maxStallNanos), stallAt, stallBlocks, stallAfterTextMs(),
                       firstIterNanos ? millisRoundedUp(*firstIterNanos) : -1,
                       millisRoundedUp(maxStallAfterFirstBlockNanos),
                       textSetNanos ? millisRoundedUp(*textSetNanos) : -1);
}

}  // namespace zorvik::appshell
