#pragma once
// Small helpers shared by the benchmark programs: wall-clock timing of a function and of
// an outside command, and a ratio line.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zorvik::bench {

template <class F>
double secondsOf(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a shell command (output discarded) and returns its wall time, or a negative value
// when it failed or is not installed.
inline double secondsOfCommand(const std::string& command) {
    double seconds = 0;
    int status = 0;
    seconds = secondsOf([&] { status = std::system((command + " >/dev/null 2>&1").c_str()); });
    return status == 0 ? seconds : -1.0;
}

inline void reportRatio(const char* what, double ours, const char* reference, double theirs) {
    if (theirs <= 0) {
        std::printf("%-40s %8.3f s   (%s unavailable)\n", what, ours, reference);
        return;
    }
    std::printf("%-40s %8.3f s   %s %8.3f s   ratio %.2fx\n", what, ours, reference, theirs, ours / theirs);
}

}  // namespace zorvik::bench
