#include "RemoteFS/Connections/SSHConfigResolver.h"

#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Transport/ChildProcess.h"
#include "RemoteFS/Transport/SSHInvocation.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <thread>

namespace zorvik::remotefs {

using filekitcore::ClockInstant;

// MARK: ChildProcessSSHG

ChildProcessSSHG::ChildProcessSSHG(std::shared_ptr<ChildProcess> child) : child_(std::move(child)) {}

std::expected<std::shared_ptr<SSHGProcess>, ChildProcessError> ChildProcessSSHG::launch(
    const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
    auto child = ChildProcess::start(SSHInvocation::executable, arguments, environment);
    if (!child) return std::unexpected(child.error());
    (*child)->closeInput();
    return std::make_shared<ChildProcessSSHG>(std::move(*child));
}

std::int32_t ChildProcessSSHG::processID() const { return child_->processID(); }

void ChildProcessSSHG::signal(std::int32_t signal) { ::kill(-child_->processID(), signal); }

SSHGOutput ChildProcessSSHG::collect() {
    constexpr auto limit = static_cast<std::size_t>(RemoteFSLimits::maxSSHGOutputBytes);
    SSHGOutput output;
    for (;;) {
        auto chunk = child_->readOutput(limit);
        if (!chunk || !*chunk) break;  // a read error keeps what was read; the exit code decides
        if (output.overflowed) continue;
        const auto& bytes = **chunk;
        if (output.stdoutBytes.size() + bytes.size() <= limit) {
            output.stdoutBytes.insert(output.stdoutBytes.end(), bytes.begin(), bytes.end());
        } else {
            signal(SIGKILL);
            output.overflowed = true;
        }
    }
    output.exitCode = child_->waitForExit();
    // The error output ends with the child; the bound only guards against a descendant holding it.
    child_->waitForErrorEOF(std::chrono::seconds(1));
    output.stderrTail = child_->stderrTail();
    return output;
}

// MARK: SSHGConfig

namespace {

// Line breaks of `ssh -G` output: LF, CR, CR LF, VT, FF, NEL, LS and PS.
std::size_t lineBreakLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
        return 3;
    return 0;
}

std::optional<int> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

SSHGConfig SSHGConfig::parse(std::string_view text) {
    SSHGConfig config;
    auto takeLine = [&](std::string_view line) {
        const auto space = line.find(' ');
        if (line.empty() || space == std::string_view::npos) return;
        std::string key = filekitcore::unicode::lowercased(line.substr(0, space));
        std::string value(line.substr(space + 1));
        if (key == "identityfile")
            config.identityFiles.push_back(std::move(value));
        else
            config.values.try_emplace(std::move(key), std::move(value));
    };
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t length = lineBreakLength(text, i)) {
            takeLine(text.substr(begin, i - begin));
            i += length;
            begin = i;
        } else {
            ++i;
        }
    }
    takeLine(text.substr(begin));
    return config;
}

ConnectionTarget SSHGConfig::target(const std::string& fallbackUser, const std::string& fallbackHost,
                                    int fallbackPort) const {
    auto value = [&](const char* key) -> const std::string* {
        const auto found = values.find(key);
        return found == values.end() ? nullptr : &found->second;
    };
    auto unlessNone = [&](const char* key) -> std::optional<std::string> {
        const std::string* v = value(key);
        if (v == nullptr || *v == "none") return std::nullopt;
        return *v;
    };
    ConnectionTarget target;
    target.user = value("user") ? *value("user") : fallbackUser;
    target.hostname = value("hostname") ? *value("hostname") : fallbackHost;
    const std::string* port = value("port");
    target.port = port ? decimal(*port).value_or(fallbackPort) : fallbackPort;
    target.proxy = unlessNone("proxyjump");
    if (!target.proxy) target.proxy = unlessNone("proxycommand");
    target.hostKeyAlias = unlessNone("hostkeyalias");
    target.identityFiles = identityFiles;
    if (const std::string* agent = value("identityagent")) target.identityAgent = *agent;
    return target;
}

bool SSHGConfig::relaxesHostKeyChecking() const {
    const auto found = values.find("stricthostkeychecking");
    if (found == values.end()) return false;
    const std::string value = filekitcore::unicode::lowercased(found->second);
    return value == "false" || value == "no" || value == "off";
}

// MARK: SSHConfigResolver

SSHConfigResolver::SSHConfigResolver(Launch launch, filekitcore::Clock& clock)
    : launch_(std::move(launch)), clock_(clock) {}

SSHConfigResolver::~SSHConfigResolver() = default;

std::size_t SSHConfigResolver::running() const {
    std::lock_guard guard(lock_);
    return running_;
}

std::size_t SSHConfigResolver::waiting() const {
    std::lock_guard guard(lock_);
    return waiting_.size();
}

void SSHConfigResolver::acquire() {
    std::shared_ptr<filekitcore::OneShot<bool>> turn;
    {
        std::lock_guard guard(lock_);
        if (running_ < static_cast<std::size_t>(RemoteFSLimits::maxParallelSSHG)) {
            ++running_;
            return;
        }
        turn = std::make_shared<filekitcore::OneShot<bool>>();
        waiting_.push_back(turn);
    }
    turn->wait();
}

void SSHConfigResolver::release() {
    std::shared_ptr<filekitcore::OneShot<bool>> next;
    {
        std::lock_guard guard(lock_);
        if (waiting_.empty()) {
            --running_;
            return;
        }
        // The slot passes straight to the oldest waiter.
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    next->resume(true);
}

std::expected<SSHGConfig, SSHGFailure> SSHConfigResolver::resolve(const std::vector<std::string>& arguments,
                                                                  const std::map<std::string, std::string>& environment,
                                                                  std::stop_token stop) {
    acquire();
    struct Slot {
        SSHConfigResolver& resolver;
        ~Slot() { resolver.release(); }
    } slot{*this};

    if (stop.stop_requested()) return std::unexpected(SSHGFailure::cancelled());
    auto process = launch_(arguments, environment);
    if (!process) return std::unexpected(SSHGFailure::spawnFailed());
    auto output = run(*process, clock_, stop);
    if (stop.stop_requested()) return std::unexpected(SSHGFailure::cancelled());
    if (!output) return std::unexpected(SSHGFailure::timedOut());
    if (output->overflowed) return std::unexpected(SSHGFailure::unusable());
    if (output->exitCode != 0) return std::unexpected(SSHGFailure::exited(output->exitCode, std::move(output->stderrTail)));
    const std::string_view raw(reinterpret_cast<const char*>(output->stdoutBytes.data()), output->stdoutBytes.size());
    SSHGConfig config = SSHGConfig::parse(filekitcore::unicode::withReplacementCharacters(raw));
    if (!config.values.contains("hostname")) return std::unexpected(SSHGFailure::unusable());
    return config;
}

std::optional<SSHGOutput> SSHConfigResolver::run(const std::shared_ptr<SSHGProcess>& process,
                                                 filekitcore::Clock& clock, std::stop_token stop) {
    const ClockInstant started = clock.now();
    const ClockInstant deadline = started + RemoteFSLimits::sshGDeadline;
    std::atomic<bool> ended{false};
    std::stop_source done;  // the child has been collected
    std::stop_source wake;  // collected, or the caller stopped
    std::optional<SSHGOutput> output;

    std::stop_callback onStop(stop, [&wake] { wake.request_stop(); });
    std::thread collector([&] {
        ::pthread_setname_np(::pthread_self(), "zorvik.sshg");
        output = process->collect();
        ended = true;
        done.request_stop();
        wake.request_stop();
    });

    bool deadlinePassed = false;
    if (clock.sleepUntil(deadline, wake.get_token())) {
        process->signal(SIGTERM);
        deadlinePassed = true;
        if (clock.sleepUntil(deadline + RemoteFSLimits::sshGKillGrace, done.get_token()) && !ended)
            process->signal(SIGKILL);
    } else if (!done.stop_requested()) {
        // The caller stopped: ask the child to end now, kill it a grace later unless it ended.
        process->signal(SIGTERM);
        if (clock.sleepUntil(clock.now() + RemoteFSLimits::sshGKillGrace, done.get_token()) && !ended)
            process->signal(SIGKILL);
    }
    collector.join();
    if (deadlinePassed) return std::nullopt;  // output that came after the deadline is never used
    return output;
}

}  // namespace zorvik::remotefs
