#pragma once
// A virtual X display of its own for the terminal benchmarks, and starting programs on it.

#include "BenchSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::bench {

struct VirtualDisplay {
    std::string display;  // ":<number>"
    pid_t server = -1;

    // The display named by ZORVIK_BENCH_DISPLAY (":99") when it is set, which the caller runs;
    // otherwise an Xvfb of its own on a display number that Xvfb picks among the free ones
    // (-displayfd), waiting at most 10 s for it to report the number.
    bool start() {
        if (const char* chosen = std::getenv("ZORVIK_BENCH_DISPLAY"); chosen && *chosen) {
            display = chosen;
            return true;
        }
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return false;
        server = ::fork();
        if (server == 0) {
            ::dup2(report[1], 3);  // dup2 clears close-on-exec on the copy
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(report[1]);
        if (server < 0) {
            ::close(report[0]);
            return false;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd wait{report[0], POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) continue;
            char buffer[16];
            const ssize_t n = ::read(report[0], buffer, sizeof buffer);
            if (n <= 0) break;  // Xvfb ended without a display
            number.append(buffer, static_cast<std::size_t>(n));
            if (number.find('\n') != std::string::npos) break;
        }
        ::close(report[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty()) {
            endChild(server, SIGTERM);
            server = -1;
            return false;
        }
        display = ":" + number;
        return true;
    }
    const std::string& name() const { return display; }
    ~VirtualDisplay() {
        if (server > 0) {
            endChild(server, SIGTERM);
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
    endChild(pid, SIGTERM);
}

inline double field(const std::string& out, const std::string& key) {
    const auto at = out.find(key + "=");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + key.size() + 1);
}

}  // namespace zorvik::bench
