#pragma once
// A stand-in for the running application's side of the instance socket: binds the socket, answers
// every request with a fixed byte and records the URLs it was sent. Shared by the tests and the
// benchmark.

#include "Platform/InstanceSocket/InstanceFrame.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::zvik::testing {

class TestListener {
public:
    // Listens on <runtimeDir>/zorvik/instance.sock; the folder is made with mode 0700.
    explicit TestListener(const std::filesystem::path& runtimeDir, std::uint8_t reply = platform::instanceReplyAccepted)
        : reply_(reply) {
        const auto folder = runtimeDir / "zorvik";
        ::mkdir(folder.c_str(), 0700);
        socketPath_ = folder / "instance.sock";
        ::unlink(socketPath_.c_str());
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
        ok_ = listenFd_ >= 0 && ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listenFd_, 64) == 0 && ::pipe2(wake_, O_CLOEXEC) == 0;
        if (ok_) thread_ = std::thread([this] { serve(); });
    }
    ~TestListener() {
        if (thread_.joinable()) {
            [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
            thread_.join();
        }
        for (const int fd : {listenFd_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
        ::unlink(socketPath_.c_str());
    }
    TestListener(const TestListener&) = delete;
    TestListener& operator=(const TestListener&) = delete;

    bool listening() const { return ok_; }
    const std::filesystem::path& socketPath() const { return socketPath_; }

    // The URLs of every request so far; a frame that did not decode shows as {"<bad frame>"}.
    std::vector<std::vector<std::string>> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool waitForRequests(std::size_t count, std::chrono::seconds bound = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return requests_.size() >= count; });
    }

private:
    static bool readAll(int fd, char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::read(fd, data, size);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    void serve() {
        for (;;) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            unsigned char length[4];
            std::vector<std::string> urls{"<bad frame>"};
            if (readAll(client, reinterpret_cast<char*>(length), 4)) {
                const std::size_t size = (std::size_t{length[0]} << 24) | (std::size_t{length[1]} << 16) |
                                         (std::size_t{length[2]} << 8) | length[3];
                std::string json(size, '\0');
                if (size <= platform::maxInstanceRequestBytes && readAll(client, json.data(), size))
                    if (auto decoded = platform::decodeInstanceRequest(json)) urls = std::move(*decoded);
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(urls));
            }
            changed_.notify_all();
            [[maybe_unused]] const ssize_t n = ::write(client, &reply_, 1);
            ::close(client);
        }
    }

    std::uint8_t reply_;
    std::filesystem::path socketPath_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    bool ok_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::vector<std::string>> requests_;
};

}  // namespace zorvik::zvik::testing
