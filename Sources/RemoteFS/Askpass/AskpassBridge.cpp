#include "RemoteFS/Askpass/AskpassBridge.h"

#include "Platform/Log.h"
#include "RemoteFS/Askpass/AskpassWireCodec.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Transport/DetachedThread.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>

namespace zorvik::remotefs {

namespace {

const platform::Log& askpassLog() {
    static const platform::Log log("quintaris.zorvik.remotefs", "askpass");
    return log;
}

// The address of a socket path of at most 103 bytes, and its length (path and its NUL).
std::optional<std::pair<sockaddr_un, socklen_t>> addressOf(const std::string& path) {
    if (static_cast<std::int64_t>(path.size()) > RemoteFSLimits::askpassSocketPathMaxBytes) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return std::pair{address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1)};
}

// What /proc says of a process: parent, group and start time (in clock ticks since boot).
struct ProcessRecord {
    pid_t parent = 0;
    pid_t group = 0;
    unsigned long long startTime = 0;
};

std::optional<ProcessRecord> processRecord(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    ProcessRecord record;
    // Fields after the name: state(3) ppid(4) pgrp(5) … starttime(22).
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 4) record.parent = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
        if (index == 5) record.group = static_cast<pid_t>(std::strtol(field.c_str(), nullptr, 10));
        if (index == 22) {
            record.startTime = std::strtoull(field.c_str(), nullptr, 10);
            return record;
        }
    }
    return std::nullopt;
}

std::optional<std::string> realPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

bool readExactly(int fd, std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, buffer + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A leftover folder of a crashed run: ours, holding only a socket "s" nobody listens on.
void sweepOrphan(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    if (names.size() != 1 || names[0] != "s") return;
    const std::string socketPath = folder + "/s";
    if (::lstat(socketPath.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return;
    const auto address = addressOf(socketPath);
    if (!address) return;
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return;
    const int connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address->first), address->second);
    const int error = errno;
    ::close(probe);
    if (connected == 0 || (error != ENOENT && error != ECONNREFUSED)) return;
    if (::unlink(socketPath.c_str()) == 0) ::rmdir(folder.c_str());
}

void sweepOrphans(const std::string& base) {
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with("zvik-askpass.") || name.starts_with("zorv-askpass.")) candidates.emplace_back(name);
    }
    ::closedir(dir);
    for (const auto& name : candidates) sweepOrphan(base + "/" + name);
}

}  // namespace

struct AskpassBridge::Shared {
    struct Registration {
        std::int32_t sshPID = 0;
        bool unattended = false;
        std::unordered_set<AskpassPrompt> seen;
        bool answeredUnattended = false;
    };
    // Carries the handler's reply from its worker to the connection's thread.
    struct ReplyBox {
        std::mutex lock;
        std::optional<AskpassReply> reply;
    };

    std::optional<std::string> helperPath;
    AskpassHandler handler;
    Options options;
    int listenFD = -1;
    int wakeFD = -1;  // eventfd: one write ends the accept loop
    std::thread acceptThread;

    std::mutex lock;
    std::map<std::string, Registration> registrations;
    std::map<int, std::stop_source> pending;
    bool closed = false;
    std::stop_source closing;  // requested by close(): ends registration waits at once

    void acceptLoop(const std::shared_ptr<Shared>& self);
    void serve(int connection);
    bool peerIsRelay(int connection, pid_t& peer, unsigned long long& startTime) const;
    static bool descends(pid_t peer, pid_t ssh);
    std::optional<Registration> waitForRegistration(const std::string& token);
    std::optional<AskpassRequest> admit(const std::string& token, AskpassPrompt prompt);
};

void AskpassBridge::Shared::acceptLoop(const std::shared_ptr<Shared>& self) {
    for (;;) {
        pollfd fds[2] = {{listenFD, POLLIN, 0}, {wakeFD, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if (fds[0].revents & POLLIN) {
            const int connection = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) startDetachedThread("zorvik.askpass", [self, connection] { self->serve(connection); });
        }
    }
    // close() closes both descriptors once this loop has been joined: closed here, the wake
    // descriptor's number could be taken by another file before close() writes to it.
}

bool AskpassBridge::Shared::peerIsRelay(int connection, pid_t& peer, unsigned long long& startTime) const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    if (credentials.uid != ::getuid() || credentials.pid <= 0 || !helperPath) return false;
    const auto record = processRecord(credentials.pid);
    if (!record) return false;
    // A replaced binary reads "… (deleted)" and resolves to nothing or to another path.
    const auto program = realPath("/proc/" + std::to_string(credentials.pid) + "/exe");
    if (!program || *program != *helperPath) return false;
    peer = credentials.pid;
    startTime = record->startTime;
    return true;
}

bool AskpassBridge::Shared::descends(pid_t peer, pid_t ssh) {
    if (ssh <= 0) return false;
    const auto sshRecord = processRecord(ssh);
    const auto peerRecord = processRecord(peer);
    if (!sshRecord || !peerRecord || sshRecord->group <= 0 || sshRecord->group != peerRecord->group) return false;
    if (peer == ssh) return true;
    pid_t current = peer;
    for (std::int64_t step = 0; step < RemoteFSLimits::maxPeerAncestry; ++step) {
        const auto record = processRecord(current);
        if (!record) return false;
        const pid_t parent = record->parent;
        if (parent == 0 || parent == 1) return false;
        const auto parentRecord = processRecord(parent);
        if (!parentRecord || parentRecord->group != sshRecord->group) return false;
        if (parent == ssh) return true;
        current = parent;
    }
    return false;
}

std::optional<AskpassBridge::Shared::Registration> AskpassBridge::Shared::waitForRegistration(const std::string& token) {
    auto& clock = *options.clock;
    const auto deadline = clock.now() + RemoteFSLimits::askpassRegisterGrace;
    std::stop_token stop;
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (closed) return std::nullopt;
            if (auto found = registrations.find(token); found != registrations.end()) return found->second;
            stop = closing.get_token();
        }
        const auto now = clock.now();
        if (now >= deadline) return std::nullopt;
        if (!clock.sleepUntil(std::min(now + std::chrono::milliseconds(20), deadline), stop)) return std::nullopt;
    }
}

std::optional<AskpassRequest> AskpassBridge::Shared::admit(const std::string& token, AskpassPrompt prompt) {
    std::lock_guard guard(lock);
    auto found = registrations.find(token);
    if (found == registrations.end()) return std::nullopt;
    auto& registration = found->second;
    const bool secret = prompt.as<AskpassPrompt::Passphrase>() || prompt.as<AskpassPrompt::Password>();
    bool repeated = false;
    if (secret) repeated = !registration.seen.insert(prompt).second;
    if (!registration.unattended) return AskpassRequest{token, std::move(prompt), repeated, false};
    if (!prompt.as<AskpassPrompt::Password>() || registration.answeredUnattended) return std::nullopt;
    registration.answeredUnattended = true;
    return AskpassRequest{token, std::move(prompt), repeated, true};
}

void AskpassBridge::Shared::serve(int connection) {
    pid_t peer = 0;
    unsigned long long startTime = 0;
    if (!peerIsRelay(connection, peer, startTime)) {
        askpassLog().error("Askpass: Peer abgewiesen (uid oder Programm)");
        ::close(connection);
        return;
    }
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(options.receiveTimeout.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((options.receiveTimeout.count() % 1000) * 1000);
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    std::uint8_t header[4];
    std::optional<AskpassWireCodec::Request> request;
    if (readExactly(connection, header, sizeof header)) {
        if (const auto length = AskpassWireCodec::payloadLength(header)) {
            std::vector<std::uint8_t> body(static_cast<std::size_t>(*length));
            if (readExactly(connection, body.data(), body.size())) request = AskpassWireCodec::decodeRequest(body);
        }
    }
    if (!request) {
        ::close(connection);
        return;
    }
    const auto registration = waitForRegistration(request->token);
    if (!registration) {
        ::close(connection);
        return;
    }
    // The peer's start time must not have changed: a pid recycled meanwhile is another process.
    const auto after = processRecord(peer);
    if (!descends(peer, registration->sshPID) || !after || after->startTime != startTime) {
        askpassLog().error("Askpass: Peer ausserhalb der Kette des ssh");
        ::close(connection);
        return;
    }
    auto admitted = admit(request->token, AskpassPrompt::recognize(request->prompt, request->promptKind));
    if (!admitted) {
        AskpassWireCodec::writeReply(connection, AskpassReply::cancel());
        ::close(connection);
        return;
    }

    auto box = std::make_shared<ReplyBox>();
    std::stop_source worker;
    {
        std::lock_guard guard(lock);
        if (closed) worker.request_stop();
        pending[connection] = worker;
    }
    startDetachedThread("zorvik.askpass.h", [box, handler = handler, request = std::move(*admitted), stop = worker.get_token()] {
        auto reply = handler(request, stop);
        std::lock_guard guard(box->lock);
        box->reply = std::move(reply);
    });
    const auto finish = [&](bool cancelWorker) {
        if (cancelWorker) worker.request_stop();
        std::lock_guard guard(lock);
        pending.erase(connection);
    };
    for (;;) {
        std::optional<AskpassReply> reply;
        {
            std::lock_guard guard(box->lock);
            reply.swap(box->reply);
        }
        if (reply) {
            AskpassWireCodec::writeReply(connection, *reply);
            finish(false);
            break;
        }
        pollfd fd{connection, POLLIN, 0};
        const int events = ::poll(&fd, 1, 100);
        if (events > 0 || (events < 0 && errno != EINTR)) {
            finish(true);  // the relay went away (or spoke out of turn)
            break;
        }
        bool isClosed = false;
        {
            std::lock_guard guard(lock);
            isClosed = closed;
        }
        if (isClosed) {
            finish(true);
            break;
        }
    }
    ::close(connection);
}

AskpassBridge::AskpassBridge(const std::string& directory, const std::string& helper, AskpassHandler handler)
    : AskpassBridge(directory, helper, std::move(handler), Options{}) {}

AskpassBridge::AskpassBridge(const std::string& directory, const std::string& helper, AskpassHandler handler,
                             Options options)
    : shared_(std::make_shared<Shared>()) {
    shared_->helperPath = realPath(helper);
    shared_->handler = std::move(handler);
    shared_->options = options;

    std::string base = directory;
    if (base.size() > 1 && base.ends_with('/')) base.pop_back();
    sweepOrphans(base);

    const auto fail = [&](int error) {
        setupErrno_ = error;
        directoryPath_.clear();
        askpassLog().error("Askpass-Socket nicht anlegbar: errno {}", error);
    };
    std::string folderTemplate = base + "/zvik-askpass.XXXXXX";
    if (static_cast<std::int64_t>(folderTemplate.size() + 2) > RemoteFSLimits::askpassSocketPathMaxBytes)
        folderTemplate = "/tmp/zvik-" + std::to_string(::getuid()) + "-XXXXXX";
    if (!::mkdtemp(folderTemplate.data())) {
        fail(errno);
        return;
    }
    directoryPath_ = folderTemplate;
    const std::string path = directoryPath_ + "/s";
    // The socket is bound under another name and gets its own only once it listens: a program
    // starting meanwhile would take a bound socket that refuses connections for a crashed run's
    // leftover and sweep it away.
    const std::string unready = directoryPath_ + "/s.new";
    const auto address = addressOf(unready);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Undoes what was made so far and records the error.
    const auto undo = [&](int error) {
        if (listener >= 0) ::close(listener);
        ::unlink(unready.c_str());
        ::unlink(path.c_str());
        ::rmdir(directoryPath_.c_str());
        fail(error);
    };
    if (listener < 0 || !address) {
        undo(listener < 0 ? errno : ENAMETOOLONG);
        return;
    }
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address->first), address->second) != 0 ||
        ::chmod(unready.c_str(), 0600) != 0 || ::listen(listener, 16) != 0 ||
        ::rename(unready.c_str(), path.c_str()) != 0) {
        undo(errno);
        return;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        undo(errno);
        return;
    }
    socketPath_ = path;
    shared_->listenFD = listener;
    shared_->wakeFD = wake;
    shared_->acceptThread = std::thread([shared = shared_] {
        pthread_setname_np(pthread_self(), "zorvik.askpass.a");
        shared->acceptLoop(shared);
    });
}

AskpassBridge::~AskpassBridge() { close(); }

std::string AskpassBridge::makeToken() {
    std::uint8_t bytes[RemoteFSLimits::askpassTokenBytes];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) ::arc4random_buf(bytes, sizeof bytes);
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    for (std::uint8_t b : bytes) {
        token += hex[b >> 4];
        token += hex[b & 0xF];
    }
    return token;
}

void AskpassBridge::registerToken(const std::string& token, std::int32_t sshPID, bool unattended) {
    std::lock_guard guard(shared_->lock);
    shared_->registrations[token] = Shared::Registration{sshPID, unattended, {}, false};
}

void AskpassBridge::unregister(const std::string& token) {
    std::lock_guard guard(shared_->lock);
    shared_->registrations.erase(token);
}

void AskpassBridge::close() {
    std::map<int, std::stop_source> pending;
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->closed) return;
        shared_->closed = true;
        shared_->registrations.clear();
        pending.swap(shared_->pending);
    }
    shared_->closing.request_stop();
    for (auto& [fd, worker] : pending) worker.request_stop();
    if (setupErrno_) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(shared_->wakeFD, &one, sizeof one);
    if (shared_->acceptThread.joinable()) shared_->acceptThread.join();
    ::close(shared_->listenFD);
    ::close(shared_->wakeFD);
    ::unlink(socketPath_.c_str());
    ::rmdir(directoryPath_.c_str());
}

}  // namespace zorvik::remotefs
