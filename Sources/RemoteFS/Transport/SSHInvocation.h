#pragma once
// How the system's ssh client is started for one SFTP connection: the executable, the argument
// vector and the environment, and the checks that keep every outside value from being read by
// ssh as an option or by a shell as syntax. No shell is ever involved: every value is an argument
// of its own.

#include "RemoteFS/Connections/ConnectionTarget.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::remotefs {

enum class SSHInvocationError : std::uint8_t { invalidHost, invalidUser, invalidPort, invalidIdentityFile, invalidJumpHost };

// How ssh treats a host key it does not know, as the target's resolved configuration says
// (values that relax checking are forced to `ask` instead, see overrideStrictHostKeyChecking).
enum class SSHHostKeyChecking : std::uint8_t { ask, yes, acceptNew };

// ssh options that seal the client off from the user's own configuration and known hosts (tests
// and isolated runs); absent in production.
struct SSHClientIsolation {
    std::optional<std::string> configFile;
    std::string userKnownHostsFile;  // empty: ssh's own choice
    std::vector<std::string> extraOptions;  // each passed as "-o" and the option

    // "-F" and the file when given, "-o" "UserKnownHostsFile=…" when given, then "-o" and each
    // extra option.
    std::vector<std::string> arguments() const;

    // The configuration file ssh must be told of with "-F": `listed`, the file the application
    // lists the user's hosts from, when it is a regular file and not the file ssh reads by itself
    // (".ssh/config" in `accountHome`, the home folder of the password database, which ssh uses
    // whatever HOME says). None when the two are one file, or `listed` is none or missing.
    static std::optional<std::string> configFileToPass(const std::optional<std::string>& listed,
                                                       const std::optional<std::string>& accountHome);
    bool operator==(const SSHClientIsolation&) const = default;
};

// One part of a jump host list, split as ssh reads it: [user@]host[:port] or [user@][address][:port].
struct SSHJumpHop {
    std::optional<std::string> user;
    std::string host;  // an address without its brackets
    std::optional<std::string> port;
    bool operator==(const SSHJumpHop&) const = default;
};

// What makes ssh send each of its questions to the password-prompt relay.
struct AskpassEnvironment {
    std::string helper;      // path of the zvik-askpass program
    std::string socketPath;  // the bridge's listening socket
    std::string token;       // the attempt's token, 64 lower-case hexadecimal digits
    bool operator==(const AskpassEnvironment&) const = default;
};

class SSHInvocation {
public:
    using Environment = std::map<std::string, std::string>;

    static constexpr const char* executable = "/usr/bin/ssh";
    // "-e" "none" and the fixed "-o" options, in the order they are passed.
    static const std::vector<std::string>& fixedOptions();

    // Checks, in this order, the destination, the user, the port (1 to 65535), the identity file
    // (stored as resolvedIdentityFile gives it) and the jump host; the first failing check decides.
    static std::expected<SSHInvocation, SSHInvocationError> make(
        std::string destination, std::optional<std::string> user, std::optional<int> port,
        std::optional<std::string> identityFile, std::optional<std::string> jumpHost,
        bool overrideStrictHostKeyChecking, ConnectionTarget target,
        std::optional<SSHClientIsolation> isolation = std::nullopt,
        SSHHostKeyChecking hostKeyChecking = SSHHostKeyChecking::ask);

    const std::string& destination() const { return destination_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<int>& port() const { return port_; }
    const std::optional<std::string>& identityFile() const { return identityFile_; }
    const std::optional<std::string>& jumpHost() const { return jumpHost_; }
    bool overrideStrictHostKeyChecking() const { return overrideStrictHostKeyChecking_; }
    SSHHostKeyChecking hostKeyChecking() const { return hostKeyChecking_; }
    // The StrictHostKeyChecking value of the target, which every jump host gets as well: "ask"
    // when overridden, else the resolved one ("ask", "yes" or "accept-new").
    std::string_view hopHostKeyChecking() const;
    // A "stricthostkeychecking" value of ssh -G: "yes" or "true" is yes, "accept-new" acceptNew,
    // anything else ask.
    static SSHHostKeyChecking hostKeyCheckingOf(std::string_view value);
    const std::optional<SSHClientIsolation>& isolation() const { return isolation_; }
    const ConnectionTarget& target() const { return target_; }

    // The argument vector without the program name: the isolation's arguments, the fixed
    // options, "StrictHostKeyChecking=ask" when overridden, -l, -p, -i, the jump proxy command
    // (or none) as ProxyCommand, then "-s" "--" destination "sftp".
    std::vector<std::string> arguments() const;
    // What decides how ssh reaches and checks the server, for every ssh started for this
    // connection (the file connection and the server terminal alike): the isolation's arguments
    // (configuration file, known hosts), "StrictHostKeyChecking=ask" when overridden, -l, -p, -i
    // and the jump proxy command as ProxyCommand, or "ProxyCommand=none" without jump hosts: the
    // route is always the one given here, never a proxy of the host's own configuration block.
    std::vector<std::string> hostArguments() const;
    // When the connection goes through jump hosts: the proxy command that reaches the last hop
    // as ssh's own jump would, "ssh … -W '[%h]:%p' -- hop", with the isolation's arguments, the
    // fixed options and the target's "StrictHostKeyChecking=…" (hopHostKeyChecking) for that
    // hop too, and the hops before it as its own ProxyCommand in the same way ("none" for the
    // first hop): a hop's own configuration never relaxes the check of its key nor routes it
    // through a host of its own choice. Every word is single-quoted for sh, with "%" doubled for
    // ssh. None without jump hosts.
    std::optional<std::string> jumpProxyCommand() const;
    // `base` without SSH_ASKPASS_PROMPT, with SSH_ASKPASS, SSH_ASKPASS_REQUIRE=force,
    // ZVIK_ASKPASS_SOCKET and ZVIK_ASKPASS_TOKEN set from `askpass`; with a jump proxy command
    // also SHELL=/bin/sh, the shell ssh runs that command with.
    Environment environment(const Environment& base, const AskpassEnvironment& askpass) const;

    // Not empty, at most 253 bytes of valid UTF-8, no leading "-", and no white space, control
    // or format character, shell character ($ ( ) { } ` | & < > ' " ; \), comma, slash or "@".
    // A colon passes, so IPv6 addresses do.
    static bool isValidHost(std::string_view host);
    // Not empty, at most 256 bytes of valid UTF-8, no leading "-", and no white space, control
    // or format character, shell character, "@" or ":".
    static bool isValidUser(std::string_view user);
    // A comma-separated list of [user@]host[:port] or [user@][address][:port] parts, at most
    // 2048 bytes; an empty part makes the list invalid.
    static bool isValidJumpHost(std::string_view jumpHosts);
    // The parts of a list that passed isValidJumpHost, in order.
    static std::vector<SSHJumpHop> jumpHops(std::string_view jumpHosts);
    // "~" and "~/…" expanded with the real user's home folder; none for an empty path, a NUL byte,
    // a result that is not absolute or one longer than 4096 bytes.
    static std::optional<std::string> resolvedIdentityFile(std::string_view path);

    bool operator==(const SSHInvocation&) const = default;

private:
    SSHInvocation() = default;
    friend struct std::hash<SSHInvocation>;

    std::string destination_;
    std::optional<std::string> user_;
    std::optional<int> port_;
    std::optional<std::string> identityFile_;
    std::optional<std::string> jumpHost_;
    bool overrideStrictHostKeyChecking_ = false;
    SSHHostKeyChecking hostKeyChecking_ = SSHHostKeyChecking::ask;
    std::optional<SSHClientIsolation> isolation_;
    ConnectionTarget target_;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::SSHInvocation> {
    std::size_t operator()(const zorvik::remotefs::SSHInvocation& invocation) const noexcept;
};
template <>
struct std::hash<zorvik::remotefs::AskpassEnvironment> {
    std::size_t operator()(const zorvik::remotefs::AskpassEnvironment& askpass) const noexcept;
};
