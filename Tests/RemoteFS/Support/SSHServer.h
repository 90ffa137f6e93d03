#pragma once
// A real sshd on 127.0.0.1 for one test: a free port (tried again when another test takes it
// first), a throwaway ED25519 host key and user key, and every file in a temp folder. The client
// side comes sealed off from the user's own ssh configuration and known hosts (isolation()).
// Header only, so that the benchmarks compile it as well.
//
//   auto server = SSHServer::start();
//   if (!server) GTEST_SKIP() << server.error();

#include "RemoteFS/Support/TempFolder.h"
#include "RemoteFS/Transport/ChildProcess.h"
#include "RemoteFS/Transport/SSHInvocation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::remotefs::test {

inline constexpr const char* sshdPath = "/usr/sbin/sshd";
inline constexpr const char* sshKeygenPath = "/usr/bin/ssh-keygen";

// Runs a program to its end with a plain PATH; its exit code (-1 when it cannot start).
inline int runToEnd(const std::string& program, const std::vector<std::string>& arguments,
                    std::string* errorOutput = nullptr) {
    auto child = ChildProcess::start(program, arguments, {{"PATH", "/usr/bin:/bin"}});
    if (!child) return -1;
    (*child)->closeInput();
    while ((*child)->readOutput(4096).value_or(std::nullopt)) {
    }
    const int code = (*child)->waitForExit();
    (*child)->waitForErrorEOF(std::chrono::seconds(5));
    if (errorOutput) *errorOutput = (*child)->stderrTail();
    return code;
}

inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeWholeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What /proc says of a process.
struct ProcessStatus {
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
};

// Every process of the machine with its status.
inline std::vector<std::pair<pid_t, ProcessStatus>> processes() {
    std::vector<std::pair<pid_t, ProcessStatus>> result;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readWholeFile(entry.path().string() + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        ProcessStatus status;
        fields >> status.state >> status.parent >> status.group;
        result.emplace_back(std::stoi(name), status);
    }
    return result;
}

class SSHServer {
public:
    struct Options {
        bool sftpSubsystem = true;
        std::vector<std::string> extraConfig = {};  // further sshd_config lines
        // Root logs in with this password: sshd runs in a mount namespace of its own in which a
        // temporary shadow file covers /etc/shadow, so nothing on the machine changes. Root only.
        std::optional<std::string> rootPassword = std::nullopt;
    };

    // The server, listening; or why it cannot run here (for GTEST_SKIP).
    static std::expected<std::unique_ptr<SSHServer>, std::string> start() { return start(Options{}); }
    // A server with the SFTP subsystem that takes password logins for root with `password`; its
    // host key is trusted.
    static std::expected<std::unique_ptr<SSHServer>, std::string> startWithRootPassword(std::string password) {
        auto started = start({.sftpSubsystem = true,
                              .extraConfig = {"PasswordAuthentication yes"},
                              .rootPassword = std::move(password)});
        if (started) (*started)->trustHostKey();
        return started;
    }
    static std::expected<std::unique_ptr<SSHServer>, std::string> start(Options options) {
        if (::access(sshdPath, X_OK) != 0) return std::unexpected("sshd is not installed (openssh-server)");
        if (::access(sshKeygenPath, X_OK) != 0) return std::unexpected("ssh-keygen is not installed");
        if (options.rootPassword && ::geteuid() != 0)
            return std::unexpected("password logins need root (a private mount namespace over /etc/shadow)");
        // sshd refuses to start without its privilege-separation folder.
        if (::geteuid() == 0 && ::access("/run/sshd", F_OK) != 0) ::mkdir("/run/sshd", 0755);
        std::unique_ptr<SSHServer> server(new SSHServer(std::move(options)));
        if (auto made = server->makeKeys(); !made) return std::unexpected(made.error());
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto listening = server->listen(freePort());
            if (listening) return server;
            if (listening.error().find("Address already in use") == std::string::npos)
                return std::unexpected(listening.error());
        }
        return std::unexpected("sshd found no free port");
    }

    ~SSHServer() { stop(); }
    SSHServer(const SSHServer&) = delete;
    SSHServer& operator=(const SSHServer&) = delete;

    int port() const { return port_; }
    std::int32_t pid() const { return sshd_ ? sshd_->processID() : 0; }
    const std::string& folder() const { return folder_.path(); }
    std::string userKey() const { return folder_ / "user_key"; }
    std::string otherUserKey() const { return folder_ / "other_key"; }
    std::string hostPublicKey() const { return readWholeFile(folder_ / "host_key.pub"); }
    std::string knownHosts() const { return folder_ / "known_hosts"; }
    std::string clientConfig() const { return folder_ / "ssh_config"; }
    // "[127.0.0.1]:<port>", the known-hosts name of this server.
    std::string hostEntryName() const { return "[127.0.0.1]:" + std::to_string(port_); }
    std::string log() const { return sshd_ ? sshd_->stderrTail() : std::string(); }

    static std::string currentUser() {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return "root";
        return found->pw_name;
    }

    // Writes this server's host key into the client's known-hosts file (or empties it).
    void trustHostKey(bool trusted = true) const {
        writeWholeFile(knownHosts(), trusted ? hostEntryName() + " " + hostPublicKey() : std::string());
    }

    // The client sealed off from the user's files; more ssh options may follow.
    SSHClientIsolation isolation(std::vector<std::string> extraOptions = {}) const {
        std::vector<std::string> options{"GlobalKnownHostsFile=/dev/null", "IdentitiesOnly=yes", "IdentityAgent=none"};
        options.insert(options.end(), extraOptions.begin(), extraOptions.end());
        return {clientConfig(), knownHosts(), std::move(options)};
    }

    ConnectionTarget target() const { return {currentUser(), "127.0.0.1", port_, {}, {}, {userKey()}, {}}; }

    // A key login to this server as the current user.
    SSHInvocation invocation(std::vector<std::string> extraOptions = {}, std::optional<std::string> key = {}) const {
        return *SSHInvocation::make("127.0.0.1", currentUser(), port_, key.value_or(userKey()), std::nullopt, false,
                                    target(), isolation(std::move(extraOptions)));
    }

    // The processes sshd started for connections (and theirs).
    std::vector<pid_t> connectionProcesses() const {
        std::vector<pid_t> result;
        std::vector<pid_t> parents{pid()};
        const auto all = processes();
        while (!parents.empty()) {
            const pid_t parent = parents.back();
            parents.pop_back();
            for (const auto& [child, status] : all) {
                if (status.parent != parent) continue;
                result.push_back(child);
                parents.push_back(child);
            }
        }
        return result;
    }

    // Stops the server by its pid.
    void stop() {
        if (!sshd_) return;
        ::kill(sshd_->processID(), SIGTERM);
        sshd_->waitForExit();
        sshd_.reset();
    }

    // Starts the stopped server again on the same port with the same keys.
    std::expected<void, std::string> restart() {
        stop();
        std::expected<void, std::string> listening = std::unexpected("not started");
        for (int attempt = 0; attempt < 20 && !listening; ++attempt) listening = listen(port_);
        return listening;
    }

    // Stops the server, gives it a new host key and starts it again on the same port.
    std::expected<void, std::string> restartWithNewHostKey() {
        stop();
        std::filesystem::remove(folder_ / "host_key");
        std::filesystem::remove(folder_ / "host_key.pub");
        if (auto made = keygen("host_key"); !made) return made;
        std::expected<void, std::string> listening = std::unexpected("not started");
        for (int attempt = 0; attempt < 20 && !listening; ++attempt) listening = listen(port_);
        return listening;
    }

private:
    explicit SSHServer(Options options) : options_(std::move(options)) {}

    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    std::expected<void, std::string> keygen(const std::string& name) {
        std::string error;
        if (runToEnd(sshKeygenPath, {"-q", "-t", "ed25519", "-N", "", "-C", "zorvik-test", "-f", folder_ / name},
                     &error) != 0)
            return std::unexpected("ssh-keygen failed: " + error);
        return {};
    }

    std::expected<void, std::string> makeKeys() {
        for (const char* name : {"host_key", "user_key", "other_key"})
            if (auto made = keygen(name); !made) return made;
        writeWholeFile(folder_ / "authorized_keys", readWholeFile(folder_ / "user_key.pub"));
        writeWholeFile(clientConfig(), "");
        writeWholeFile(knownHosts(), "");
        if (options_.rootPassword) return writeShadow(*options_.rootPassword);
        return {};
    }

    // A copy of /etc/shadow in which root's entry carries the hash of `password`.
    std::expected<void, std::string> writeShadow(const std::string& password) {
        auto hasher = ChildProcess::start("/usr/bin/openssl", {"passwd", "-6", "-stdin"}, {{"PATH", "/usr/bin:/bin"}});
        if (!hasher) return std::unexpected("openssl could not be started");
        const std::string input = password + "\n";
        (void)(*hasher)->write({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
        (*hasher)->closeInput();
        std::string hash;
        while (auto chunk = (*hasher)->readOutput(4096).value_or(std::nullopt)) hash.append(chunk->begin(), chunk->end());
        if ((*hasher)->waitForExit() != 0 || hash.empty()) return std::unexpected("openssl passwd failed");
        while (!hash.empty() && hash.back() == '\n') hash.pop_back();
        std::istringstream shadow(readWholeFile("/etc/shadow"));
        std::string line, copy;
        while (std::getline(shadow, line)) {
            if (line.starts_with("root:")) {
                const auto second = line.find(':', 5);
                line = "root:" + hash + (second == std::string::npos ? std::string() : line.substr(second));
            }
            copy += line + "\n";
        }
        writeWholeFile(folder_ / "shadow", copy);
        ::chmod((folder_ / "shadow").c_str(), 0600);
        return {};
    }

    std::expected<void, std::string> listen(int port) {
        port_ = port;
        std::string config = "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\n" +
                             "HostKey " + (folder_ / "host_key") + "\nPidFile none\n" +
                             "AuthorizedKeysFile " + (folder_ / "authorized_keys") + "\n" +
                             "StrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                             "UsePAM no\nUseDNS no\n";
        if (::geteuid() == 0) config += "PermitRootLogin yes\n";
        // The server's own SFTP code: no login shell (and no start-up files of the account) per session.
        if (options_.sftpSubsystem) config += "Subsystem sftp internal-sftp\n";
        for (const auto& line : options_.extraConfig) config = line + "\n" + config;  // first value wins in sshd
        writeWholeFile(folder_ / "sshd_config", config);
        auto child = options_.rootPassword
                         ? ChildProcess::start("/usr/bin/unshare",
                                               {"-m", "--propagation", "private", "/bin/sh", "-c",
                                                "mount --bind \"$0\" /etc/shadow && exec \"$1\" -D -e -f \"$2\"",
                                                folder_ / "shadow", sshdPath, folder_ / "sshd_config"},
                                               {{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}})
                         : ChildProcess::start(sshdPath, {"-D", "-e", "-f", folder_ / "sshd_config"},
                                               {{"PATH", "/usr/bin:/bin"}});
        if (!child) return std::unexpected("sshd could not be started: " + child.error().describe());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if ((*child)->stderrTail().find("Server listening on") != std::string::npos) {
                sshd_ = std::move(*child);
                return {};
            }
            if ((*child)->exitCode()) {
                (*child)->waitForErrorEOF(std::chrono::seconds(5));
                return std::unexpected("sshd ended: " + (*child)->stderrTail());
            }
            std::this_thread::yield();
        }
        ::kill((*child)->processID(), SIGKILL);
        return std::unexpected("sshd did not start listening: " + (*child)->stderrTail());
    }

    Options options_;
    TempFolder folder_;
    int port_ = 0;
    std::shared_ptr<ChildProcess> sshd_;
};

}  // namespace zorvik::remotefs::test
