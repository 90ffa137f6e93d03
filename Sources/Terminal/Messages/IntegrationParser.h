#pragma once
// Finds the hook scripts' messages in a terminal's raw output, chunk by chunk, and decodes
// them. It only reads: the same bytes go on to the terminal unchanged. A message may be split
// over any number of chunks.
//
// Wire form: ESC "]" number ";" payload, ended by BEL or ESC "\". Number 7 is the common
// working-folder report ("file://host/path"); number 7777 carries "<mark>;<name>[;<value>]",
// and only messages with this session's mark count. A command or line goes as Base64 ("cmd",
// "line"), hex ("linex") or, when it is UTF-8 without control characters, as it stands ("cmdt",
// "linet"), which costs the shell no encoding on each prompt and key. Everything else passes without an event.
//
// A plain value fed from one thread.

#include "Terminal/Launch/SessionMark.h"
#include "Terminal/Launch/TerminalLimits.h"
#include "Terminal/Messages/IntegrationEvent.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zorvik::terminal {

class IntegrationParser {
public:
    enum class State : std::uint8_t { ground, escape, code, payload, payloadEscape };

    // One event with where its message stood in the chunk that completed it: from its ESC
    // (0 when it began in an earlier chunk) to just after its terminator.
    struct Located {
        IntegrationEvent event;
        std::size_t start = 0;
        std::size_t end = 0;
        bool operator==(const Located&) const = default;
    };

    explicit IntegrationParser(const std::optional<SessionMark>& mark,
                               std::size_t maxPayloadBytes = TerminalLimits::maxOscPayloadBytes);

    // The events whose messages ended in this chunk, in order.
    std::vector<IntegrationEvent> feed(std::span<const std::uint8_t> chunk);
    std::vector<IntegrationEvent> feed(std::string_view chunk) { return feed(bytesOf(chunk)); }
    // The same, appended to `events` (which the caller may keep to reuse its memory).
    void feed(std::span<const std::uint8_t> chunk, std::vector<IntegrationEvent>& events);
    std::vector<Located> feedLocated(std::span<const std::uint8_t> chunk);
    std::vector<Located> feedLocated(std::string_view chunk) { return feedLocated(bytesOf(chunk)); }

    // Drops a half-read message, so that it cannot combine with later output.
    void reset();

    State state() const { return state_; }
    // Private messages dropped for a missing or different mark.
    std::size_t droppedPrivateCount() const { return droppedPrivateCount_; }
    std::size_t maxPayloadBytes() const { return maxPayloadBytes_; }
    // The memory held for payloads (kept between messages).
    std::size_t payloadCapacity() const { return payload_.capacity(); }

    // 1 to 10 ASCII digits, at most 2147483647.
    static std::optional<std::int32_t> decimal(std::span<const std::uint8_t> bytes);

private:
    static std::span<const std::uint8_t> bytesOf(std::string_view text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
    template <class Sink>
    void walk(std::span<const std::uint8_t> chunk, Sink& sink);
    template <class Sink>
    void step(std::uint8_t byte, Sink& sink);
    void beginCode();
    void beginPayload();
    void abandon();
    std::optional<IntegrationEvent> decoded();
    std::optional<IntegrationEvent> cwdEvent() const;
    std::optional<IntegrationEvent> privateEvent();
    std::optional<IntegrationEvent> overlongCwdEvent() const;

    std::size_t maxPayloadBytes_;
    State state_ = State::ground;
    int code_ = 0;
    int codeDigits_ = 0;
    std::vector<std::uint8_t> payload_;
    std::size_t payloadCount_ = 0;
    bool interesting_ = false;
    std::ptrdiff_t scanIndex_ = 0;
    std::ptrdiff_t sequenceStart_ = 0;
    std::optional<std::vector<std::uint8_t>> markBytes_;
    std::size_t droppedPrivateCount_ = 0;
};

}  // namespace zorvik::terminal
