#include "RemoteFS/Transport/SSHProcessTransport.h"

#include "Platform/Log.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Transport/ChildProcess.h"
#include "RemoteFS/Transport/SSHStderrClassifier.h"

#include <fmt/format.h>

#include <csignal>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

extern char** environ;

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::ClockDuration;
using filekitcore::SSHConnectFailure;

namespace {

const platform::Log& transportLog() {
    static const platform::Log log("quintaris.zorvik.remotefs", "transport");
    return log;
}

// The case name with its number, as "spawnFailed(2)".
std::string caseText(const ChildProcessError& error) {
    switch (error.kind) {
        case ChildProcessError::Kind::spawnFailed: return fmt::format("spawnFailed({})", error.code);
        case ChildProcessError::Kind::readFailed: return fmt::format("readFailed({})", error.code);
        case ChildProcessError::Kind::closed: return "closed";
    }
    return "closed";
}

}  // namespace

struct SSHProcessTransport::State {
    std::mutex lock;
    std::shared_ptr<ChildProcess> child;
    bool started = false;
    bool sentEOF = false;
    bool closed = false;
    std::optional<std::int32_t> exitCode;
    std::uint64_t nextWaiter = 1;
    std::map<std::uint64_t, std::stop_source> exitWaiters;
    std::optional<TransportTermination> termination;

    // Records the exit and wakes every bounded wait.
    void recordExit(std::int32_t code) {
        std::map<std::uint64_t, std::stop_source> waiters;
        {
            std::lock_guard guard(lock);
            exitCode = code;
            waiters.swap(exitWaiters);
        }
        for (auto& [id, wake] : waiters) wake.request_stop();
    }

    // The exit code once recorded; none when `limit` passes on `clock` first.
    std::optional<std::int32_t> waitForExit(ClockDuration limit, filekitcore::Clock& clock) {
        const auto deadline = clock.now() + limit;
        std::stop_source wake;
        std::uint64_t id = 0;
        {
            std::lock_guard guard(lock);
            if (exitCode) return exitCode;
            id = nextWaiter++;
            exitWaiters.emplace(id, wake);
        }
        clock.sleepUntil(deadline, wake.get_token());
        std::lock_guard guard(lock);
        exitWaiters.erase(id);
        return exitCode;
    }
};

SSHProcessTransport::SSHProcessTransport(SSHInvocation invocation, AskpassEnvironment askpass)
    : SSHProcessTransport(std::move(invocation), std::move(askpass), processEnvironment()) {}

SSHProcessTransport::SSHProcessTransport(SSHInvocation invocation, AskpassEnvironment askpass,
                                         SSHInvocation::Environment baseEnvironment, filekitcore::Clock& clock)
    : invocation_(std::move(invocation)),
      askpass_(std::move(askpass)),
      baseEnvironment_(std::move(baseEnvironment)),
      clock_(clock),
      state_(std::make_shared<State>()) {}

SSHProcessTransport::~SSHProcessTransport() = default;

SSHInvocation::Environment SSHProcessTransport::processEnvironment() {
    SSHInvocation::Environment result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        result.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
}

const char* SSHProcessTransport::name(RemnantOutcome outcome) {
    switch (outcome) {
        case RemnantOutcome::none: return "none";
        case RemnantOutcome::terminated: return "terminated";
        case RemnantOutcome::killed: return "killed";
    }
    return "none";
}

std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, AnyError> SSHProcessTransport::start() {
    {
        std::lock_guard guard(state_->lock);
        if (state_->closed) return std::unexpected(AnyError(SFTPSessionError::connectionClosed()));
        if (state_->started) return std::unexpected(AnyError(SFTPSessionError::protocolViolation("start zweimal")));
        state_->started = true;
    }
    auto started = ChildProcess::start(SSHInvocation::executable, invocation_.arguments(),
                                       invocation_.environment(baseEnvironment_, askpass_));
    if (!started)
        return std::unexpected(AnyError(
            SSHConnectFailure::sshExited(127, fmt::format("Zorvik: ssh nicht startbar ({})", caseText(started.error())))));
    std::shared_ptr<ChildProcess> child = std::move(*started);
    bool shutDownMeanwhile = false;
    {
        std::lock_guard guard(state_->lock);
        shutDownMeanwhile = state_->closed;
        if (!shutDownMeanwhile) state_->child = child;
    }
    if (shutDownMeanwhile) {
        ::kill(-child->processID(), SIGKILL);
        child->waitForExit();
        return std::unexpected(AnyError(SFTPSessionError::connectionClosed()));
    }
    std::thread([state = state_, child] {
        pthread_setname_np(pthread_self(), "zorvik.ssh.exit");
        state->recordExit(child->waitForExit());
    }).detach();
    return filekitcore::makePullStream<std::vector<std::uint8_t>>(
        [child](std::stop_token) -> filekitcore::StreamNext<std::vector<std::uint8_t>> {
            auto bytes = child->readOutput(static_cast<std::size_t>(RemoteFSLimits::transportReadBytes));
            if (!bytes) return std::unexpected(AnyError(SFTPSessionError::connectionClosed()));
            return std::move(*bytes);
        });
}

std::expected<void, SFTPSessionError> SSHProcessTransport::send(std::span<const std::uint8_t> bytes) {
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard guard(state_->lock);
        child = state_->child;
    }
    if (!child || !child->write(bytes)) return std::unexpected(SFTPSessionError::connectionClosed());
    return {};
}

std::optional<std::int32_t> SSHProcessTransport::processID() const {
    std::lock_guard guard(state_->lock);
    if (!state_->child) return std::nullopt;
    return state_->child->processID();
}

TransportTermination SSHProcessTransport::shutdown(ClockDuration grace) {
    std::shared_ptr<ChildProcess> child;
    bool closeInput = false;
    {
        std::lock_guard guard(state_->lock);
        state_->closed = true;
        if (state_->termination) return *state_->termination;
        child = state_->child;
        if (!child) return TransportTermination::clean();
        if (!state_->exitCode && !state_->sentEOF) {
            state_->sentEOF = true;
            closeInput = true;
        }
    }
    if (closeInput) child->closeInput();

    const pid_t group = child->processID();
    auto code = state_->waitForExit(grace, clock_);
    if (!code) {
        ::kill(-group, SIGTERM);
        code = state_->waitForExit(RemoteFSLimits::terminateGrace, clock_);
    }
    if (!code) {
        ::kill(-group, SIGKILL);
        code = state_->waitForExit(RemoteFSLimits::terminateGrace, clock_);
    }

    // What ssh started (a proxy command) stays in its group after ssh is gone.
    if (::kill(-group, 0) == 0) {
        const auto deadline = clock_.now() + RemoteFSLimits::terminateGrace;
        ::kill(-group, SIGTERM);
        auto outcome = RemnantOutcome::terminated;
        while (::kill(-group, 0) == 0) {
            const auto now = clock_.now();
            if (now >= deadline) {
                ::kill(-group, SIGKILL);
                outcome = RemnantOutcome::killed;
                break;
            }
            clock_.sleepUntil(std::min(now + RemoteFSLimits::groupRemnantPollInterval, deadline), {});
        }
        transportLog().info("Reste der ssh-Gruppe beendet: {}", name(outcome));
    }

    child->waitForErrorEOF(RemoteFSLimits::terminateGrace, clock_);
    const auto split = child->stderrSplit();
    bool sentEOF = false;
    {
        std::lock_guard guard(state_->lock);
        sentEOF = state_->sentEOF;
    }
    // No exit recorded even after SIGKILL: counted as killed.
    const auto termination = SSHStderrClassifier::termination(code.value_or(137), split.beforeOutput,
                                                              split.afterOutput, sentEOF, invocation_.target());
    transportLog().info("ssh beendet, Exit {}", code.value_or(-1));

    std::lock_guard guard(state_->lock);
    if (!state_->termination) state_->termination = termination;
    return *state_->termination;
}

}  // namespace zorvik::remotefs
