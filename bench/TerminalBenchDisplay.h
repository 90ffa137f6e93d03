#pragma once
// A virtual X display of its own for the terminal benchmarks, and starting programs on it.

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

inline double field(const std::string& out, const std::string& key) {
    const auto at = out.find(key + "=");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + key.size() + 1);
}

}  // namespace zorvik::bench
