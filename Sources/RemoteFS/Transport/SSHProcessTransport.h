#pragma once
// The transport under an SFTP session: the system's ssh client as a child process whose
// standard input and output carry the session's bytes. Shutdown ends ssh in stages (end of input,
// the grace, SIGTERM, SIGKILL, always to the whole process group), sweeps what ssh left in its
// group (a proxy command), and classifies how ssh ended from its exit status and error output.
//
// Every wait of shutdown is bounded and runs on the injected clock. While ssh runs, a thread that
// waits for its exit keeps the transport's state alive; releasing the transport does not end ssh.

#include "RemoteFS/Transport/SFTPTransport.h"
#include "RemoteFS/Transport/SSHInvocation.h"

#include <memory>
#include <string>

namespace zorvik::remotefs {

class SSHProcessTransport final : public SFTPTransport {
public:
    // What was left in ssh's process group once ssh itself had ended.
    enum class RemnantOutcome : std::uint8_t { none, terminated, killed };

    // The application's own process environment, read now, as the base environment.
    SSHProcessTransport(SSHInvocation invocation, AskpassEnvironment askpass);
    SSHProcessTransport(SSHInvocation invocation, AskpassEnvironment askpass, SSHInvocation::Environment baseEnvironment,
                        filekitcore::Clock& clock = filekitcore::ContinuousClock::shared());
    ~SSHProcessTransport() override;
    SSHProcessTransport(const SSHProcessTransport&) = delete;
    SSHProcessTransport& operator=(const SSHProcessTransport&) = delete;

    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override;
    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override;
    TransportTermination shutdown(filekitcore::ClockDuration grace) override;
    std::optional<std::int32_t> processID() const override;

    const SSHInvocation& invocation() const { return invocation_; }

    // The process's environment as a map.
    static SSHInvocation::Environment processEnvironment();
    // "none", "terminated" or "killed".
    static const char* name(RemnantOutcome outcome);

    struct State;

private:
    SSHInvocation invocation_;
    AskpassEnvironment askpass_;
    SSHInvocation::Environment baseEnvironment_;
    filekitcore::Clock& clock_;
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::remotefs
