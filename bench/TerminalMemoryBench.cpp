// Resident memory of the terminal drawer with eight local tabs, each holding 10,000 coloured lines
// of 200 columns in its scroll-back, against eight xterms (`xterm -sl 10000`, 200 x 40) fed the
// same text, on a virtual display. Ours is the growth of the main window's process
// (helpers/TerminalWindowProgram) from the shown window without a drawer to the eight filled tabs;
// the xterms' is the sum of their whole resident sizes.
// Usage: TerminalMemoryBench

#include "BenchSupport.h"
#include "TerminalBenchDisplay.h"

#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

using namespace zorvik::bench;
namespace fs = std::filesystem;

namespace {

constexpr int tabs = 8;
constexpr int lines = 10000;
constexpr int columns = 200;

// Each line: twenty runs of ten characters, each run in another of the 256 colours.
void writeColouredText(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    for (int line = 0; line < lines; ++line) {
        std::string text;
        for (int run = 0; run < columns / 10; ++run) {
            text += "\x1b[38;5;" + std::to_string((line * 7 + run * 13) % 256) + "m";
            for (int c = 0; c < 10; ++c) text += static_cast<char>('a' + (line + run * 10 + c) % 26);
        }
        text += "\x1b[0m\n";
        out << text;
    }
}


long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The "name=value" fields a program wrote, once `field` is among them (waited for up to `seconds`).
std::map<std::string, long> fieldsFrom(const fs::path& file, const std::string& field, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        std::map<std::string, long> fields;
        for (std::string word; in >> word;) {
            if (const auto eq = word.find('='); eq != std::string::npos)
                fields[word.substr(0, eq)] = std::strtol(word.c_str() + eq + 1, nullptr, 10);
        }
        if (fields.contains(field)) return fields;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

bool waitFor(const fs::path& file, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

int main() {
#ifndef TERMINAL_WINDOW_PROGRAM
    std::printf("TerminalMemoryBench: built without the application's services\n");
    return 0;
#else
    if (std::system("command -v xterm >/dev/null 2>&1") != 0 || std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        std::printf("TerminalMemoryBench: needs Xvfb and xterm (scripts/bootstrap bench)\n");
        return 0;
    }
    VirtualDisplay display;
    if (!display.start()) {
        std::printf("TerminalMemoryBench: no virtual display could be started\n");
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("zorvik-terminal-memory-" + std::to_string(::getpid()));
    fs::create_directories(folder / "home");
    const fs::path text = folder / "coloured.txt";
    writeColouredText(text);

    // Ours: the window, then the drawer with eight tabs, each printing the text.
    const std::string env = "HOME=" + (folder / "home").string() + " SHELL=/bin/bash ZORVIK_RESOURCES=" +
                            std::string(ZORVIK_SOURCE_RESOURCES) + " ";
    const fs::path oursOut = folder / "ours.out";
    const pid_t ours = spawnOnDisplay(display,
                             env + "exec " + std::string(TERMINAL_WINDOW_PROGRAM) + " memory " + (folder / "window").string() +
                                 " " + text.string() + " " + std::to_string(tabs),
                             oursOut);
    const auto fields = fieldsFrom(oursOut, "after", 600);
    stopSpawned(ours);

    // The xterms, each printing the same text into its scroll-back of 10,000 lines.
    std::vector<pid_t> xterms;
    for (int i = 0; i < tabs; ++i) {
        const fs::path done = folder / ("xterm-done" + std::to_string(i));
        xterms.push_back(spawnOnDisplay(display,
                               "exec xterm -sl 10000 -geometry 200x40 -e sh -c 'cat " + text.string() + "; touch " +
                                   done.string() + "; exec sleep 600'",
                               folder / ("xterm" + std::to_string(i) + ".out")));
    }
    bool xtermsDone = true;
    for (int i = 0; i < tabs; ++i) xtermsDone = waitFor(folder / ("xterm-done" + std::to_string(i)), 300) && xtermsDone;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the last frames
    long xtermSum = 0;
    for (const pid_t pid : xterms) {
        const long kib = residentKiB(pid);
        xtermSum = kib < 0 || xtermSum < 0 ? -1 : xtermSum + kib;
    }
    for (const pid_t pid : xterms) stopSpawned(pid);

    std::error_code ec;
    fs::remove_all(folder, ec);
    std::printf("Terminal memory, %d local tabs with %d coloured lines of %d columns each in the scroll-back, "
                "on Xvfb\n",
                tabs, lines, columns);
    if (fields.empty() || !xtermsDone || xtermSum <= 0) {
        std::printf("  failed (window %s, xterms %s)\n", fields.empty() ? "did not fill its tabs" : "ok",
                    xtermsDone && xtermSum > 0 ? "ok" : "did not print the text");
        return 1;
    }
    const long growth = fields.at("after") - fields.at("before");
    std::printf("  zorvik resident growth %.1f MiB (%.1f -> %.1f MiB, %ld tabs, %ld scroll-back lines in all); %d xterms "
                "%.1f MiB in all; ratio %.2fx (aim: at most 1x)\n",
                growth / 1024.0, fields.at("before") / 1024.0, fields.at("after") / 1024.0, fields.at("tabs"),
                fields.at("lines"), tabs,
                xtermSum / 1024.0, static_cast<double>(growth) / static_cast<double>(xtermSum));
    return 0;
#endif
}
