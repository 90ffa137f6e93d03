#include "Terminal/Follow/TypedKeyCount.h"

#include <algorithm>

namespace zorvik::terminal {

TypedKeyCount::InputMode TypedKeyCount::resolve(bool alternateScreen, std::optional<bool> canonical,
                                                std::optional<bool> echo) {
    if (alternateScreen) return InputMode::alternateScreen;
    if (canonical == true && echo == false) return InputMode::canonical;
    return InputMode::raw;
}

std::int64_t TypedKeyCount::keys() const {
    std::int64_t total = blind + tail + altBytes;
    for (const Line& line : lines) total += line.bytes;
    return total;
}

void TypedKeyCount::closeTail(bool startsCommand) {
    lines.push_back(Line{tail, startsCommand});
    tail = 0;
}

void TypedKeyCount::lowerPromptFloor() {
    if (!promptSeen) return;
    tailAtPrompt = std::min(tailAtPrompt, tail);
    blindAtPrompt = std::min(blindAtPrompt, blind);
}

void TypedKeyCount::markInterrupt() {
    if (tail > 0) {
        closeTail(false);
        if (promptSeen) {
            tailAtPrompt = std::min<std::int64_t>(tailAtPrompt, 0);
            blindAtPrompt = std::min(blindAtPrompt, blind);
        }
    }
    beforeInterrupt = Mark{static_cast<std::int64_t>(lines.size()), blind};
}

void TypedKeyCount::noteSent(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    bool clean = false;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const std::int64_t position = bytesSincePrompt + static_cast<std::int64_t>(index) + 1;
        clean = false;
        switch (bytes[index]) {
        case 0x03:
            ++tail;
            closeTail(false);
            if (promptSeen) {
                tailAtPrompt = std::min<std::int64_t>(tailAtPrompt, 0);
                blindAtPrompt = std::min(blindAtPrompt, blind);
            }
            beforeInterrupt = Mark{static_cast<std::int64_t>(lines.size()), blind};
            break;
        case 0x0D:
            if (position == 1) clean = tail == 0 || !acceptedSinceCommand;
            [[fallthrough]];
        case 0x0A:
            acceptedSinceCommand = true;
            ++tail;
            closeTail(true);
            break;
        case 0x0F:
            acceptedSinceCommand = true;
            ++tail;
            closeTail(false);
            break;
        case 0x1B:
            acceptedSinceCommand = true;
            ++tail;
            break;
        default: ++tail; break;
        }
        lowerPromptFloor();
    }
    bytesSincePrompt += static_cast<std::int64_t>(bytes.size());
    lonelyEnterIsClean = clean;
}

void TypedKeyCount::noteSent(std::span<const std::uint8_t> bytes, InputMode mode) {
    switch (mode) {
    case InputMode::raw:
        canonPending = 0;
        noteSent(bytes);
        return;
    case InputMode::alternateScreen:
        if (bytes.empty()) return;
        canonPending = 0;
        altBytes += static_cast<std::int64_t>(bytes.size());
        bytesSincePrompt += static_cast<std::int64_t>(bytes.size());
        altLeft = false;
        lonelyEnterIsClean = false;
        return;
    case InputMode::canonical: {
        const auto lineEnd = std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b == 0x0D || b == 0x0A; });
        if (lineEnd == bytes.rend()) {
            noteSent(bytes);
            canonPending = std::min(tail, canonPending + static_cast<std::int64_t>(bytes.size()));
            return;
        }
        // The line-mode reader takes everything up to and including the line end.
        const auto after = bytes.subspan(static_cast<std::size_t>(bytes.rend() - lineEnd));
        tail = std::max<std::int64_t>(0, tail - canonPending);
        lowerPromptFloor();
        canonPending = 0;
        noteSent(after);
        canonPending = std::min(tail, static_cast<std::int64_t>(after.size()));
        return;
    }
    }
}

void TypedKeyCount::noteSent(std::int64_t count, bool interrupt) {
    if (count <= 0) return;
    bytesSincePrompt += count;
    blind += count;
    lonelyEnterIsClean = false;
    if (interrupt) markInterrupt();
}

void TypedKeyCount::noteSent(std::int64_t count, bool interrupt, InputMode mode) {
    if (count <= 0) return;
    if (mode == InputMode::alternateScreen) {
        altBytes += count;
        bytesSincePrompt += count;
        altLeft = false;
        lonelyEnterIsClean = false;
        return;
    }
    noteSent(count, interrupt);
}

void TypedKeyCount::noteOwnLine() { lines.push_back(Line{0, true}); }

void TypedKeyCount::commandStarted() {
    acceptedSinceCommand = false;
    commandStartedSincePrompt = true;
    blind = 0;
    if (promptSeen) {
        tailAtPrompt = std::min(tailAtPrompt, tail);
        blindAtPrompt = std::min<std::int64_t>(blindAtPrompt, 0);
    }
    if (beforeInterrupt) beforeInterrupt->blind = 0;
    const auto oldest = std::find_if(lines.begin(), lines.end(), [](const Line& line) { return line.startsCommand; });
    if (oldest == lines.end()) return;
    const auto index = static_cast<std::int64_t>(oldest - lines.begin());
    lines.erase(oldest);
    if (beforeInterrupt && index < beforeInterrupt->lines) --beforeInterrupt->lines;
}

void TypedKeyCount::startOver() {
    lines.clear();
    tail = 0;
    blind = 0;
    canonPending = 0;
    beforeInterrupt.reset();
    acceptedSinceCommand = false;
    if (altLeft) {
        altBytes = 0;
        altLeft = false;
    }
    tailAtPrompt = 0;
    blindAtPrompt = 0;
}

void TypedKeyCount::promptMarked(bool inputIdle) {
    const bool cleanEnter =
        promptSeen && bytesSincePrompt == 1 && lonelyEnterIsClean && !commandStartedSincePrompt;
    // A prompt after the last one with no command in between and no interrupt: the shell read a
    // line that ran nothing (emptied by editing, blank, a comment, a syntax error).
    const bool lineRanNothing = promptSeen && !commandStartedSincePrompt && !beforeInterrupt;
    promptSeen = true;
    bytesSincePrompt = 0;
    lonelyEnterIsClean = false;
    commandStartedSincePrompt = false;
    // A single Enter brought the prompt without a command: the line was empty. Or nothing waited
    // to be read: lines typed into a program that read them (cat, read, ssh) start no command.
    if (cleanEnter || inputIdle) {
        startOver();
        return;
    }
    if (lineRanNothing) {
        const auto oldest = std::find_if(lines.begin(), lines.end(), [](const Line& line) { return line.startsCommand; });
        if (oldest != lines.end()) lines.erase(oldest);
    }
    if (beforeInterrupt) {
        // The interrupt discarded what came before it.
        const Mark mark = *beforeInterrupt;
        beforeInterrupt.reset();
        const auto drop = static_cast<std::size_t>(std::clamp<std::int64_t>(mark.lines, 0, static_cast<std::int64_t>(lines.size())));
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drop));
        blind = std::max<std::int64_t>(0, blind - mark.blind);
    }
    tailAtPrompt = tail;
    blindAtPrompt = blind;
}

void TypedKeyCount::lineProvenEmpty() {
    tail = std::min(tail, tailAtPrompt);
    blind = std::min(blind, blindAtPrompt);
    if (beforeInterrupt) beforeInterrupt->blind = std::min(beforeInterrupt->blind, blindAtPrompt);
}

void TypedKeyCount::alternateScreenEntered() { altLeft = false; }

void TypedKeyCount::alternateScreenLeft() {
    if (altBytes > 0) altLeft = true;
}

void TypedKeyCount::releaseAlternateBytes() {
    if (!altLeft) return;
    altBytes = 0;
    altLeft = false;
}

}  // namespace zorvik::terminal
