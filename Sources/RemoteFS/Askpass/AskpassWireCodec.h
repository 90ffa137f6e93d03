#pragma once
// The frames between the password-prompt relay and the application.
//
// Request (relay to application): a 4-byte big-endian body length (1 to 16384), then one JSON
// object in UTF-8 with "v" (1), "token" (64 lower-case hexadecimal digits), "prompt" (at most
// 8192 bytes) and an optional "promptKind" (string or null).
// Reply (application to relay): a 4-byte big-endian length N = 1 + answer length (1 to 16384),
// a status byte (1 answer, 2 cancel), then the answer bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zorvik::remotefs {

struct AskpassReply;

struct AskpassWireCodec {
    struct Request {
        std::string token;
        std::string prompt;
        std::string promptKind;  // empty when absent or null
        bool operator==(const Request&) const = default;
    };

    // The body length of a header of exactly 4 bytes when it lies in 1 … 16384.
    static std::optional<std::int64_t> payloadLength(std::span<const std::uint8_t> header);
    // The request of a body, or none for anything malformed (invalid UTF-8 included).
    static std::optional<Request> decodeRequest(std::span<const std::uint8_t> body);
    // The 5 header bytes of a reply; none for an answer of more than 16383 bytes.
    static std::optional<std::array<std::uint8_t, 5>> replyHeader(const AskpassReply& reply);
    // Writes the reply to a socket: the header, and only when all of it went out, the answer
    // straight from its secret buffer. Nothing at all for an answer that is too long. Failed
    // writes end it quietly (false).
    static bool writeReply(int socket, const AskpassReply& reply);

    AskpassWireCodec() = delete;
};

}  // namespace zorvik::remotefs
