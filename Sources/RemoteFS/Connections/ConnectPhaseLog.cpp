#include "RemoteFS/Connections/ConnectPhaseLog.h"

#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Log.h"

#include <fmt/format.h>

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

namespace zorvik::remotefs {

using filekitcore::ClockInstant;

struct ConnectPhaseLog::Box {
    Sink sink;
    filekitcore::Clock* clock;
    Resolve resolve;
    std::mutex lock;
    std::optional<ClockInstant> began;
    ConnectPhase reached = ConnectPhase::start();
};

std::string_view ConnectPhase::name() const {
    static constexpr std::string_view names[] = {"Start", "ssh gestartet", "Askpass-Frage", "SFTP-Handshake", "bereit"};
    return names[value.index()];
}

ConnectPhaseLog::ConnectPhaseLog(Sink sink, filekitcore::Clock& clock, Resolve resolve)
    : box_(std::make_shared<Box>()) {
    box_->sink = std::move(sink);
    box_->clock = &clock;
    box_->resolve = std::move(resolve);
}

ConnectPhaseLog::Sink ConnectPhaseLog::systemSink() {
    return [](const std::string& message, const std::optional<std::string>& detail) {
        static const platform::Log log("quintaris.zorvik.remotefs", "connect");
        if (detail)
            log.info("{} {}", platform::Public(message), platform::Private(*detail));
        else
            log.info("{}", platform::Public(message));
    };
}

ConnectPhaseLog ConnectPhaseLog::system() {
    return ConnectPhaseLog(systemSink(), filekitcore::ContinuousClock::shared(), &ConnectPhaseLog::lookup);
}

void ConnectPhaseLog::emit(std::string_view message, std::optional<std::string> privateDetail) const {
    filekitcore::ClockDuration elapsed{0};
    {
        std::lock_guard guard(box_->lock);
        if (box_->began) elapsed = box_->clock->now() - *box_->began;
    }
    const auto milliseconds = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    box_->sink(fmt::format("[+{} ms] {}", milliseconds, message), privateDetail);
}

void ConnectPhaseLog::start(const std::string& alias, const std::string& target, bool viaProxy) const {
    {
        std::lock_guard guard(box_->lock);
        box_->began = box_->clock->now();
        box_->reached = ConnectPhase::start();
    }
    emit("Verbindung: Alias " + alias + ", Ziel " + target);
    if (viaProxy)
        emit("Adressen: über Proxy");
    else
        resolveInBackground(target);
}

void ConnectPhaseLog::phase(const ConnectPhase& phase) const {
    if (std::holds_alternative<ConnectPhase::Start>(phase.value)) return;
    {
        std::lock_guard guard(box_->lock);
        box_->reached = phase;
    }
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ConnectPhase::SSHStarted>)
                emit(fmt::format("ssh gestartet, pid {}", p.pid));
            else if constexpr (std::is_same_v<P, ConnectPhase::Askpass>)
                emit("Askpass-Frage: " + p.kind);
            else if constexpr (std::is_same_v<P, ConnectPhase::HandshakeDone>)
                emit("SFTP-Handshake fertig");
            else if constexpr (std::is_same_v<P, ConnectPhase::Ready>)
                emit("Bereit, Startordner", p.startDirectory);
        },
        phase.value);
}

void ConnectPhaseLog::failed(const ConnectPhase& in, std::string_view reason) const {
    emit(fmt::format("Fehler nach {}: {}", in.name(), reason));
}

ConnectPhase ConnectPhaseLog::reached() const {
    std::lock_guard guard(box_->lock);
    return box_->reached;
}

std::string ConnectPhaseLog::reason(const filekitcore::SSHConnectFailure& failure) {
    using F = filekitcore::SSHConnectFailure;
    static constexpr std::string_view names[] = {
        "hostKeyChanged",     "hostKeyRejected",     "authenticationFailed", "hostNotFound",
        "connectionRefused",  "timedOut",            "hostUnreachable",      "networkUnreachable",
        "connectionClosed",   "tooManyConnections",  "sftpSubsystemUnavailable", "sftpVersionUnsupported",
        "promptTimedOut",     "cancelledByUser",     "protocolViolation",    "sshExited"};
    static_assert(std::size(names) == std::variant_size_v<F::Value>);
    std::string text(names[static_cast<std::size_t>(failure.kind())]);
    if (const auto* version = failure.as<F::SftpVersionUnsupported>()) text += fmt::format(" {}", version->version);
    if (const auto* exited = failure.as<F::SshExited>()) text += fmt::format(" {}", exited->code);
    return text;
}

std::optional<std::vector<ResolvedAddress>> ConnectPhaseLog::lookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) return std::nullopt;
    std::vector<ResolvedAddress> addresses;
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr) continue;
        char buffer[1025] = {};
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, buffer, sizeof buffer, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        ResolvedAddress address{entry->ai_family == AF_INET6 ? ResolvedAddress::Family::ipv6 : ResolvedAddress::Family::ipv4,
                                filekitcore::unicode::withReplacementCharacters(buffer)};
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(std::move(address));
    }
    ::freeaddrinfo(results);
    return addresses;
}

std::string ConnectPhaseLog::addressesText(const std::optional<std::vector<ResolvedAddress>>& addresses) {
    if (!addresses) return "nicht ermittelt";
    if (addresses->empty()) return "keine";
    std::string text;
    for (const auto& address : *addresses) {
        if (!text.empty()) text += ", ";
        text += address.text + (address.family == ResolvedAddress::Family::ipv6 ? " (IPv6)" : " (IPv4)");
    }
    return text;
}

void ConnectPhaseLog::resolveInBackground(const std::string& target) const {
    // The lookup runs on a thread of its own under the time limit; the system call cannot be
    // interrupted, so a lookup that loses runs to its end and its answer is dropped. Exactly one
    // of the two lines is written.
    filekitcore::WorkerPool::general().submit(filekitcore::TaskContext::makeRoot(), [log = *this, target] {
        auto result = filekitcore::withDeadline(
            lookupLimit, [resolve = log.box_->resolve, target] { return resolve(target); }, *log.box_->clock);
        if (result.timedOut())
            log.emit("Adressen: nach 2 s abgebrochen");
        else if (result.value->has_value())
            log.emit("Adressen: " + addressesText(**result.value));
        else
            log.emit("Adressen: " + addressesText(std::nullopt));  // no lookup could be started
    });
}

}  // namespace zorvik::remotefs
