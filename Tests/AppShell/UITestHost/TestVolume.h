#pragma once
// A test volume as the UI-test host mode expects it: a forked child enters a mount namespace of
// its own (Tests/Support/PrivateMountNamespace.h), covers /mnt with a tmpfs, mounts another tmpfs
// at /mnt/ZORV-UI-<digits> with the marker file holding the token, and runs the checks there.
// Nothing the child mounts outlives it. The parent waits for it and fails the test when a check in
// the child failed (the child prints its failures as usual).

#include "Support/PrivateMountNamespace.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace zorvik::appshell::uitestvolume {

inline constexpr const char* token = "3f2a9c01-5b7e-4d21-9a63-0c1d2e3f4a5b";
inline constexpr const char* volumeRoot = "/mnt/ZORV-UI-3f2a9c01";

enum class Outcome { passed, failed, noNamespace };

// Mounts a tmpfs at `folder`; false when that fails.
inline bool mountTmpfs(const std::string& folder) {
    return ::mount("zorvik-uitest", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0;
}

// Runs `checks` in a child with /mnt covered and the volume mounted (marker written) unless
// `mountVolume` is false, in which case the volume is only a folder on the /mnt tmpfs.
inline Outcome runOnTestVolume(const std::function<void()>& checks, bool mountVolume = true) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return Outcome::failed;
    if (child == 0) {
        if (!testsupport::enterOwnMountNamespace() || !mountTmpfs("/mnt")) ::_exit(77);
        if (::mkdir(volumeRoot, 0755) != 0) ::_exit(3);
        if (mountVolume) {
            if (!mountTmpfs(volumeRoot)) ::_exit(3);
            std::ofstream(std::string(volumeRoot) + "/.zorv-ui-marker") << token << "\n";
        }
        checks();
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return Outcome::failed;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return Outcome::noNamespace;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::passed : Outcome::failed;
}

}  // namespace zorvik::appshell::uitestvolume

// Runs the block on a fresh test volume; skips when no mount namespace can be had.
#define ZORVIK_ON_TEST_VOLUME(...)                                                                              \
    do {                                                                                                        \
        const auto zorvikOutcome = ::zorvik::appshell::uitestvolume::runOnTestVolume(__VA_ARGS__);              \
        if (zorvikOutcome == ::zorvik::appshell::uitestvolume::Outcome::noNamespace)                            \
            GTEST_SKIP() << "no mount namespace of its own: needs root or unprivileged user namespaces";        \
        EXPECT_EQ(zorvikOutcome, ::zorvik::appshell::uitestvolume::Outcome::passed)                             \
            << "a check on the test volume failed in the child (see its output above)";                         \
    } while (false)
