#pragma once
// Which process of the user's session is the running instance: the one holding an exclusive
// flock on <runtime folder>/zorvik/instance.lock. The system drops the lock when its holder ends
// in any way, so the next process to start takes over. Qt-free: decided before any GUI exists.

#include "Platform/Environment.h"

#include <expected>
#include <filesystem>

namespace zorvik::platform {

// <runtime folder>/zorvik, made with mode 0700 when missing. An existing one must be a real folder
// (not a link) of the effective user with no access for others, else EACCES. Errors are errno values.
std::expected<std::filesystem::path, int> instanceFolder(const EnvLookup& env = systemEnvironment());

class InstanceElection {
public:
    // Tries the lock in `folder` without waiting. A held lock is an election won; EWOULDBLOCK means
    // another process holds it; anything else is the errno of the call that failed.
    static std::expected<InstanceElection, int> elect(const std::filesystem::path& folder);
    // Whether some process holds the lock now (a failed probe counts as held).
    static bool isHeld(const std::filesystem::path& folder);

    InstanceElection(InstanceElection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    InstanceElection& operator=(InstanceElection&& other) noexcept;
    InstanceElection(const InstanceElection&) = delete;
    InstanceElection& operator=(const InstanceElection&) = delete;
    ~InstanceElection();

    int descriptor() const { return fd_; }

private:
    explicit InstanceElection(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace zorvik::platform
