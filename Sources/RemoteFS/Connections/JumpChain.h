#pragma once
// The whole way to a server through jump hosts, as ssh would take it from the user's
// configuration: the target's ProxyJump list (or its proxy command when that is ssh's own jump in
// plain form), and before the first hop of every such list that hop's own ProxyJump or plain proxy
// command, hop by hop. What comes out is one flat list, nearest hop first, which SSHInvocation
// starts hop by hop with the target's host-key checking and no route of the hop's own: no hop is
// ever started by a configuration block that could accept its key unasked. A way that cannot be
// read so (another proxy command, a loop, too many hops, a hop whose configuration ssh -G cannot
// give) is refused before anything is started.

#include "RemoteFS/Transport/SSHInvocation.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::remotefs {

struct SSHGConfig;

// How ssh -G says one host is reached: its "proxyjump" and "proxycommand" values, each absent when
// missing or "none".
struct JumpRoute {
    std::optional<std::string> proxyJump;
    std::optional<std::string> proxyCommand;

    static JumpRoute of(const SSHGConfig& config);
    bool operator==(const JumpRoute&) const = default;
};

struct JumpChainRefusal {
    enum class Kind : std::uint8_t { proxyCommand, loop, tooManyHops, invalidHop, unreadable, cancelled };
    Kind kind = Kind::invalidHop;
    std::string host;    // the host whose way is refused
    std::string detail;  // proxyCommand: the command; loop: the hops around it; unreadable: ssh -G's last line

    // The message the user reads, one line beginning "Zorvik: ".
    std::string text() const;
    bool operator==(const JumpChainRefusal&) const = default;
};

class JumpChain {
public:
    // How one hop of a checked list is reached; `text` is the hop as the list names it.
    using AskRoute = std::function<std::expected<JumpRoute, JumpChainRefusal>(const SSHJumpHop& hop,
                                                                             const std::string& text)>;

    // The flat hop list for `destination`, reached as `target` says, asking `ask` for every hop
    // whose own route counts; none without jump hosts. At most RemoteFSLimits::maxJumpHops hops.
    static std::expected<std::optional<std::string>, JumpChainRefusal> expand(const std::string& destination,
                                                                             const JumpRoute& target,
                                                                             const AskRoute& ask);

    // The hop of a proxy command that is ssh's own jump in plain form: "ssh" (or "/usr/bin/ssh",
    // after an optional "exec"), "-W" with "%h:%p" or "[%h]:%p", optionally "-q", "-l" user and
    // "-p" port, and one destination [user@]host, each a word of its own without quotes. The hop
    // in jump-list form; none for any other command.
    static std::optional<std::string> plainJump(std::string_view command);
};

}  // namespace zorvik::remotefs
