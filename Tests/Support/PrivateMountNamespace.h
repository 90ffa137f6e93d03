#pragma once
// Puts the calling process into a mount namespace of its own, so that what its tests mount (tmpfs,
// loop images, FUSE) disappears with the process even when it crashes or is killed.
//
// A namespace is entered per thread: call this while the process has only one thread (at start-up,
// or in a freshly forked child). Without the privilege it does nothing and answers false. A test
// program that includes this header enters one before main, while it has one thread.
//
// enterOwnMountNamespace() also works without root: an unprivileged process first enters a user
// namespace that maps its own user and group to themselves, in which it may mount tmpfs. Root
// takes the mount namespace alone. Use it in a freshly forked child: it changes how the process
// sees file owners that are not its own.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zorvik::testsupport {

inline bool enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Mounts made here must not travel back to the namespace we came from.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

namespace mountnamespace_detail {
inline bool writeProcFile(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    return written;
}
}  // namespace mountnamespace_detail

inline bool enterOwnMountNamespace() {
    if (::geteuid() == 0) return enterPrivateMountNamespace();
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    char map[64];
    // Without setgroups denied an unprivileged process may not write its group map.
    if (!mountnamespace_detail::writeProcFile("/proc/self/setgroups", "deny")) return false;
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
    if (!mountnamespace_detail::writeProcFile("/proc/self/uid_map", map)) return false;
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
    if (!mountnamespace_detail::writeProcFile("/proc/self/gid_map", map)) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

inline const bool testProgramMountsArePrivate = enterPrivateMountNamespace();

}  // namespace zorvik::testsupport
