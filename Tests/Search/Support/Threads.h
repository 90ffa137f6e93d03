#pragma once
// The process's live threads, for tests that check that abandoned work has ended.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace zorvik::search::testing {

inline std::size_t threadCount() {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

// Waits until at most `count` threads are left, giving up after `timeout` of real time (false).
inline bool waitForThreadCount(std::size_t count, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (threadCount() > count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace zorvik::search::testing
