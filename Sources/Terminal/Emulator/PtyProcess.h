#pragma once
// One program in a pseudo-terminal: started with exactly the launch values, its output read
// without blocking, its input written, its window size and its end (through a process file
// descriptor, with the raw wait status). One thread drives a process object.

#include "FileKitCore/AnyError.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorvik::terminal {

struct LaunchSpec;

// The program could not be started: the system's error number and the executable's path.
struct PtyStartError final : filekitcore::ErrorOf<PtyStartError> {
    std::int32_t code = 0;
    std::string path;

    PtyStartError(std::int32_t c, std::string p) : code(c), path(std::move(p)) {}
    std::optional<std::int32_t> errnoValue() const override { return code; }
    std::string describe() const override;
    bool operator==(const PtyStartError&) const = default;
};

struct PtyWindowSize {
    int rows = 24;
    int cols = 80;
};

// The terminal's input mode as the program in the foreground set it.
struct PtyInputMode {
    bool canonical = false;
    bool echo = false;
    bool operator==(const PtyInputMode&) const = default;
};

class PtyProcess {
public:
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    static constexpr std::size_t readChunkBytes = 64 * 1024;

    // Starts `spec.executable` with argument 0 `spec.execName`, `spec.args` and exactly
    // `spec.environmentStrings()`, in `startFolder` (else the environment's HOME, else "/").
    // A failed exec is reported here, before the call returns.
    static std::expected<std::unique_ptr<PtyProcess>, PtyStartError> start(const LaunchSpec& spec,
                                                                            const std::filesystem::path& startFolder,
                                                                            PtyWindowSize size);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Non-blocking, closed on exec; readable when output waits or the terminal hung up.
    int masterFd() const { return master_; }
    // Readable once the process has ended.
    int pidFd() const { return pidfd_; }

    enum class ReadStop { drained, budgetSpent, endOfOutput };
    // Reads 64 KiB at a time into `sink` until nothing waits, the budget is spent or the
    // terminal has no writer left (EIO): the output stays in the kernel's buffer otherwise,
    // which stops the writer. The buffer is the process's own, kept from one call to the next.
    ReadStop readAvailable(std::chrono::nanoseconds budget, const Sink& sink);
    bool outputEnded() const { return outputEnded_; }
    // Whether output waits to be read, asked without waiting for the kernel to hand over output
    // it is still processing (as a poll or a read of the master does).
    bool outputWaiting() const;

    // Writes what the terminal takes now and keeps the rest for flushInput() (when the master
    // is writable again). False when the terminal is gone.
    bool write(std::span<const std::uint8_t> bytes);
    bool flushInput();
    bool hasPendingInput() const { return !pendingInput_.empty(); }

    bool resize(PtyWindowSize size);

    // The raw wait status once the process has ended (it is reaped then); none while it runs.
    std::optional<int> pollExit();
    // Blocks until the process has ended and returns its raw wait status.
    int waitExit();
    bool running() const { return !waitStatus_; }
    std::optional<int> waitStatus() const { return waitStatus_; }

    // The process's group and session, the terminal's foreground group (-1 when unknown).
    pid_t processGroup() const;
    pid_t sessionId() const;
    pid_t foregroundGroup() const;
    std::optional<PtyInputMode> inputMode() const;
    static bool signalGroup(pid_t group, int signal);

private:
    PtyProcess(pid_t pid, int master, int pidfd) : pid_(pid), master_(master), pidfd_(pidfd) {}
    std::optional<int> reap(bool block);

    pid_t pid_;
    int master_;
    int pidfd_;
    std::optional<int> waitStatus_;
    bool outputEnded_ = false;
    std::string pendingInput_;
    std::vector<std::uint8_t> readBuffer_;
};

}  // namespace zorvik::terminal
