#pragma once
// The ledger of the bytes the user sent to a shell that may still sit in its command line.
// Fed with every byte sent and every prompt and command start the shell reports; asked before
// anything is typed into the shell on the user's behalf. A plain value owned by one object.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zorvik::terminal {

struct TypedKeyCount {
    // How the terminal reads its input while bytes are sent.
    enum class InputMode {
        canonical,        // line mode with echo off: a program reads a line itself
        raw,              // the shell's line editor or a program reading keys one by one
        alternateScreen,  // a full-screen program holds the alternate screen
    };
    // The line-mode and echo flags are absent when they could not be read.
    static InputMode resolve(bool alternateScreen, std::optional<bool> canonical, std::optional<bool> echo);

    struct Line {
        std::int64_t bytes = 0;      // its ending byte included
        bool startsCommand = false;  // ended by Enter: the shell starts a command or prompts again
        bool operator==(const Line&) const = default;
    };
    struct Mark {
        std::int64_t lines = 0;
        std::int64_t blind = 0;
        bool operator==(const Mark&) const = default;
    };

    static constexpr std::int64_t unbounded = std::numeric_limits<std::int64_t>::max();

    std::vector<Line> lines;
    std::int64_t tail = 0;
    std::int64_t blind = 0;
    std::optional<Mark> beforeInterrupt;
    bool promptSeen = false;
    std::int64_t bytesSincePrompt = 0;
    bool lonelyEnterIsClean = false;
    bool acceptedSinceCommand = false;
    bool commandStartedSincePrompt = false;
    std::int64_t altBytes = 0;
    bool altLeft = false;
    std::int64_t canonPending = 0;
    std::int64_t tailAtPrompt = unbounded;
    std::int64_t blindAtPrompt = unbounded;

    std::int64_t keys() const;
    bool hasKeys() const { return keys() > 0; }
    bool hasAlternateBytes() const { return altBytes > 0; }
    bool alternateBytesAwaitRelease() const { return altBytes > 0 && altLeft; }

    void noteSent(std::span<const std::uint8_t> bytes);
    void noteSent(std::span<const std::uint8_t> bytes, InputMode mode);
    void noteSent(std::string_view bytes) { noteSent(asBytes(bytes)); }
    void noteSent(std::string_view bytes, InputMode mode) { noteSent(asBytes(bytes), mode); }
    // Bytes sent without their content; `interrupt` when they end the line as Ctrl-C does.
    void noteSent(std::int64_t count, bool interrupt);
    void noteSent(std::int64_t count, bool interrupt, InputMode mode);
    // The system itself typed a line that the shell will run.
    void noteOwnLine();

    // `inputIdle`: the shell found nothing waiting to be read when it reported the prompt, so
    // every byte counted so far was read, by the shell or by the programs it ran.
    void promptMarked(bool inputIdle = false);
    void commandStarted();
    void lineProvenEmpty();
    void alternateScreenEntered();
    void alternateScreenLeft();
    void releaseAlternateBytes();

    bool operator==(const TypedKeyCount&) const = default;

private:
    static std::span<const std::uint8_t> asBytes(std::string_view bytes) {
        return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    }
    void closeTail(bool startsCommand);
    void startOver();
    void lowerPromptFloor();
    void markInterrupt();
};

}  // namespace zorvik::terminal
