#pragma once
// A desktop keyring of the test's own: a private session bus (dbus-daemon) and gnome-keyring's
// Secret Service on it, unlocked with a throwaway password, with HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR in a temp folder. While it lives, this process's DBUS_SESSION_BUS_ADDRESS names
// its bus. Both daemons run in process groups of their own, which the destructor kills, also when
// the test failed. Header only.
//
//   auto keyring = PrivateKeyring::start();
//   if (!keyring) GTEST_SKIP() << keyring.error();

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvik::testsupport {

class PrivateKeyring {
public:
    static constexpr const char* dbusDaemon = "/usr/bin/dbus-daemon";
    static constexpr const char* keyringDaemon = "/usr/bin/gnome-keyring-daemon";
    static constexpr const char* secretTool = "/usr/bin/secret-tool";
    static constexpr const char* gdbus = "/usr/bin/gdbus";
    static constexpr const char* unlockPassword = "zorvik-test-keyring";

    struct Run {
        int code = -1;
        std::string output;
    };

    static std::expected<std::unique_ptr<PrivateKeyring>, std::string> start() {
        for (const char* tool : {dbusDaemon, keyringDaemon, secretTool, gdbus}) {
            if (::access(tool, X_OK) != 0)
                return std::unexpected(std::string(tool) + " is missing (scripts/bootstrap installs it)");
        }
        std::unique_ptr<PrivateKeyring> keyring(new PrivateKeyring());
        if (auto started = keyring->launch(); !started) return std::unexpected(started.error());
        return keyring;
    }

    ~PrivateKeyring() {
        for (pid_t pid : {keyringPID_, busPID_}) {
            if (pid <= 0) continue;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (previousAddress_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    const std::string& address() const { return address_; }

    // Runs a program with the keyring's environment, `input` on its standard input, to its end.
    Run run(const std::vector<std::string>& arguments, const std::string& input = {}) const {
        Run result;
        auto child = spawn(arguments);
        if (!child) return result;
        if (!input.empty()) [[maybe_unused]] auto written = ::write(child->input, input.data(), input.size());
        ::close(child->input);
        char buffer[4096];
        for (ssize_t n; (n = ::read(child->output, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(child->output);
        int status = 0;
        ::waitpid(child->pid, &status, 0);
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // Plants an item as another program would: `attributes` are name, value pairs.
    bool store(const std::string& label, const std::vector<std::string>& attributes, const std::string& password) const {
        std::vector<std::string> arguments{secretTool, "store", "--label=" + label};
        arguments.insert(arguments.end(), attributes.begin(), attributes.end());
        return run(arguments, password).code == 0;
    }
    // The secret-tool listing of every item with these attributes (labels, secrets, attributes).
    std::string search(const std::vector<std::string>& attributes) const {
        std::vector<std::string> arguments{secretTool, "search", "--all", "--unlock"};
        arguments.insert(arguments.end(), attributes.begin(), attributes.end());
        auto result = run(arguments);
        return result.output;
    }
    // Locks the login collection, as the desktop does when the screen locks.
    bool lockLogin() const {
        return run({gdbus, "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                    "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                    "['/org/freedesktop/secrets/collection/login']"})
                   .code == 0;
    }

private:
    struct Child {
        pid_t pid = -1;
        int input = -1;
        int output = -1;
    };

    PrivateKeyring() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-keyring-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
        if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousAddress_ = previous;
    }

    std::expected<void, std::string> launch() {
        if (root_.empty()) return std::unexpected("no temp folder");
        for (const char* sub : {"home", "data", "run"}) std::filesystem::create_directories(root_ / sub);
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        env_ = {"PATH=/usr/bin:/bin",
                "HOME=" + (root_ / "home").string(),
                "XDG_DATA_HOME=" + (root_ / "data").string(),
                "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                "LANG=C.UTF-8"};

        auto bus = spawn({dbusDaemon, "--session", "--nofork", "--nopidfile", "--print-address=1",
                          "--address=unix:path=" + (root_ / "bus").string()});
        if (!bus) return std::unexpected("dbus-daemon does not start");
        busPID_ = bus->pid;
        ::close(bus->input);
        auto line = readLine(bus->output, std::chrono::seconds(20));
        ::close(bus->output);
        if (!line || line->empty()) return std::unexpected("dbus-daemon names no address");
        address_ = *line;
        env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);

        // Its standard output goes nowhere: it writes its environment there, and a closed pipe would end it.
        auto keyring = spawn({keyringDaemon, "--foreground", "--unlock", "--components=secrets"}, false);
        if (!keyring) return std::unexpected("gnome-keyring-daemon does not start");
        keyringPID_ = keyring->pid;
        [[maybe_unused]] auto written = ::write(keyring->input, unlockPassword, std::char_traits<char>::length(unlockPassword));
        ::close(keyring->input);

        if (run({gdbus, "wait", "--session", "--timeout", "20", "org.freedesktop.secrets"}).code != 0)
            return std::unexpected("gnome-keyring does not take the Secret Service's name");
        // The login collection is the default one once the daemon has made and unlocked it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (run({gdbus, "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                    "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.ReadAlias", "default"})
                   .output.find("collection/login") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return std::unexpected("the login collection never appears");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        return {};
    }

    // A child in a process group of its own, with a pipe for its standard input and one for its
    // standard output (or /dev/null without `captureOutput`); its error output is discarded.
    std::optional<Child> spawn(const std::vector<std::string>& arguments, bool captureOutput = true) const {
        int in[2], out[2] = {-1, -1};
        if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
        if (captureOutput && ::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return std::nullopt;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        if (captureOutput)
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv, envp;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env_) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(in[0]);
        if (captureOutput) ::close(out[1]);
        if (rc != 0) {
            ::close(in[1]);
            if (captureOutput) ::close(out[0]);
            return std::nullopt;
        }
        return Child{pid, in[1], out[0]};
    }

    static std::optional<std::string> readLine(int fd, std::chrono::seconds limit) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char c;
            const ssize_t n = ::read(fd, &c, 1);
            if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
            if (c == '\n') return line;
            line.push_back(c);
        }
    }

    std::filesystem::path root_;
    std::optional<std::string> previousAddress_;
    std::vector<std::string> env_;
    std::string address_;
    pid_t busPID_ = -1;
    pid_t keyringPID_ = -1;
};

}  // namespace zorvik::testsupport
