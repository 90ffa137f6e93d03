#pragma once
// The follow gate of one terminal tab whose shell runs on an SFTP server.
//
// It knows what the server shell's hooks reported (hello, prompt, line, folder), what the user
// typed, how much output came since the prompt and which folder a pane wished the shell to go
// to. From that it answers whether a `cd` may be typed into the shell now without disturbing
// the user, what the tab's head says about following, and how long a waiting wish still waits.
//
// A plain value: the caller keeps one per server tab, feeds it in order on the main thread and
// compares it with its previous value to see whether the head needs redrawing. It reads no
// clock; every instant comes from the caller's continuous clock.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Remote/ServerPathMap.h"
#include "Terminal/Follow/TypedKeyCount.h"
#include "Terminal/Remote/RemotePathMapping.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::terminal {

struct IntegrationEvent;

// Why following is impossible.
enum class RemoteFollowReason {
    unsupportedShell,  // a shell other than zsh or bash, or another protocol version
    pathsDiffer,       // no translation between SFTP and server paths, or none for the wish
    switchedOff,       // the user switched following off
};

struct RemoteFollowDecision {
    enum class Kind { send, never, wait };
    Kind kind = Kind::wait;
    std::string line;                                     // send: the bytes to type
    RemoteFollowReason reason = RemoteFollowReason::switchedOff;  // never

    static RemoteFollowDecision send(std::string line) { return {Kind::send, std::move(line), {}}; }
    static RemoteFollowDecision never(RemoteFollowReason reason) { return {Kind::never, {}, reason}; }
    static RemoteFollowDecision wait() { return {}; }
    bool operator==(const RemoteFollowDecision&) const = default;
};

struct RemoteFollowStatus {
    enum class Kind { never, follows, waits };
    Kind kind = Kind::waits;
    RemoteFollowReason reason = RemoteFollowReason::switchedOff;  // never

    static RemoteFollowStatus never(RemoteFollowReason reason) { return {Kind::never, reason}; }
    static RemoteFollowStatus follows() { return {Kind::follows, {}}; }
    static RemoteFollowStatus waits() { return {Kind::waits, {}}; }
    bool operator==(const RemoteFollowStatus&) const = default;
};

class RemoteFollowGate {
public:
    using Instant = filekitcore::ClockInstant;
    using Duration = filekitcore::ClockDuration;

    // Output after a prompt up to which the prompt still counts as quiet.
    static constexpr std::int64_t promptTextLimit = 2048;
    // The longest wished SFTP path, and the longest server path from a path map.
    static constexpr std::size_t maxPathBytes = 1024;
    // How long a proof of an empty line must stand, and how long the output must be quiet.
    static constexpr Duration linexQuietWindow = std::chrono::milliseconds(150);
    // How long after the user's last key a proof, or the release of full-screen keys, may come.
    static constexpr Duration userByteGuard = std::chrono::seconds(2);

    enum class Phase {
        starting,  // no prompt since the hello
        atPrompt,
        running,   // a command runs or is about to
        ended,     // final
    };
    struct Wish {
        std::string sftpPath;
        std::optional<std::string> shellCwdAtWish;  // where the shell stood when it was made
        bool operator==(const Wish&) const = default;
    };
    // The last typed `cd` went to `target`, the shell reported `shellCwd` instead.
    struct MissedCd {
        std::string target;
        std::string shellCwd;
        bool operator==(const MissedCd&) const = default;
    };
    struct CwdReport {
        std::string path;           // server path
        bool changed = false;       // differs from the folder known before
        bool sentByZorvik = false;  // the arrival of the `cd` this gate typed
        bool operator==(const CwdReport&) const = default;
    };
    // Everything the gate knows; read through state(), changed only by the operations.
    struct State {
        std::optional<std::string> sftpHome;
        std::vector<filekitcore::ServerPathMapEntry> pathMap;
        std::optional<std::string> shellHome;
        Phase phase = Phase::starting;
        bool helloSeen = false;
        bool unsupported = false;
        bool cdWidget = false;
        bool widgetInFlight = false;
        bool lineReported = false;
        std::optional<RemotePathMapping> mapping;
        TypedKeyCount keys;
        std::optional<Instant> proofAt;
        std::optional<Instant> lastUserByteAt;
        bool byteTimeUnknown = false;
        bool typedSincePrompt = false;
        bool textLinexSincePrompt = false;
        bool altPromptSeen = false;
        std::optional<std::string> lastLine;
        std::int64_t outputAfterPrompt = 0;
        std::optional<Instant> lastOutputAt;
        std::optional<Wish> wish;
        std::optional<std::string> sentTarget;
        std::optional<MissedCd> missedCd;
        std::optional<std::string> shellCwd;
        std::optional<CwdReport> lastCwdReport;
        bool operator==(const State&) const = default;
    };

    RemoteFollowGate(std::optional<std::string> sftpHome, std::vector<filekitcore::ServerPathMapEntry> pathMap);

    // One message of the hooks.
    void observe(const IntegrationEvent& event, Instant at);
    // Ordinary output bytes of the shell.
    void noteOutput(std::int64_t count, Instant at);
    // Bytes the user sent: without a time, with the terminal's input mode and time, or counted
    // without content or time (`interrupt` when they end the line as Ctrl-C does).
    void noteBytesSent(std::span<const std::uint8_t> bytes);
    void noteBytesSent(std::span<const std::uint8_t> bytes, TypedKeyCount::InputMode mode, Instant at);
    void noteBytesSent(std::int64_t count, bool interrupt);
    void noteBytesSent(std::string_view bytes, TypedKeyCount::InputMode mode, Instant at) {
        noteBytesSent(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), mode, at);
    }
    // A line report, after observe() of the same message.
    void noteLinex(bool empty, Instant at);
    void noteAlternateScreen(bool active);

    // A pane wished the shell to go to this SFTP folder; an unusable path drops the wish.
    void wish(std::string_view sftpPath);
    void dropWish();
    // Right after decision() said send and before the line is written.
    void markSent();
    void sessionEnded();
    // True when the rows differ from the ones in use (the wish is dropped then).
    bool setPathMap(std::vector<filekitcore::ServerPathMapEntry> entries);

    bool helloReceived() const { return s_.helloSeen; }
    bool hasWish() const { return s_.wish.has_value(); }
    std::optional<std::string> wishedSftpPath() const;
    std::optional<std::string> wishedServerPath() const;
    // No wish is pending and the last typed `cd` did not arrive.
    bool lastCdMissed() const { return !s_.wish && s_.missedCd; }
    std::optional<std::string> pathPrefix() const;
    const std::optional<RemotePathMapping>& pathMapping() const { return s_.mapping; }
    // The mapping the two homes give, whatever the path map says.
    std::optional<RemotePathMapping> homeMapping() const;
    const std::optional<std::string>& shellCwd() const { return s_.shellCwd; }
    const std::optional<CwdReport>& lastCwdReport() const { return s_.lastCwdReport; }
    const State& state() const { return s_; }

    // Whether the wish may be typed now, and the line to type.
    RemoteFollowDecision decision(Instant now, bool followEnabled, bool alternateScreen) const;
    // What the tab's head shows; without an instant no time relieves typed keys.
    RemoteFollowStatus status(bool followEnabled, bool alternateScreen, std::optional<Instant> at) const;
    // How long until time alone may make a waiting wish sendable; none when time won't.
    std::optional<Duration> restRemaining(Instant now) const;

    bool operator==(const RemoteFollowGate&) const = default;

private:
    void shellMoved(std::string path);
    void dropSatisfiedWish();
    void rebuildMapping();
    std::optional<std::string> serverTarget(std::string_view sftpPath) const;
    TypedKeyCount openKeys(std::optional<Instant> at) const;
    bool lineEmpty() const;

    State s_;
};

}  // namespace zorvik::terminal
