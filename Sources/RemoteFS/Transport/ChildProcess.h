#pragma once
// One program run as a child of the application over three pipes, leading a process group of
// its own. Standard input is written in order by the child's writer thread, standard output is
// read on demand on the calling thread, standard error is drained continuously into a bounded
// ring by a thread of its own, and one more thread reaps the child (waitpid of its pid only).
//
// The writer thread blocks SIGPIPE for itself, so writing to a child that is gone fails with
// EPIPE; nothing process-wide changes. The child starts with every signal at its default
// disposition and an empty signal mask, and inherits no descriptor beyond 0, 1 and 2.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::remotefs {

struct ChildProcessError final : filekitcore::ErrorOf<ChildProcessError> {
    enum class Kind {
        spawnFailed,  // the child cannot be started; `code` is the errno or the spawn call's result
        closed,       // standard input is closed or no longer takes bytes
        readFailed,   // a read of standard output failed with `code`
    };
    Kind kind = Kind::closed;
    std::int32_t code = 0;

    static ChildProcessError spawnFailed(std::int32_t c) { return {Kind::spawnFailed, c}; }
    static ChildProcessError closed() { return {Kind::closed, 0}; }
    static ChildProcessError readFailed(std::int32_t c) { return {Kind::readFailed, c}; }

    std::string describe() const override;
    bool operator==(const ChildProcessError&) const = default;

private:
    ChildProcessError(Kind k, std::int32_t c) : kind(k), code(c) {}
};

class ChildProcess {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The collected standard error, split where the first byte of standard output was read.
    struct StderrSplit {
        std::vector<std::string> beforeOutput;
        std::vector<std::string> afterOutput;
    };

    // Starts `executable` (a path; PATH is not searched) with `arguments` (without the program
    // name) and exactly `environment`.
    static std::expected<std::shared_ptr<ChildProcess>, ChildProcessError> start(
        const std::string& executable, const std::vector<std::string>& arguments,
        const std::map<std::string, std::string>& environment);

    // Closes standard input if still open and standard output; sends no signal.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Also the id of the child's process group.
    std::int32_t processID() const { return processID_; }

    // Returns once every byte is written, after every write queued before it.
    std::expected<void, ChildProcessError> write(std::span<const std::uint8_t> bytes);
    // Returns at once; standard input closes after every write queued before it.
    void closeInput();
    // One read of at most `maxBytes` (positive) bytes; none at the end of the output.
    std::expected<std::optional<Bytes>, ChildProcessError> readOutput(std::size_t maxBytes);
    // The exit code once the child is reaped: the status, 128 plus the signal, or -1.
    std::int32_t waitForExit();
    // The exit code when the child has been reaped already.
    std::optional<std::int32_t> exitCode() const;
    // True once standard error has ended; false when `timeout` on `clock` passes first.
    bool waitForErrorEOF(filekitcore::ClockDuration timeout,
                         filekitcore::Clock& clock = filekitcore::ContinuousClock::shared());

    StderrSplit stderrSplit() const;
    // The last lines (at most RemoteFSLimits::maxStderrTailLines) of the collected standard
    // error, joined with LF.
    std::string stderrTail() const;
    // The shown lines of a stretch of error output: split at every line break, each cleaned
    // for display and cut to RemoteFSLimits::maxStderrBytes characters, empty ones dropped.
    static std::vector<std::string> lines(std::string_view bytes);
    // The last RemoteFSLimits::maxStderrTailLines of `lines`, joined with LF (none at the end).
    static std::string tail(const std::vector<std::string>& lines);

    // All standard-error bytes read so far, the ring's dropped ones included.
    std::int64_t errorBytesSeen() const;

    struct Shared;

private:
    ChildProcess(std::int32_t pid, int output, std::shared_ptr<Shared> shared);

    std::int32_t processID_;
    int output_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace zorvik::remotefs
