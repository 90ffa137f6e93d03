#pragma once
// The timing, size and protocol constants of the terminal area, in one place.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvik::terminal::TerminalLimits {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds helloTimeout = 2s;
inline constexpr std::chrono::milliseconds followDebounce = 150ms;
inline constexpr std::chrono::milliseconds cwdPollInterval = 500ms;
inline constexpr std::chrono::milliseconds terminateGrace = 2s;
inline constexpr std::chrono::milliseconds ejectMoveOutTimeout = 2s;
inline constexpr int scrollbackLines = 10000;
inline constexpr int minRows = 4;
inline constexpr double defaultHeightFraction = 0.3;
inline constexpr int oscCode = 7777;
// Typed into a local shell after the wish file was written: ESC "[7777~".
inline constexpr std::string_view cdKeySequence{"\x1b[7777~", 7};
// Starts an in-line folder change of a shell on a server: ESC "[7778~".
inline constexpr std::string_view remoteCdKeySequence{"\x1b[7778~", 7};
inline constexpr int protocolVersion = 3;
inline constexpr int bashProtocolVersion = 2;
inline constexpr int remoteProtocolVersion = 1;
inline constexpr std::array<int, 2> knownProtocolVersions{2, 3};
inline constexpr bool isKnownProtocolVersion(int version) {
    for (int known : knownProtocolVersions)
        if (known == version) return true;
    return false;
}
inline constexpr int maximumLocalTabs = 8;
inline constexpr std::size_t maxOscPayloadBytes = 65536;

}  // namespace zorvik::terminal::TerminalLimits
