#include "FileKitCore/Remote/RemoteConnection.h"

#include "FileKitCore/HashCombine.h"

#include "Platform/Environment.h"

#include <fmt/format.h>

namespace zorvik::filekitcore {

namespace {

// POSIX single-quote quoting: the text inside single quotes, each single quote written as
// quote, backslash, quote, quote. The result is always exactly one shell word.
std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

}  // namespace

std::string HostKeyChange::removeCommand(const std::string& userKnownHosts) const {
    const std::string hostSpec = port == 22 ? host : fmt::format("[{}]:{}", host, port);
    std::string command = "ssh-keygen -R " + shellQuoted(hostSpec);
    if (!offending.empty() && offending.front().file != userKnownHosts)
        command += " -f " + shellQuoted(offending.front().file);
    return command;
}

std::string HostKeyChange::defaultUserKnownHostsPath() {
    return platform::realUserHome().value_or("") + "/.ssh/known_hosts";
}

std::string SSHConnectFailure::describe() const {
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, HostKeyChanged>)
                return fmt::format("ssh: host key changed ({} {})", c.change.keyType, c.change.newFingerprint);
            else if constexpr (std::is_same_v<C, HostKeyRejected>)
                return "ssh: host key rejected";
            else if constexpr (std::is_same_v<C, AuthenticationFailed>)
                return fmt::format("ssh: authentication failed (methods: {})", c.methods);
            else if constexpr (std::is_same_v<C, HostNotFound>)
                return "ssh: host not found";
            else if constexpr (std::is_same_v<C, ConnectionRefused>)
                return "ssh: connection refused";
            else if constexpr (std::is_same_v<C, TimedOut>)
                return "ssh: timed out";
            else if constexpr (std::is_same_v<C, HostUnreachable>)
                return "ssh: host unreachable";
            else if constexpr (std::is_same_v<C, NetworkUnreachable>)
                return "ssh: network unreachable";
            else if constexpr (std::is_same_v<C, ConnectionClosed>)
                return "ssh: connection closed";
            else if constexpr (std::is_same_v<C, TooManyConnections>)
                return "ssh: too many connections";
            else if constexpr (std::is_same_v<C, SftpSubsystemUnavailable>)
                return "ssh: no sftp subsystem";
            else if constexpr (std::is_same_v<C, SftpVersionUnsupported>)
                return fmt::format("ssh: sftp version {} unsupported", c.version);
            else if constexpr (std::is_same_v<C, PromptTimedOut>)
                return "ssh: prompt timed out";
            else if constexpr (std::is_same_v<C, CancelledByUser>)
                return "ssh: cancelled by user";
            else if constexpr (std::is_same_v<C, ProtocolViolation>)
                return "ssh: protocol violation";
            else
                return fmt::format("ssh: exited with status {}", c.code);
        },
        value);
}

std::string RemoteLabel::hostText() const {
    if (port == 22) return host;
    if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
    return fmt::format("{}:{}", host, port);
}

}  // namespace zorvik::filekitcore

using namespace zorvik::filekitcore;

std::size_t std::hash<KnownHostsLocation>::operator()(const KnownHostsLocation& l) const noexcept {
    std::size_t seed = 0;
    hashField(seed, l.file);
    hashField(seed, l.line);
    return seed;
}

std::size_t std::hash<HostKeyChange>::operator()(const HostKeyChange& c) const noexcept {
    std::size_t seed = 0;
    hashField(seed, c.host);
    hashField(seed, c.port);
    hashField(seed, c.keyType);
    hashField(seed, c.newFingerprint);
    hashCombine(seed, c.offending.size());
    for (const auto& l : c.offending) hashField(seed, l);
    return seed;
}

std::size_t std::hash<SSHConnectFailure>::operator()(const SSHConnectFailure& f) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, f.value.index());
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, SSHConnectFailure::HostKeyChanged>)
                hashField(seed, c.change);
            else if constexpr (std::is_same_v<C, SSHConnectFailure::AuthenticationFailed>)
                hashField(seed, c.methods);
            else if constexpr (std::is_same_v<C, SSHConnectFailure::HostNotFound>)
                hashField(seed, c.host);
            else if constexpr (std::is_same_v<C, SSHConnectFailure::SftpVersionUnsupported>)
                hashField(seed, c.version);
            else if constexpr (std::is_same_v<C, SSHConnectFailure::SshExited>) {
                hashField(seed, c.code);
                hashField(seed, c.stderrTail);
            }
        },
        f.value);
    return seed;
}

std::size_t std::hash<RemoteLabel>::operator()(const RemoteLabel& l) const noexcept {
    std::size_t seed = 0;
    hashField(seed, l.user);
    hashField(seed, l.host);
    hashField(seed, l.port);
    return seed;
}

std::size_t std::hash<ConnectionState>::operator()(const ConnectionState& s) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, s.value.index());
    if (const auto* r = s.as<ConnectionState::Reconnecting>()) hashField(seed, r->attempt);
    if (const auto* l = s.as<ConnectionState::Lost>()) hashField(seed, l->failure);
    return seed;
}
