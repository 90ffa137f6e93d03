#pragma once
// Asking the system's ssh client what it would really do for a target: `ssh -G` runs as a child,
// at most four at once (callers served strictly in the order they asked), each within a deadline
// after which it is asked to end and, a grace later, killed; its printed configuration becomes an
// SSHGConfig, and that the ConnectionTarget by which connections are shared.

#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/Connections/ConnectionTarget.h"
#include "RemoteFS/Transport/ChildProcess.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvik::filekitcore {
template <class T>
class OneShot;
}

namespace zorvik::remotefs {

// What one `ssh -G` child produced.
struct SSHGOutput {
    std::vector<std::uint8_t> stdoutBytes;  // at most RemoteFSLimits::maxSSHGOutputBytes
    std::int32_t exitCode = 0;
    std::string stderrTail;  // the last error lines, joined with LF
    bool overflowed = false;  // the output went past the limit and the child was killed
    bool operator==(const SSHGOutput&) const = default;
};

// One running `ssh -G` child.
class SSHGProcess {
public:
    virtual ~SSHGProcess() = default;
    virtual std::int32_t processID() const = 0;
    // Reads the child to its end and reaps it.
    virtual SSHGOutput collect() = 0;
    // Sends `signal` to the child's process group.
    virtual void signal(std::int32_t signal) = 0;
};

class ChildProcessSSHG final : public SSHGProcess {
public:
    explicit ChildProcessSSHG(std::shared_ptr<ChildProcess> child);

    // Starts /usr/bin/ssh with exactly these arguments and this environment and closes its input.
    static std::expected<std::shared_ptr<SSHGProcess>, ChildProcessError> launch(
        const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment);

    std::int32_t processID() const override;
    // Keeps at most maxSSHGOutputBytes of output: the read that would go past it kills the
    // group, and the rest is drained unread. The tail comes from the child's kept error output.
    SSHGOutput collect() override;
    void signal(std::int32_t signal) override;

private:
    std::shared_ptr<ChildProcess> child_;
};

struct SSHGFailure {
    enum class Kind : std::uint8_t { spawnFailed, timedOut, exited, unusable, cancelled };
    Kind kind = Kind::unusable;
    std::int32_t code = 0;    // exited
    std::string stderrTail;   // exited

    static SSHGFailure spawnFailed() { return {Kind::spawnFailed, 0, {}}; }
    static SSHGFailure timedOut() { return {Kind::timedOut, 0, {}}; }
    static SSHGFailure exited(std::int32_t code, std::string tail) { return {Kind::exited, code, std::move(tail)}; }
    static SSHGFailure unusable() { return {Kind::unusable, 0, {}}; }
    static SSHGFailure cancelled() { return {Kind::cancelled, 0, {}}; }
    bool operator==(const SSHGFailure&) const = default;
};

// The configuration `ssh -G` printed.
struct SSHGConfig {
    std::unordered_map<std::string, std::string> values;  // lower-case keys; the first line of a key wins
    std::vector<std::string> identityFiles;               // every identityfile line, in order

    static SSHGConfig parse(std::string_view text);
    ConnectionTarget target(const std::string& fallbackUser, const std::string& fallbackHost, int fallbackPort) const;
    // StrictHostKeyChecking is no, off or false: host-key questions are forced for the connection.
    bool relaxesHostKeyChecking() const;
    bool operator==(const SSHGConfig&) const = default;
};

class SSHConfigResolver {
public:
    using Launch = std::function<std::expected<std::shared_ptr<SSHGProcess>, ChildProcessError>(
        const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment)>;

    // Deadline and kill grace run on `clock`, which must outlive the resolver.
    SSHConfigResolver(Launch launch, filekitcore::Clock& clock);
    ~SSHConfigResolver();
    SSHConfigResolver(const SSHConfigResolver&) = delete;
    SSHConfigResolver& operator=(const SSHConfigResolver&) = delete;

    // Blocking. Waits for a slot (a stop does not end that wait), runs one child with exactly
    // these arguments and environment, and parses its output. `stop` ends the child: asked to
    // end at once, killed a grace later.
    std::expected<SSHGConfig, SSHGFailure> resolve(const std::vector<std::string>& arguments,
                                                   const std::map<std::string, std::string>& environment,
                                                   std::stop_token stop = {});

    // Collects `process` under the deadline: none when the deadline passed, whatever the child
    // did afterwards. A stop asks the child to end and kills it a grace later.
    static std::optional<SSHGOutput> run(const std::shared_ptr<SSHGProcess>& process, filekitcore::Clock& clock,
                                         std::stop_token stop);

    std::size_t running() const;
    std::size_t waiting() const;

private:
    void acquire();
    void release();

    Launch launch_;
    filekitcore::Clock& clock_;
    mutable std::mutex lock_;
    std::size_t running_ = 0;
    std::deque<std::shared_ptr<filekitcore::OneShot<bool>>> waiting_;
};

}  // namespace zorvik::remotefs
