#include "Platform/InstanceSocket/InstanceClient.h"

#include "Platform/InstanceSocket/InstanceFrame.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvik::platform {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::expected<std::filesystem::path, FoldersError> instanceSocketPath(const EnvLookup& env) {
    auto runtime = runtimeFolder(env);
    if (!runtime) return std::unexpected(runtime.error());
    return *runtime / "zorvik" / "instance.sock";
}

std::expected<void, int> sendInstanceRequest(const std::filesystem::path& socket, std::string_view frame) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = socket.native();
    if (path.size() >= sizeof address.sun_path) return std::unexpected(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::unexpected(errno);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(errno);

    // Whoever can bind the socket's name would get our paths: only a listener of our own user may.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return std::unexpected(errno);
    if (peer.uid != ::geteuid()) return std::unexpected(EACCES);

    while (!frame.empty()) {
        const ssize_t n = ::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        frame.remove_prefix(static_cast<std::size_t>(n));
    }

    unsigned char reply = 0;
    for (;;) {
        const ssize_t n = ::recv(fd.get(), &reply, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        if (n == 0) return std::unexpected(EPROTO);
        break;
    }
    if (reply == instanceReplyAccepted) return {};
    if (reply == instanceReplyRefused) return std::unexpected(EACCES);
    return std::unexpected(EPROTO);
}

}  // namespace zorvik::platform
