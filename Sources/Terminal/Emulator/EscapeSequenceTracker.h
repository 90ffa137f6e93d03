#pragma once
// Follows the escape sequences of the shell's output beside the emulator, to tell whether the
// stream stands between sequences and whether left and right margin mode may be on. It also keeps
// a cautious record of the scroll region and the margins that the program set, which the emulator
// library does not expose.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zorvik::terminal {

struct EscapeSequenceTracker {
    enum class State { ground, escape, escapeIntermediate, controlSequence, operatingSystemCommand, controlString };

    State state = State::ground;
    bool controlSequenceAtEntry = true;
    std::optional<std::uint8_t> controlSequencePrefix;
    std::vector<int> controlSequenceParameters{0};
    bool controlSequenceIsPlain = true;
    bool marginMode = false;
    bool marginModeWasOn = false;

    // The last top and bottom margins set (1-based as written, 0 where left out); unknown after a
    // sequence that may have set them in a form this record does not read. Left and right margins
    // alike, taken only while margin mode may be on. A full reset (RIS, DECSTR) clears both.
    struct Margins {
        int first = 0;
        int last = 0;
        bool operator==(const Margins&) const = default;
    };
    std::optional<Margins> verticalMargins{Margins{}};
    std::optional<Margins> horizontalMargins{Margins{}};

    void consume(std::span<const std::uint8_t> bytes);
    bool inGround() const { return state == State::ground; }

private:
    void collect(std::uint8_t b);
    void dispatch(std::uint8_t finalByte);
    bool controlSequenceIntermediateBang = false;  // a "!" before the final byte (DECSTR)
};

}  // namespace zorvik::terminal
