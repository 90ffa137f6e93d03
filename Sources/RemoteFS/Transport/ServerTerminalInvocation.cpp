#include "RemoteFS/Transport/ServerTerminalInvocation.h"

namespace zorvik::remotefs {

const std::vector<std::string>& ServerTerminalInvocation::overriddenOptions() {
    static const std::vector<std::string> options{"RemoteCommand=none", "ForkAfterAuthentication=no",
                                                  "PermitLocalCommand=no", "SessionType=default", "StdinNull=no"};
    return options;
}

std::expected<ServerTerminalInvocation, ServerTerminalInvocationError> ServerTerminalInvocation::make(
    SSHInvocation connection, std::string bootstrap, std::optional<std::string> sftpHome) {
    const auto& c = connection;
    const bool validConnection =
        SSHInvocation::isValidHost(c.destination()) && (!c.user() || SSHInvocation::isValidUser(*c.user())) &&
        (!c.port() || (*c.port() >= 1 && *c.port() <= 65535)) &&
        (!c.identityFile() || SSHInvocation::resolvedIdentityFile(*c.identityFile())) &&
        (!c.jumpHost() || SSHInvocation::isValidJumpHost(*c.jumpHost()));
    if (!validConnection) return std::unexpected(ServerTerminalInvocationError::invalidConnection);
    if (bootstrap.empty() || static_cast<std::int64_t>(bootstrap.size()) > maxBootstrapBytes ||
        bootstrap.find('\0') != std::string::npos)
        return std::unexpected(ServerTerminalInvocationError::invalidBootstrap);
    return ServerTerminalInvocation(std::move(connection), std::move(bootstrap), std::move(sftpHome));
}

std::vector<std::string> ServerTerminalInvocation::arguments() const {
    std::vector<std::string> result{"-t"};
    for (const auto& option : overriddenOptions()) result.insert(result.end(), {"-o", option});
    // The same configuration, known hosts, host-key checking and route as the file connection.
    const auto host = connection_.hostArguments();
    result.insert(result.end(), host.begin(), host.end());
    result.insert(result.end(), {"--", connection_.destination(), bootstrap_});
    return result;
}

SSHInvocation::Environment ServerTerminalInvocation::environment(const SSHInvocation::Environment& base) const {
    SSHInvocation::Environment result = base;
    for (const char* name : {"ZORVIK_TERMINAL_DIR", "ZDOTDIR", "ZORVIK_NO_INTEGRATION", "SSH_ASKPASS",
                             "SSH_ASKPASS_REQUIRE", "SSH_ASKPASS_PROMPT", "ZVIK_ASKPASS_SOCKET", "ZVIK_ASKPASS_TOKEN"})
        result.erase(name);
    result["TERM"] = "xterm-256color";
    result["COLORTERM"] = "truecolor";
    if (!result.contains("LANG")) result["LANG"] = "de_DE.UTF-8";
    // ssh runs the jump hosts' proxy command with the user's shell; its quoting is sh's.
    if (connection_.jumpProxyCommand()) result["SHELL"] = "/bin/sh";
    return result;
}

}  // namespace zorvik::remotefs
