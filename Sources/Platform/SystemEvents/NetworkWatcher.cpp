#include "Platform/SystemEvents/NetworkWatcher.h"

#include "Platform/Log.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace zorvik::platform {

namespace {
const Log networkLog("quintaris.zorvik.platform", "network");
}  // namespace

struct NetworkWatcher::State {
    std::function<void()> changed;
    int socket = -1;
    int stopFd = -1;
    std::thread thread;

    // Reads everything queued; true when something was read. An overrun of the socket's buffer
    // still means a change.
    bool drain() {
        alignas(nlmsghdr) char buffer[16384];
        bool any = false;
        for (;;) {
            const auto got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                any = true;
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == ENOBUFS) {
                any = true;
                continue;
            }
            return any;
        }
    }

    void loop() {
        for (;;) {
            pollfd fds[2] = {{socket, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            const bool read = drain();
            if (read && changed) changed();
            // A socket that fails without anything left to read is gone for good.
            if (!read && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return;
        }
    }
};

NetworkWatcher::NetworkWatcher() : state_(std::make_unique<State>()) {}

std::unique_ptr<NetworkWatcher> NetworkWatcher::start(std::function<void()> changed) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        networkLog.notice("Netzwerkänderungen werden nicht verfolgt ({})", Public(errno));
        return nullptr;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        networkLog.notice("Netzwerkänderungen werden nicht verfolgt ({})", Public(errno));
        ::close(fd);
        return nullptr;
    }
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<NetworkWatcher> watcher(new NetworkWatcher());
    auto& s = *watcher->state_;
    s.changed = std::move(changed);
    s.socket = fd;
    s.stopFd = stopFd;
    s.thread = std::thread([state = &s] {
        pthread_setname_np(pthread_self(), "zorv-netlink");
        state->loop();
    });
    return watcher;
}

NetworkWatcher::~NetworkWatcher() {
    auto& s = *state_;
    if (s.thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(s.stopFd, &one, sizeof one);
        s.thread.join();
    }
    if (s.socket >= 0) ::close(s.socket);
    if (s.stopFd >= 0) ::close(s.stopFd);
}

}  // namespace zorvik::platform
