#pragma once
// The search's own threads (match deadlines, read watches) alive in the process, for tests that
// check that abandoned work has ended. Pools of the file systems keep their workers and are not
// counted.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zorvik::search::testing {

inline std::size_t searchThreadCount() {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "zorvik.match" || name == "zorvik.readwait") ++count;
    }
    return count;
}

// Waits until none of them is left, giving up after `timeout` of real time (false then).
inline bool waitForSearchThreadsToEnd(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (searchThreadCount() > 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace zorvik::search::testing
