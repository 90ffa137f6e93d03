#pragma once
// A file descriptor that is closed when its owner goes away.

#include <unistd.h>

#include <cerrno>

#include <utility>

namespace zorvik::localfs {

class OwnedFD {
public:
    OwnedFD() = default;
    explicit OwnedFD(int fd) : fd_(fd) {}
    ~OwnedFD() { reset(); }
    OwnedFD(OwnedFD&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFD& operator=(OwnedFD&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    OwnedFD(const OwnedFD&) = delete;
    OwnedFD& operator=(const OwnedFD&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Closes now and answers 0 or the errno of close(2).
    int close() {
        if (fd_ < 0) return 0;
        int rc = ::close(std::exchange(fd_, -1));
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

}  // namespace zorvik::localfs
