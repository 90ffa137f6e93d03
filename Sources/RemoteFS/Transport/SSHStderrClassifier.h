#pragma once
// Why an ssh child ended, from its exit status and the error lines it printed: a clean end or
// one of the connection failures. A pure function of its inputs. The texts are those of the
// OpenSSH client, matched case-sensitively by hand-written, anchored matchers that run in time
// linear in the line.

#include "RemoteFS/Transport/SFTPTransport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {
struct HostKeyChange;
}

namespace zorvik::remotefs {

struct ConnectionTarget;

struct SSHStderrClassifier {
    using Lines = std::vector<std::string>;

    // Exit status 0: clean when we ended the input, else connectionClosed; 255: ssh's own
    // failure (classify255); anything else: sshExited with the last 20 lines.
    static TransportTermination termination(std::int32_t exitCode, const Lines& stderrBeforeOutput,
                                            const Lines& stderrAfterOutput, bool weSentEOF,
                                            const ConnectionTarget& target);
    // `earlyCount`: how many of the lines came before the first byte of output.
    static filekitcore::SSHConnectFailure classify255(const Lines& lines, std::size_t earlyCount,
                                                      const ConnectionTarget& target);
    // Network and server failures recognised by fixed texts.
    static std::optional<filekitcore::SSHConnectFailure> otherFailure(const Lines& lines);
    // The details of a changed host key; none without a "Host key for … has changed" line that
    // names the target.
    static std::optional<filekitcore::HostKeyChange> hostKeyChange(const Lines& lines, const ConnectionTarget& target);
    // The host and port of the target's known-hosts entry that ssh named, if it named one.
    static std::optional<std::pair<std::string, int>> entryName(const std::optional<std::string>& name,
                                                                const ConnectionTarget& target);

    SSHStderrClassifier() = delete;
};

}  // namespace zorvik::remotefs
