#pragma once
// Measures, for a UI test, how long the passes of a repeating piece of work took while syntax
// colouring was applied to freshly shown text, and renders the results as one line of key=value
// pairs. Times are nanosecond readings of one monotonic clock, handed in by the caller. A plain
// value: its owner serialises every call.

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::appshell {

struct UITestStallMeter {
    bool coloring = false;
    std::uint64_t maxStallNanos = 0;
    std::int64_t stallAt = -1;
    std::int64_t stallBlocks = 0;
    std::uint64_t stallStart = 0;
    std::uint64_t maxStallAfterFirstBlockNanos = 0;
    std::optional<std::uint64_t> firstBlockAt;
    std::optional<std::uint64_t> textAt;
    std::optional<std::uint64_t> textSetNanos;
    std::int64_t passIndex = -1;
    std::int64_t blocksInPass = 0;
    std::optional<std::uint64_t> firstIterNanos;

    // Switching on from off restarts the stall results.
    void coloringChanged(bool on);
    void textWillShow(std::uint64_t at);
    void textDidShow(std::uint64_t at);
    void blockApplied(std::uint64_t at);
    void passEnded(std::uint64_t start, std::uint64_t end);

    // "maxStallMs=… stallAt=… stallBlocks=… stallAfterText=… firstIterMs=… maxStallAfterFirstBlockMs=… textSetMs=…"
    std::string accessibilityField() const;

private:
    std::int64_t stallAfterTextMs() const;
};

}  // namespace zorvik::appshell
