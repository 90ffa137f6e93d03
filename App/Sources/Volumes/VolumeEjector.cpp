#include "App/Volumes/VolumeEjector.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "Platform/FileSystemTypes.h"
#include "NetShares/SystemUnmounter.h"
#include "Platform/Log.h"
#include "VolumeTopology/MountTable.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace zorvik::app {

namespace {

using volumetopology::EjectReport;
using volumetopology::UnmountOutcome;

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Runs the program (searched on PATH, no shell) with its output discarded; whether it exited
// with 0 within the limit. A program still running at the limit is killed.
bool ranSuccessfully(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&watch, 1, static_cast<int>(limit.count()));
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        if (ready == 0) ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr std::chrono::seconds kDesktopEjectLimit{10};

}  // namespace

VolumeEjector::VolumeEjector(FSTypeName fsTypeName, UnmounterFactory unmounter, WorkspaceEject workspaceEject,
                             std::shared_ptr<volumetopology::VolumeUserListing> users, Forget forget,
                             filekitcore::MainQueue& mainQueue)
    : fsTypeName_(std::move(fsTypeName)),
      unmounter_(std::move(unmounter)),
      workspaceEject_(std::move(workspaceEject)),
      users_(std::move(users)),
      forget_(std::move(forget)),
      mainQueue_(mainQueue) {}

std::shared_ptr<VolumeEjector> VolumeEjector::live(Forget forget, WorkspaceEject workspaceEject,
                                                   filekitcore::MainQueue& mainQueue) {
    return std::make_shared<VolumeEjector>(
        &VolumeEjector::liveFSTypeName, []() -> std::unique_ptr<volumetopology::VolumeUnmounting> { return netshares::SystemUnmounter::forEject(); },
        std::move(workspaceEject), std::make_shared<volumetopology::ProcVolumeUsers>(), std::move(forget), mainQueue);
}

EjectReport VolumeEjector::ejectVolume(const std::string& mountPoint) const {
    const auto type = fsTypeName_(mountPoint);
    if (type && platform::isSMBFileSystemType(*type)) return report(unmounter_()->unmount(mountPoint), mountPoint);
    const auto ejected = workspaceEject_(mountPoint);
    if (ejected) return report(UnmountOutcome::unmounted(), mountPoint);
    return report(UnmountOutcome::refused(ejected.error().posixCode.value_or(EIO)), mountPoint);
}

EjectReport VolumeEjector::ejectOwnMount(const std::string& mountPoint) const {
    return report(unmounter_()->unmount(mountPoint), mountPoint);
}

EjectReport VolumeEjector::report(UnmountOutcome outcome, const std::string& mountPoint) const {
    if (outcome.kind == UnmountOutcome::Kind::unmounted) {
        if (forget_) mainQueue_.post([forget = forget_, mountPoint] { forget(mountPoint); });
        return {outcome, {}};
    }
    return {outcome, users_->users(mountPoint)};
}

std::optional<std::string> VolumeEjector::liveFSTypeName(const std::string& mountPoint) {
    const std::string point = withoutTrailingSlashes(mountPoint);
    const auto text = volumetopology::readMountTable();
    if (!text) return std::nullopt;
    std::optional<std::string> type;
    // Of several mounts on one point the last one in the table is the one on top.
    for (const auto& entry : volumetopology::parseMountTable(*text)) {
        if (entry.mountPoint == point) type = entry.fsType;
    }
    return type;
}

std::expected<void, WorkspaceEjectError> VolumeEjector::desktopEject(const std::string& mountPoint) {
    const std::string point = withoutTrailingSlashes(mountPoint);
    if (ranSuccessfully({"gio", "mount", "--eject", point}, kDesktopEjectLimit)) return {};
    if (ranSuccessfully({"gio", "mount", "--unmount", point}, kDesktopEjectLimit)) return {};
    if (::umount2(point.c_str(), UMOUNT_NOFOLLOW) == 0) return {};
    return std::unexpected(WorkspaceEjectError{errno});
}

}  // namespace zorvik::app
