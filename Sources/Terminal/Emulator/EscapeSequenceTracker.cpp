#include "Terminal/Emulator/EscapeSequenceTracker.h"

#include <algorithm>
#include <cstring>

namespace zorvik::terminal {

namespace {

constexpr std::uint8_t escByte = 0x1B;
constexpr std::uint8_t canByte = 0x18;
constexpr std::uint8_t subByte = 0x1A;
constexpr std::uint8_t belByte = 0x07;
constexpr std::size_t maxTrackedParameters = 24;
constexpr int maxParameterValue = 65535;

}  // namespace

void EscapeSequenceTracker::consume(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    const std::uint8_t* const end = at + bytes.size();
    while (at < end) {
        if (state == State::ground) {
            // On the ground only an ESC changes anything (CAN and SUB keep it there).
            at = static_cast<const std::uint8_t*>(std::memchr(at, escByte, static_cast<std::size_t>(end - at)));
            if (!at) return;
        }
        const std::uint8_t b = *at++;
        if (b == canByte || b == subByte) {
            state = State::ground;
            continue;
        }
        if (b == escByte) {
            state = State::escape;
            continue;
        }
        switch (state) {
        case State::ground: break;
        case State::escape:
            if (b == 'P' || b == 'X' || b == '^' || b == '_') {
                state = State::controlString;
            } else if (b == '[') {
                state = State::controlSequence;
                controlSequenceAtEntry = true;
                controlSequencePrefix.reset();
                controlSequenceParameters.assign(1, 0);
                controlSequenceIsPlain = true;
                controlSequenceIntermediateBang = false;
            } else if (b == ']') {
                state = State::operatingSystemCommand;
            } else if (b >= 0x20 && b <= 0x2F) {
                state = State::escapeIntermediate;
            } else if (b == '8') {
                marginMode = marginModeWasOn;
                state = State::ground;
            } else if (b == 'c') {
                marginMode = false;
                verticalMargins = Margins{};
                horizontalMargins = Margins{};
                state = State::ground;
            } else if ((b >= 0x30 && b <= 0x7E) || b >= 0x80) {
                state = State::ground;
            }
            break;
        case State::escapeIntermediate:
            if ((b >= 0x30 && b <= 0x7E) || b >= 0x80) state = State::ground;
            break;
        case State::controlSequence:
            if (b >= 0x40 && b <= 0x7E) {
                dispatch(b);
                state = State::ground;
            } else {
                collect(b);
            }
            break;
        case State::operatingSystemCommand:
            if (b == belByte) state = State::ground;
            break;
        case State::controlString: break;
        }
    }
}

void EscapeSequenceTracker::collect(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
        int& last = controlSequenceParameters.back();
        last = std::min(last * 10 + (b - '0'), maxParameterValue);
    } else if (b == ';' || (b == ':' && !controlSequenceAtEntry)) {
        if (controlSequenceParameters.size() >= maxTrackedParameters)
            controlSequenceIsPlain = false;
        else
            controlSequenceParameters.push_back(0);
    } else if (b == ':') {
        controlSequenceIsPlain = false;
    } else if (b == '<' || b == '=' || b == '>' || b == '?') {
        if (controlSequenceAtEntry)
            controlSequencePrefix = b;
        else
            controlSequenceIsPlain = false;
    } else if (b >= 0x20 && b <= 0x2F) {
        controlSequenceIsPlain = false;
        if (b == '!') controlSequenceIntermediateBang = true;
    } else if (b <= 0x17 || (b >= 0x1C && b <= 0x1F) || b == 0x7F) {
        return;  // ignored: the entry flag stays
    } else {
        controlSequenceIsPlain = false;  // 0x19 and 0x80-0xFF
    }
    controlSequenceAtEntry = false;
}

void EscapeSequenceTracker::dispatch(std::uint8_t f) {
    const bool isPrivate = controlSequencePrefix == std::uint8_t('?');
    const bool has69 = std::find(controlSequenceParameters.begin(), controlSequenceParameters.end(), 69) !=
                       controlSequenceParameters.end();
    // The margins record, read before margin mode changes with this sequence.
    auto marginsOf = [&]() -> std::optional<Margins> {
        if (!controlSequenceIsPlain || controlSequenceParameters.size() > 2) return std::nullopt;
        Margins m{controlSequenceParameters[0],
                  controlSequenceParameters.size() > 1 ? controlSequenceParameters[1] : 0};
        return m;
    };
    if (!controlSequencePrefix && f == 'r' && !controlSequenceIntermediateBang) verticalMargins = marginsOf();
    if (!controlSequencePrefix && f == 's' && marginMode) horizontalMargins = marginsOf();
    if (!controlSequencePrefix && f == 'p' && controlSequenceIntermediateBang) {
        // DECSTR: a soft reset puts the margins back to the whole screen.
        verticalMargins = Margins{};
        horizontalMargins = Margins{};
    }

    if (controlSequenceIsPlain) {
        if (f == 'h' && isPrivate && has69) {
            marginMode = true;
            marginModeWasOn = true;
        } else if (f == 'l' && isPrivate) {
            for (int p : controlSequenceParameters) {
                if (p == 1048 || p == 1049) marginMode = marginModeWasOn;
                if (p == 69) marginMode = false;
            }
        } else if (f == 'u' && !controlSequencePrefix) {
            marginMode = marginModeWasOn;
        }
        return;
    }
    if (f == 'h' && isPrivate && has69) marginModeWasOn = true;
    if (marginModeWasOn && (f == 'h' || f == 'l' || f == 'u')) marginMode = true;
}

}  // namespace zorvik::terminal
