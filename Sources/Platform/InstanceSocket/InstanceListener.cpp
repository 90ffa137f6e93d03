#include "Platform/InstanceSocket/InstanceListener.h"

#include "Platform/InstanceSocket/InstanceFrame.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zorvik::platform {

namespace {

const Log instanceLog("quintaris.zorvik.app", "instance");

using SteadyClock = std::chrono::steady_clock;

// Reads exactly `size` bytes before `deadline`; false on end of stream, error or time-out.
bool readAll(int fd, char* data, std::size_t size, SteadyClock::time_point deadline) {
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void reply(int fd, std::uint8_t byte) { [[maybe_unused]] const ssize_t n = ::send(fd, &byte, 1, MSG_NOSIGNAL); }

}  // namespace

struct InstanceListener::State {
    std::filesystem::path socket;
    Handler handler;
    Options options;
    int listenFd = -1;
    int wake[2] = {-1, -1};
    dev_t device = 0;
    ino_t inode = 0;
    std::thread thread;

    ~State() {
        for (const int fd : {listenFd, wake[0], wake[1]})
            if (fd >= 0) ::close(fd);
    }

    // One connection: check the peer, read the frame under the deadline, decode, hand over.
    void serveOne(int client) const {
        ucred peer{};
        socklen_t length = sizeof peer;
        const uid_t allowed = options.peerUid.value_or(::geteuid());
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != allowed) {
            instanceLog.error("Anfrage eines anderen Benutzers abgewiesen: uid {}", Public(peer.uid));
            return reply(client, instanceReplyRefused);
        }
        const auto deadline = SteadyClock::now() + options.readDeadline;
        unsigned char header[4];
        if (!readAll(client, reinterpret_cast<char*>(header), sizeof header, deadline))
            return reply(client, instanceReplyRefused);
        const std::size_t size = (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) |
                                 (std::size_t{header[2]} << 8) | header[3];
        if (size > maxInstanceRequestBytes) {
            instanceLog.error("Anfrage zu groß abgewiesen: {} Bytes", Public(size));
            return reply(client, instanceReplyRefused);
        }
        std::string json(size, '\0');
        if (!readAll(client, json.data(), size, deadline)) return reply(client, instanceReplyRefused);
        auto urls = decodeInstanceRequest(json);
        if (!urls) {
            instanceLog.error("Anfrage unlesbar abgewiesen");
            return reply(client, instanceReplyRefused);
        }
        reply(client, handler(std::move(*urls)) ? instanceReplyAccepted : instanceReplyRefused);
    }

    void serve() const {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            serveOne(client);
            ::close(client);
        }
    }
};

std::expected<std::unique_ptr<InstanceListener>, int> InstanceListener::start(const std::filesystem::path& socket,
                                                                              Handler handler, Options options) {
    auto state = std::make_unique<State>();
    state->socket = socket;
    state->handler = std::move(handler);
    state->options = options;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = socket.native();
    if (path.size() >= sizeof address.sun_path) return std::unexpected(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    state->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state->listenFd < 0) return std::unexpected(errno);
    // A name left by a holder that died; only a socket is removed, never another kind of file.
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0) {
        if (!S_ISSOCK(old.st_mode)) return std::unexpected(EEXIST);
        ::unlink(path.c_str());
    }
    if (::bind(state->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(errno);
    struct stat bound {};
    if (::lstat(path.c_str(), &bound) == 0) {
        state->device = bound.st_dev;
        state->inode = bound.st_ino;
    }
    if (::listen(state->listenFd, 64) != 0 || ::pipe2(state->wake, O_CLOEXEC) != 0) {
        const int code = errno;
        ::unlink(path.c_str());
        return std::unexpected(code);
    }
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->serve(); });
    return std::unique_ptr<InstanceListener>(new InstanceListener(std::move(state)));
}

InstanceListener::InstanceListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

InstanceListener::~InstanceListener() {
    if (state_->thread.joinable()) {
        [[maybe_unused]] const ssize_t n = ::write(state_->wake[1], "x", 1);
        state_->thread.join();
    }
    struct stat now {};
    if (::lstat(state_->socket.c_str(), &now) == 0 && now.st_dev == state_->device && now.st_ino == state_->inode)
        ::unlink(state_->socket.c_str());
}

const std::filesystem::path& InstanceListener::socketPath() const { return state_->socket; }

}  // namespace zorvik::platform
