#pragma once
// Puts the calling process into a mount namespace of its own, so that what its tests mount (tmpfs,
// loop images, FUSE) disappears with the process even when it crashes or is killed.
//
// A namespace is entered per thread: call this while the process has only one thread (at start-up,
// or in a freshly forked child). Without the privilege it does nothing and answers false. A test
// program that includes this header enters one before main, while it has one thread.

#include <sched.h>
#include <sys/mount.h>

namespace zorvik::testsupport {

inline bool enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Mounts made here must not travel back to the namespace we came from.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

inline const bool testProgramMountsArePrivate = enterPrivateMountNamespace();

}  // namespace zorvik::testsupport
