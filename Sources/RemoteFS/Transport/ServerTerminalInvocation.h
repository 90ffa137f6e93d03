#pragma once
// The ssh command line of an interactive shell on an SFTP server in a terminal tab: a
// pseudo-terminal, the file connection's configuration file, known hosts, host-key checking,
// user, port, key and jump hosts, and a bootstrap command the server's shell runs. The user's own
// ssh configuration stays in force except for five options; ssh asks its questions in the
// terminal itself, so no password-prompt variable reaches it.

#include "RemoteFS/Transport/SSHInvocation.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::remotefs {

enum class ServerTerminalInvocationError : std::uint8_t { invalidBootstrap, invalidConnection };

class ServerTerminalInvocation {
public:
    static constexpr const char* executable = SSHInvocation::executable;
    static constexpr std::int64_t maxBootstrapBytes = 100000;
    static const std::vector<std::string>& overriddenOptions();

    // The connection is checked again first (invalidConnection), then the bootstrap: 1 to
    // 100000 bytes without a NUL byte (invalidBootstrap).
    static std::expected<ServerTerminalInvocation, ServerTerminalInvocationError> make(
        SSHInvocation connection, std::string bootstrap, std::optional<std::string> sftpHome);

    const SSHInvocation& connection() const { return connection_; }
    const std::string& bootstrap() const { return bootstrap_; }
    const std::optional<std::string>& sftpHome() const { return sftpHome_; }

    // "-t", the five overrides, the connection's host arguments (SSHInvocation::hostArguments),
    // "--", the destination and the bootstrap as one argument.
    std::vector<std::string> arguments() const;
    // `base` without the terminal-integration and password-prompt variables, with TERM and
    // COLORTERM set, LANG set only when `base` has none, and SHELL=/bin/sh with jump hosts (the
    // shell ssh runs their proxy command with).
    SSHInvocation::Environment environment(const SSHInvocation::Environment& base) const;

    bool operator==(const ServerTerminalInvocation&) const = default;

private:
    ServerTerminalInvocation(SSHInvocation connection, std::string bootstrap, std::optional<std::string> sftpHome)
        : connection_(std::move(connection)), bootstrap_(std::move(bootstrap)), sftpHome_(std::move(sftpHome)) {}

    SSHInvocation connection_;
    std::string bootstrap_;
    std::optional<std::string> sftpHome_;
};

}  // namespace zorvik::remotefs
