#pragma once
// A virtual X display of its own for the terminal benchmarks, and starting programs on it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::bench {

struct VirtualDisplay {
    int number = -1;
    pid_t server = -1;

    // Starts Xvfb on the first free display from :71 on; waits at most 10 s for its socket.
    bool start() {
        for (int n = 71; n < 120; ++n) {
            if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            const std::string display = ":" + std::to_string(n);
            server = ::fork();
            if (server == 0) {
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            while (std::chrono::steady_clock::now() < deadline) {
                if (std::filesystem::exists(socket)) {
                    number = n;
                    return true;
                }
                int status = 0;
                if (::waitpid(server, &status, WNOHANG) == server) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
            server = -1;
        }
        return false;
    }
    std::string name() const { return ":" + std::to_string(number); }
    ~VirtualDisplay() {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
    }
};

// Runs a command line with DISPLAY set; its standard output, and the wall time in `seconds`.
inline std::string runOnDisplay(const VirtualDisplay& display, const std::string& command, double& seconds) {
    const std::string line = "DISPLAY=" + display.name() + " " + command;
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    if (FILE* p = ::popen(line.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        seconds = ::pclose(p) == 0 ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
    } else {
        seconds = -1;
    }
    return out;
}

// The command through sh, which replaces itself by the program, with DISPLAY set; its output
// into `output`.
inline pid_t spawnOnDisplay(const VirtualDisplay& display, const std::string& command,
                            const std::filesystem::path& output) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.name().c_str(), 1);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::dup2(fd, 1);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

inline void stopSpawned(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

inline double field(const std::string& out, const std::string& key) {
    const auto at = out.find(key + "=");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + key.size() + 1);
}

}  // namespace zorvik::bench
