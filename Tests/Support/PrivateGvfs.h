#pragma once
// gvfs of the test's own: a private session bus (dbus-daemon) with XDG_RUNTIME_DIR and HOME in a
// temp folder; gvfsd starts on demand through the bus and brings gvfsd-fuse, whose FUSE folder
// is <runtime>/gvfs. While it lives, this process's DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR
// name it; start it before anything in the process uses GIO. The bus and what it started run in
// one process group, which the destructor kills (and the FUSE folder is detached), also when the
// test failed. Header only.
//
//   auto gvfs = PrivateGvfs::start();
//   if (!gvfs) GTEST_SKIP() << gvfs.error();

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::testsupport {

class PrivateGvfs {
public:
    static constexpr const char* dbusDaemon = "/usr/bin/dbus-daemon";
    static constexpr const char* gvfsd = "/usr/libexec/gvfsd";
    static constexpr const char* gvfsdFuse = "/usr/libexec/gvfsd-fuse";
    static constexpr const char* smbBackend = "/usr/libexec/gvfsd-smb";
    static constexpr const char* gdbus = "/usr/bin/gdbus";

    static std::expected<std::unique_ptr<PrivateGvfs>, std::string> start() {
        for (const char* tool : {dbusDaemon, gvfsd, gvfsdFuse, smbBackend, gdbus}) {
            if (::access(tool, X_OK) != 0)
                return std::unexpected(std::string(tool) + " is missing (scripts/bootstrap installs gvfs)");
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) return std::unexpected("no /dev/fuse here");
        std::unique_ptr<PrivateGvfs> gvfs(new PrivateGvfs());
        if (auto started = gvfs->launch(); !started) return std::unexpected(started.error());
        return gvfs;
    }

    ~PrivateGvfs() {
        ::umount2(fuseFolder().c_str(), MNT_DETACH);
        if (busPID_ > 0) {
            ::kill(-busPID_, SIGKILL);
            ::waitpid(busPID_, nullptr, 0);
        }
        restore("DBUS_SESSION_BUS_ADDRESS", previousBus_);
        restore("XDG_RUNTIME_DIR", previousRuntime_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    PrivateGvfs(const PrivateGvfs&) = delete;
    PrivateGvfs& operator=(const PrivateGvfs&) = delete;

    std::string fuseFolder() const { return (root_ / "run" / "gvfs").string(); }

private:
    PrivateGvfs() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-gvfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
        if (const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousBus_ = value;
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) previousRuntime_ = value;
    }

    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    bool mountedFuse() const {
        FILE* table = std::fopen("/proc/self/mountinfo", "re");
        if (!table) return false;
        char line[4096];
        bool found = false;
        const std::string point = " " + fuseFolder() + " ";
        while (std::fgets(line, sizeof line, table)) {
            if (std::string_view(line).find(point) != std::string_view::npos) found = true;
        }
        std::fclose(table);
        return found;
    }

    std::expected<void, std::string> launch() {
        if (root_.empty()) return std::unexpected("no temp folder");
        std::filesystem::create_directories(root_ / "run");
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + (root_ / "home").string(),
                                              "XDG_RUNTIME_DIR=" + (root_ / "run").string(), "LANG=C.UTF-8"};
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected("no pipe");
        const std::string address = "unix:path=" + (root_ / "bus").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<std::string> arguments = {dbusDaemon, "--session", "--nofork", "--nopidfile", "--print-address=1",
                                              "--address=" + address};
        std::vector<char*> argv, envp;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        for (auto& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&busPID_, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            busPID_ = -1;
            return std::unexpected("dbus-daemon does not start");
        }
        // The bus prints its address once it listens.
        std::string line;
        pollfd watch{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&watch, 1, 20000) > 0) {
            char buffer[512];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (line.find('\n') == std::string::npos) return std::unexpected("dbus-daemon names no address");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", line.substr(0, line.find('\n')).c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        // Wakes gvfsd through the bus; it starts gvfsd-fuse, whose folder is then mounted.
        std::vector<std::string> ping = {gdbus, "call", "--session", "--dest", "org.gtk.vfs.Daemon", "--object-path",
                                         "/org/gtk/vfs/Daemon", "--method", "org.freedesktop.DBus.Peer.Ping"};
        std::vector<char*> pingArgv;
        for (auto& a : ping) pingArgv.push_back(a.data());
        pingArgv.push_back(nullptr);
        std::vector<std::string> pingEnv = env;
        pingEnv.push_back("DBUS_SESSION_BUS_ADDRESS=" + line.substr(0, line.find('\n')));
        std::vector<char*> pingEnvp;
        for (auto& e : pingEnv) pingEnvp.push_back(e.data());
        pingEnvp.push_back(nullptr);
        pid_t pinger = -1;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&pinger, gdbus, &quiet, nullptr, pingArgv.data(), pingEnvp.data()) == 0) ::waitpid(pinger, nullptr, 0);
        posix_spawn_file_actions_destroy(&quiet);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!mountedFuse()) {
            if (std::chrono::steady_clock::now() > deadline) return std::unexpected("gvfsd-fuse never mounts its folder");
            ::usleep(20000);
        }
        return {};
    }

    std::filesystem::path root_;
    pid_t busPID_ = -1;
    std::optional<std::string> previousBus_;
    std::optional<std::string> previousRuntime_;
};

}  // namespace zorvik::testsupport
