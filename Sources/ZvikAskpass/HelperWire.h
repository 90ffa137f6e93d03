#pragma once
// The password-prompt relay's side of the prompt socket: builds the request frame, connects,
// checks that the listener runs as this user, and relays the application's reply to standard
// output, all within one deadline. No project library and no thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::zvikaskpass {

inline constexpr std::size_t maxPromptBytes = 8192;
inline constexpr std::size_t maxFrameBytes = 16384;
inline constexpr std::size_t maxSocketPathBytes = 103;
// How long the whole exchange may take: as long as the application waits for an answer to a
// prompt. ZVIK_ASKPASS_DEADLINE_MS (1 to this many milliseconds) shortens it for tests.
inline constexpr std::int64_t defaultDeadlineMilliseconds = 120000;

// A point on the monotonic clock.
class Deadline {
public:
    static Deadline after(std::int64_t milliseconds);
    // The deadline the environment asks for, else the default one.
    static Deadline fromEnvironment();
    // Milliseconds left, at least 0 and at most INT32_MAX.
    int remainingMilliseconds() const;

private:
    std::int64_t endNanoseconds_ = 0;
};

// The bytes with every sequence that is not UTF-8 replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);
// A JSON string literal: quote and backslash escaped, bytes below 0x20 as \u00xx, all else as is.
std::string jsonString(std::string_view text);
// The 4-byte big-endian length and the body; none when the prompt or the body is too long.
std::optional<std::string> requestFrame(std::string_view token, std::string_view prompt, std::string_view promptKind);
// A connected unix stream socket, or -1 (also for a path over 103 bytes, or when connecting
// does not succeed before the deadline).
int openSocket(std::string_view path, const Deadline& deadline = Deadline::after(defaultDeadlineMilliseconds));
// True when the process at the other end of `socket` runs with this process's real user id.
bool peerIsThisUser(int socket);
// Reads one reply from `socket` before the deadline; for an answer writes it and a line feed to
// `output` and gives 0, in every other case 1. The answer's one buffer is wiped on every path.
int relayReply(int socket, int output, const Deadline& deadline = Deadline::after(defaultDeadlineMilliseconds));
// The whole program: its arguments and environment in, the exit status out.
int run(int argc, char** argv);

}  // namespace zorvik::zvikaskpass
