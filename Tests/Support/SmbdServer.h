#pragma once
// An SMB server of the test's own: smbd and samba-dcerpcd on 127.0.0.1 at a free high port, with
// a temporary smb.conf and every state folder in a temp folder, one share "Public" and the user
// "nobody" with a throwaway password. Both daemons run in process groups of their own, which
// the destructor kills, also when the test failed. Needs root; header only.
//
//   auto server = SmbdServer::start();
//   if (!server) GTEST_SKIP() << server.error();

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::testsupport {

class SmbdServer {
public:
    static constexpr const char* smbd = "/usr/sbin/smbd";
    static constexpr const char* dcerpcd = "/usr/libexec/samba/samba-dcerpcd";
    static constexpr const char* smbpasswd = "/usr/bin/smbpasswd";
    static constexpr const char* user = "nobody";
    static constexpr const char* password = "zorvik-test-password";
    static constexpr const char* share = "Public";

    // firstPort: the port tried first (0: one the kernel picks).
    static std::expected<std::unique_ptr<SmbdServer>, std::string> start(int firstPort = 0) {
        if (::geteuid() != 0) return std::unexpected("the SMB server of the tests needs root");
        for (const char* tool : {smbd, dcerpcd, smbpasswd}) {
            if (::access(tool, X_OK) != 0) return std::unexpected(std::string(tool) + " is missing (scripts/bootstrap installs samba)");
        }
        std::unique_ptr<SmbdServer> server(new SmbdServer());
        if (auto started = server->launch(firstPort); !started) return std::unexpected(started.error());
        return server;
    }

    ~SmbdServer() {
        stopDaemons();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    SmbdServer(const SmbdServer&) = delete;
    SmbdServer& operator=(const SmbdServer&) = delete;

    // Gives the test user another password (no line break in it), byte for byte.
    bool setPassword(const std::string& newPassword) const { return runSmbpasswd(newPassword, false); }

    int port() const { return port_; }
    const std::filesystem::path& shareFolder() const { return shareFolder_; }
    const std::filesystem::path& configFile() const { return config_; }

private:
    SmbdServer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-smbd-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
        // The server serves the share as "nobody", who must reach it.
        if (!root_.empty()) ::chmod(root_.c_str(), 0755);
    }

    // A port that was free a moment ago, from the kernel's choice. Another process may take it
    // before smbd binds it: launch() then starts again at another port.
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(fd);
        return port;
    }

    // Who listens on 127.0.0.1:<port>: nobody, the process, or another one (which smbd, still
    // running, waits behind for ever).
    enum class Listener { none, process, other };
    static Listener listenerOn(pid_t pid, int port) {
        char local[32];
        std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the head
        std::vector<std::string> inodes;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (address == local && state == "0A") inodes.push_back("socket:[" + inode + "]");
        }
        if (inodes.empty()) return Listener::none;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            const auto target = std::filesystem::read_symlink(entry.path(), ec);
            if (ec) continue;
            for (const auto& inode : inodes) {
                if (target == inode) return Listener::process;
            }
        }
        return Listener::other;
    }

    std::expected<void, std::string> launch(int firstPort) {
        if (root_.empty()) return std::unexpected("no temp folder");
        for (const char* sub : {"lock", "state", "cache", "private", "pid", "ncalrpc", "log", "share"}) {
            std::filesystem::create_directories(root_ / sub);
        }
        shareFolder_ = root_ / "share";
        std::filesystem::permissions(shareFolder_, std::filesystem::perms::all);
        config_ = root_ / "smb.conf";
        // When another process holds the port, the server starts again at another one.
        std::string failure;
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = attempt == 0 && firstPort != 0 ? firstPort : freePort();
            if (port_ == 0) return std::unexpected("no free port");
            const auto started = launchAtPort();
            if (started) return {};
            failure = started.error();
            stopDaemons();
            if (!portTaken_) break;
        }
        return std::unexpected(failure);
    }

    std::expected<void, std::string> launchAtPort() {
        portTaken_ = false;
        writeConfig();
        if (!runSmbpasswd(password, true)) return std::unexpected("smbpasswd cannot add the test user");
        const std::string conf = config_.string();
        dcerpcdPID_ = spawn({dcerpcd, "--libexec-rpcds", "--foreground", "-s", conf});
        smbdPID_ = spawn({smbd, "--foreground", "--no-process-group", "-s", conf});
        if (dcerpcdPID_ <= 0 || smbdPID_ <= 0) return std::unexpected("smbd does not start");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (Listener listener; (listener = listenerOn(smbdPID_, port_)) != Listener::process;) {
            const bool ended = ::waitpid(smbdPID_, nullptr, WNOHANG) == smbdPID_;
            if (ended) smbdPID_ = -1;
            if (ended || listener == Listener::other) {
                portTaken_ = true;
                return std::unexpected("smbd cannot listen on port " + std::to_string(port_));
            }
            if (std::chrono::steady_clock::now() > deadline) return std::unexpected("smbd never listens");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // smbd answers before samba-dcerpcd serves the share list: until then a listing is empty.
        while (!std::filesystem::exists(root_ / "ncalrpc" / "np" / "srvsvc")) {
            if (std::chrono::steady_clock::now() > deadline) return std::unexpected("samba-dcerpcd never serves srvsvc");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    void stopDaemons() {
        for (pid_t* pid : {&smbdPID_, &dcerpcdPID_}) {
            if (*pid <= 0) continue;
            ::kill(-*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
            *pid = -1;
        }
    }

    void writeConfig() const {
        const auto at = [&](const char* sub) { return (root_ / sub).string(); };
        std::ofstream(config_, std::ios::trunc) << "[global]\n"
                                  "  server role = standalone server\n"
                                  "  workgroup = WORKGROUP\n"
                                  "  interfaces = lo\n"
                                  "  bind interfaces only = yes\n"
                                  "  disable netbios = yes\n"
                                  "  smb ports = " << port_ << "\n"
                               << "  lock directory = " << at("lock") << "\n"
                               << "  state directory = " << at("state") << "\n"
                               << "  cache directory = " << at("cache") << "\n"
                               << "  private dir = " << at("private") << "\n"
                               << "  pid directory = " << at("pid") << "\n"
                               << "  ncalrpc dir = " << at("ncalrpc") << "\n"
                               << "  log file = " << at("log") << "/%m.log\n"
                               << "  passdb backend = tdbsam:" << at("private") << "/passdb.tdb\n"
                               << "  rpc start on demand helpers = no\n"
                                  "  map to guest = never\n"
                                  "  load printers = no\n"
                                  "  printing = bsd\n"
                                  "  printcap name = /dev/null\n"
                                  "  disable spoolss = yes\n"
                                  "[" << share << "]\n"
                               << "  path = " << shareFolder_.string() << "\n"
                               << "  read only = no\n";
    }

    // smbpasswd reads the new password twice from its standard input.
    bool runSmbpasswd(const std::string& newPassword, bool add) const {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return false;
        std::vector<std::string> arguments{smbpasswd, "-c", config_.string(), "-s"};
        if (add) arguments.emplace_back("-a");
        arguments.emplace_back(user);
        const pid_t pid = spawn(arguments, in[0]);
        ::close(in[0]);
        const std::string answer = newPassword + "\n" + newPassword + "\n";
        [[maybe_unused]] auto written = ::write(in[1], answer.data(), answer.size());
        ::close(in[1]);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // A child in a process group of its own; its output goes nowhere.
    pid_t spawn(const std::vector<std::string>& arguments, int input = -1) const {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0)
            posix_spawn_file_actions_adddup2(&actions, input, 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        std::string lang = "LANG=C.UTF-8";
        char* envp[] = {path.data(), lang.data(), nullptr};
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return rc == 0 ? pid : -1;
    }

    std::filesystem::path root_;
    std::filesystem::path config_;
    std::filesystem::path shareFolder_;
    int port_ = 0;
    pid_t smbdPID_ = -1;
    pid_t dcerpcdPID_ = -1;
    bool portTaken_ = false;
};

}  // namespace zorvik::testsupport
