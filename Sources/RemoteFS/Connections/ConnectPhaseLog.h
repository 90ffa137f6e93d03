#pragma once
// The diagnostic trail of one connect attempt in the log (category "connect"): where it goes,
// the addresses of the target, when ssh started, which prompts came, when the SFTP handshake
// finished, when the connection was ready, and after which phase it failed and why. Every line
// carries the milliseconds since start(). Copies share one progress record.

#include "FileKitCore/Concurrency/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
struct SSHConnectFailure;
}

namespace zorvik::remotefs {

struct ResolvedAddress {
    enum class Family : std::uint8_t { ipv4, ipv6 };
    Family family = Family::ipv4;
    std::string text;  // the numeric address
    bool operator==(const ResolvedAddress&) const = default;
};

struct ConnectPhase {
    struct Start {
        bool operator==(const Start&) const = default;
    };
    struct SSHStarted {
        std::int32_t pid = 0;
        bool operator==(const SSHStarted&) const = default;
    };
    struct Askpass {
        std::string kind;  // "hostKeyNew", "passphrase", "password", "confirm", "notice", "freeText"
        bool operator==(const Askpass&) const = default;
    };
    struct HandshakeDone {
        bool operator==(const HandshakeDone&) const = default;
    };
    struct Ready {
        std::string startDirectory;
        bool operator==(const Ready&) const = default;
    };
    using Value = std::variant<Start, SSHStarted, Askpass, HandshakeDone, Ready>;
    Value value;

    static ConnectPhase start() { return {Start{}}; }
    static ConnectPhase sshStarted(std::int32_t pid) { return {SSHStarted{pid}}; }
    static ConnectPhase askpass(std::string kind) { return {Askpass{std::move(kind)}}; }
    static ConnectPhase handshakeDone() { return {HandshakeDone{}}; }
    static ConnectPhase ready(std::string startDirectory) { return {Ready{std::move(startDirectory)}}; }

    // The phase's name in a failure line.
    std::string_view name() const;
    bool operator==(const ConnectPhase&) const = default;
};

class ConnectPhaseLog {
public:
    // A finished line and its private detail.
    using Sink = std::function<void(const std::string& message, const std::optional<std::string>& privateDetail)>;
    // Blocking address lookup; none when it failed.
    using Resolve = std::function<std::optional<std::vector<ResolvedAddress>>(const std::string& host)>;

    static constexpr filekitcore::ClockDuration lookupLimit = std::chrono::seconds(2);

    // `clock` (a monotonic clock that counts while the machine sleeps) stamps the lines and
    // limits the address lookup; it must outlive every lookup the log starts.
    ConnectPhaseLog(Sink sink, filekitcore::Clock& clock, Resolve resolve);
    // Lines to the log at info level, the real clock and the system's resolver.
    static ConnectPhaseLog system();
    // Writes to the log: subsystem "quintaris.zorvik.remotefs", category "connect", info level,
    // the detail private.
    static Sink systemSink();

    // Begins the trail; without a proxy it starts the address lookup and does not wait for it.
    void start(const std::string& alias, const std::string& target, bool viaProxy) const;
    void phase(const ConnectPhase& phase) const;
    void failed(const ConnectPhase& in, std::string_view reason) const;
    // The phase most recently reached.
    ConnectPhase reached() const;

    // The failure's case name; the server version and the exit code are the only payloads added.
    static std::string reason(const filekitcore::SSHConnectFailure& failure);
    // getaddrinfo (any family, stream sockets) and numeric getnameinfo, each address once.
    static std::optional<std::vector<ResolvedAddress>> lookup(const std::string& host);
    static std::string addressesText(const std::optional<std::vector<ResolvedAddress>>& addresses);

    // Stamps one line and hands it to the sink.
    void emit(std::string_view message, std::optional<std::string> privateDetail = std::nullopt) const;

private:
    struct Box;
    void resolveInBackground(const std::string& target) const;

    std::shared_ptr<Box> box_;
};

}  // namespace zorvik::remotefs
