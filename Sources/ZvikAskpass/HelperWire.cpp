#include "ZvikAskpass/HelperWire.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace zorvik::zvikaskpass {

namespace {

// Length of the UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t sequenceLength(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else
        return 0;
    if (s.size() < length) return 0;
    if (b(1) < low || b(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return length;
}

std::int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Waits until the socket is ready for `events`; false once the deadline has passed.
bool awaitSocket(int socket, short events, const Deadline& deadline) {
    for (;;) {
        pollfd watch{socket, events, 0};
        const int ready = ::poll(&watch, 1, deadline.remainingMilliseconds());
        if (ready < 0 && errno == EINTR) continue;
        // Hang-up and errors count as ready: the read or write that follows reports them.
        return ready > 0;
    }
}

// Every read waits for data only until the deadline.
bool readExactly(int socket, unsigned char* buffer, std::size_t size, const Deadline& deadline) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(socket, buffer + done, size - done, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!awaitSocket(socket, POLLIN, deadline)) return false;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool sendAll(int socket, const unsigned char* bytes, std::size_t size, const Deadline& deadline) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(socket, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!awaitSocket(socket, POLLOUT, deadline)) return false;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Milliseconds from the environment: 1 to the default, digits only; none otherwise.
std::optional<std::int64_t> deadlineFromEnvironment() {
    const char* text = std::getenv("ZVIK_ASKPASS_DEADLINE_MS");
    if (!text || *text == '\0' || std::strlen(text) > 6) return std::nullopt;
    std::int64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        value = value * 10 + (*c - '0');
    }
    if (value < 1 || value > defaultDeadlineMilliseconds) return std::nullopt;
    return value;
}

}  // namespace

Deadline Deadline::after(std::int64_t milliseconds) {
    Deadline deadline;
    deadline.endNanoseconds_ = monotonicNanoseconds() + milliseconds * 1000000;
    return deadline;
}

Deadline Deadline::fromEnvironment() { return after(deadlineFromEnvironment().value_or(defaultDeadlineMilliseconds)); }

int Deadline::remainingMilliseconds() const {
    const std::int64_t left = endNanoseconds_ - monotonicNanoseconds();
    if (left <= 0) return 0;
    // Rounded up, so that a wait never ends just before the deadline and spins.
    const std::int64_t milliseconds = (left + 999999) / 1000000;
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

std::string validUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = sequenceLength(bytes);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string jsonString(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else
            out += c;
    }
    out += '"';
    return out;
}

std::optional<std::string> requestFrame(std::string_view token, std::string_view prompt, std::string_view promptKind) {
    if (prompt.size() > maxPromptBytes) return std::nullopt;
    const std::string body = "{\"v\":1,\"token\":" + jsonString(token) + ",\"prompt\":" + jsonString(prompt) +
                             ",\"promptKind\":" + jsonString(promptKind) + "}";
    if (body.size() > maxFrameBytes) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                      static_cast<char>(n)};
    return frame + body;
}

int openSocket(std::string_view path, const Deadline& deadline) {
    if (path.size() > maxSocketPathBytes) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    for (;;) {
        // A listener whose queue is full keeps connect waiting: only until the deadline.
        const int left = deadline.remainingMilliseconds();
        const timeval limit{left / 1000, (left % 1000) * 1000};
        if (left == 0 || ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
        if (errno != EINTR) break;
    }
    ::close(fd);
    return -1;
}

bool peerIsThisUser(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
    return peer.pid > 0 && peer.uid == ::getuid();
}

int relayReply(int socket, int output, const Deadline& deadline) {
    unsigned char header[5];
    if (!readExactly(socket, header, sizeof header, deadline)) return 1;
    const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                 (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (length == 0 || length > maxFrameBytes || header[4] != 1) return 1;
    // The answer's one buffer: the answer and the line feed.
    auto* buffer = static_cast<unsigned char*>(std::calloc(length, 1));
    if (!buffer) return 1;
    int status = 1;
    if (readExactly(socket, buffer, length - 1, deadline)) {
        buffer[length - 1] = '\n';
        if (writeAll(output, buffer, length)) status = 0;
    }
    ::explicit_bzero(buffer, length);
    std::free(buffer);
    return status;
}

int run(int argc, char** argv) {
    if (argc != 2) return 1;
    const char* socketPath = std::getenv("ZVIK_ASKPASS_SOCKET");
    const char* token = std::getenv("ZVIK_ASKPASS_TOKEN");
    if (!socketPath || !token) return 1;
    const char* kind = std::getenv("SSH_ASKPASS_PROMPT");
    const auto frame = requestFrame(validUTF8(token), validUTF8(argv[1]), validUTF8(kind ? kind : ""));
    if (!frame) return 1;
    const auto deadline = Deadline::fromEnvironment();
    const int fd = openSocket(validUTF8(socketPath), deadline);
    if (fd < 0) return 1;
    // The token goes only to a listener of this user.
    if (!peerIsThisUser(fd) ||
        !sendAll(fd, reinterpret_cast<const unsigned char*>(frame->data()), frame->size(), deadline)) {
        ::close(fd);
        return 1;
    }
    const int status = relayReply(fd, STDOUT_FILENO, deadline);
    ::close(fd);
    return status;
}

}  // namespace zorvik::zvikaskpass
