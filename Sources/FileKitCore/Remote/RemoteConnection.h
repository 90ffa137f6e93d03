#pragma once
// The values in which the SFTP side talks about connections: why an attempt failed
// (SSHConnectFailure, with the changed-host-key report HostKeyChange), the state of a
// connection (ConnectionState) and the label of a server account (RemoteLabel).
// Held in memory only; nothing here is stored.

#include "FileKitCore/AnyError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {

struct KnownHostsLocation {
    std::string file;  // the known-hosts file as reported
    std::int64_t line = 0;
    bool operator==(const KnownHostsLocation&) const = default;
};

struct HostKeyChange {
    std::string host;
    int port = 22;
    std::string keyType;
    std::string newFingerprint;
    std::vector<KnownHostsLocation> offending;  // in the order ssh reported them

    // The command that removes the stale key from the user's own known-hosts file.
    std::string removeCommand() const { return removeCommand(defaultUserKnownHostsPath()); }
    // "ssh-keygen -R <host spec>" and, when the first offending entry lies in another file,
    // " -f <file>"; every outside text is quoted for the shell and stays one word.
    std::string removeCommand(const std::string& userKnownHosts) const;
    // The real user's home directory from the user database, then "/.ssh/known_hosts".
    static std::string defaultUserKnownHostsPath();

    bool operator==(const HostKeyChange&) const = default;
};

struct SSHConnectFailure final : ErrorOf<SSHConnectFailure> {
    struct HostKeyChanged {
        HostKeyChange change;
        bool operator==(const HostKeyChanged&) const = default;
    };
    struct HostKeyRejected {
        bool operator==(const HostKeyRejected&) const = default;
    };
    struct AuthenticationFailed {
        std::string methods;
        bool operator==(const AuthenticationFailed&) const = default;
    };
    struct HostNotFound {
        std::string host;
        bool operator==(const HostNotFound&) const = default;
    };
    struct ConnectionRefused {
        bool operator==(const ConnectionRefused&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    struct HostUnreachable {
        bool operator==(const HostUnreachable&) const = default;
    };
    struct NetworkUnreachable {
        bool operator==(const NetworkUnreachable&) const = default;
    };
    struct ConnectionClosed {
        bool operator==(const ConnectionClosed&) const = default;
    };
    struct TooManyConnections {
        bool operator==(const TooManyConnections&) const = default;
    };
    struct SftpSubsystemUnavailable {
        bool operator==(const SftpSubsystemUnavailable&) const = default;
    };
    struct SftpVersionUnsupported {
        std::uint32_t version;
        bool operator==(const SftpVersionUnsupported&) const = default;
    };
    struct PromptTimedOut {
        bool operator==(const PromptTimedOut&) const = default;
    };
    struct CancelledByUser {
        bool operator==(const CancelledByUser&) const = default;
    };
    struct ProtocolViolation {
        bool operator==(const ProtocolViolation&) const = default;
    };
    struct SshExited {
        std::int32_t code;
        std::string stderrTail;
        bool operator==(const SshExited&) const = default;
    };

    // The alternatives in declaration order; Kind follows the same order.
    using Value = std::variant<HostKeyChanged, HostKeyRejected, AuthenticationFailed, HostNotFound,
                               ConnectionRefused, TimedOut, HostUnreachable, NetworkUnreachable, ConnectionClosed,
                               TooManyConnections, SftpSubsystemUnavailable, SftpVersionUnsupported, PromptTimedOut,
                               CancelledByUser, ProtocolViolation, SshExited>;
    enum class Kind : std::uint8_t {
        hostKeyChanged,
        hostKeyRejected,
        authenticationFailed,
        hostNotFound,
        connectionRefused,
        timedOut,
        hostUnreachable,
        networkUnreachable,
        connectionClosed,
        tooManyConnections,
        sftpSubsystemUnavailable,
        sftpVersionUnsupported,
        promptTimedOut,
        cancelledByUser,
        protocolViolation,
        sshExited,
    };

    Value value;

    SSHConnectFailure(Value v) : value(std::move(v)) {}  // NOLINT: implicit from a case

    static SSHConnectFailure hostKeyChanged(HostKeyChange change) { return Value(HostKeyChanged{std::move(change)}); }
    static SSHConnectFailure hostKeyRejected() { return Value(HostKeyRejected{}); }
    static SSHConnectFailure authenticationFailed(std::string methods) { return Value(AuthenticationFailed{std::move(methods)}); }
    static SSHConnectFailure hostNotFound(std::string host) { return Value(HostNotFound{std::move(host)}); }
    static SSHConnectFailure connectionRefused() { return Value(ConnectionRefused{}); }
    static SSHConnectFailure timedOut() { return Value(TimedOut{}); }
    static SSHConnectFailure hostUnreachable() { return Value(HostUnreachable{}); }
    static SSHConnectFailure networkUnreachable() { return Value(NetworkUnreachable{}); }
    static SSHConnectFailure connectionClosed() { return Value(ConnectionClosed{}); }
    static SSHConnectFailure tooManyConnections() { return Value(TooManyConnections{}); }
    static SSHConnectFailure sftpSubsystemUnavailable() { return Value(SftpSubsystemUnavailable{}); }
    static SSHConnectFailure sftpVersionUnsupported(std::uint32_t version) { return Value(SftpVersionUnsupported{version}); }
    static SSHConnectFailure promptTimedOut() { return Value(PromptTimedOut{}); }
    static SSHConnectFailure cancelledByUser() { return Value(CancelledByUser{}); }
    static SSHConnectFailure protocolViolation() { return Value(ProtocolViolation{}); }
    static SSHConnectFailure sshExited(std::int32_t code, std::string stderrTail) {
        return Value(SshExited{code, std::move(stderrTail)});
    }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    std::string describe() const override;
    bool operator==(const SSHConnectFailure& other) const { return value == other.value; }
};

struct RemoteLabel {
    std::string user;
    std::string host;
    int port = 22;

    // host on port 22; [host]:port for an IPv6 address; host:port otherwise.
    std::string hostText() const;
    // user@hostText
    std::string accountText() const { return user + "@" + hostText(); }

    bool operator==(const RemoteLabel&) const = default;
};

struct ConnectionState {
    struct Connecting {
        bool operator==(const Connecting&) const = default;
    };
    struct WaitingForUser {
        bool operator==(const WaitingForUser&) const = default;
    };
    struct Connected {
        bool operator==(const Connected&) const = default;
    };
    struct Reconnecting {
        int attempt;
        bool operator==(const Reconnecting&) const = default;
    };
    struct Lost {
        SSHConnectFailure failure;
        bool operator==(const Lost&) const = default;
    };
    struct Closed {
        bool operator==(const Closed&) const = default;
    };

    using Value = std::variant<Connecting, WaitingForUser, Connected, Reconnecting, Lost, Closed>;
    enum class Kind : std::uint8_t { connecting, waitingForUser, connected, reconnecting, lost, closed };

    Value value;

    static ConnectionState connecting() { return {Connecting{}}; }
    static ConnectionState waitingForUser() { return {WaitingForUser{}}; }
    static ConnectionState connected() { return {Connected{}}; }
    static ConnectionState reconnecting(int attempt) { return {Reconnecting{attempt}}; }
    static ConnectionState lost(SSHConnectFailure failure) { return {Lost{std::move(failure)}}; }
    static ConnectionState closed() { return {Closed{}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value); }

    bool operator==(const ConnectionState&) const = default;
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::KnownHostsLocation> {
    std::size_t operator()(const zorvik::filekitcore::KnownHostsLocation& l) const noexcept;
};
template <>
struct std::hash<zorvik::filekitcore::HostKeyChange> {
    std::size_t operator()(const zorvik::filekitcore::HostKeyChange& c) const noexcept;
};
template <>
struct std::hash<zorvik::filekitcore::SSHConnectFailure> {
    std::size_t operator()(const zorvik::filekitcore::SSHConnectFailure& f) const noexcept;
};
template <>
struct std::hash<zorvik::filekitcore::RemoteLabel> {
    std::size_t operator()(const zorvik::filekitcore::RemoteLabel& l) const noexcept;
};
template <>
struct std::hash<zorvik::filekitcore::ConnectionState> {
    std::size_t operator()(const zorvik::filekitcore::ConnectionState& s) const noexcept;
};
