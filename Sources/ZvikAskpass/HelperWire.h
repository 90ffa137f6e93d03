#pragma once
// The password-prompt relay's side of the prompt socket: builds the request frame, connects,
// and relays the application's reply to standard output. No project library and no thread.

#include <optional>
#include <string>
#include <string_view>

namespace zorvik::zvikaskpass {

inline constexpr std::size_t maxPromptBytes = 8192;
inline constexpr std::size_t maxFrameBytes = 16384;
inline constexpr std::size_t maxSocketPathBytes = 103;

// The bytes with every sequence that is not UTF-8 replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);
// A JSON string literal: quote and backslash escaped, bytes below 0x20 as \u00xx, all else as is.
std::string jsonString(std::string_view text);
// The 4-byte big-endian length and the body; none when the prompt or the body is too long.
std::optional<std::string> requestFrame(std::string_view token, std::string_view prompt, std::string_view promptKind);
// A connected unix stream socket, or -1 (also for a path over 103 bytes).
int openSocket(std::string_view path);
// Reads one reply from `socket`; for an answer writes it and a line feed to `output` and gives
// 0, in every other case 1. The answer's one buffer is wiped on every path.
int relayReply(int socket, int output);
// The whole program: its arguments and environment in, the exit status out.
int run(int argc, char** argv);

}  // namespace zorvik::zvikaskpass
