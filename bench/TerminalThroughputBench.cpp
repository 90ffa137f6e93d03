// Output throughput of a terminal view on a virtual display: one view with its session
// (helpers/TerminalHostProgram) in 200 x 40 running `cat` of a 100 MB text file and
// `seq 1 10000000`, until the process ended and the last frame is drawn, against xterm on the
// same display. xterm is much slower, so it runs a tenth of each workload and the ratio compares
// megabytes per second. Also the longest stall of the view's main thread.
// Usage: TerminalThroughputBench

#include "BenchSupport.h"
#include "TerminalBenchDisplay.h"

#include <fstream>

using namespace zorvik::bench;
namespace fs = std::filesystem;

namespace {

// Lines of ordinary text with numbers, about `bytes` long.
void writeText(const fs::path& path, std::size_t bytes) {
    std::ofstream out(path);
    std::string line;
    for (std::size_t written = 0, n = 0; written < bytes; ++n) {
        line = "Zeile " + std::to_string(n) + ": drwxr-xr-x  2 anna staff  4096 Dokumente/Berichte/2026/bericht-" +
               std::to_string(n % 977) + ".txt  ok\n";
        out << line;
        written += line.size();
    }
}

}  // namespace

int main() {
    if (std::system("command -v xterm >/dev/null 2>&1") != 0 || std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        std::printf("TerminalThroughputBench: needs Xvfb and xterm (scripts/bootstrap bench)\n");
        return 0;
    }
    VirtualDisplay display;
    if (!display.start()) {
        std::printf("TerminalThroughputBench: no virtual display could be started\n");
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("zorvik-terminal-throughput-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    writeText(folder / "big.txt", 100u << 20);
    writeText(folder / "small.txt", 10u << 20);
    const double bigMB = static_cast<double>(fs::file_size(folder / "big.txt")) / (1 << 20);
    const double smallMB = static_cast<double>(fs::file_size(folder / "small.txt")) / (1 << 20);
    // seq 1 10000000 prints 78,888,897 bytes; seq 1 1000000 6,888,897.
    const double seqMB = 78888897.0 / (1 << 20), seqSmallMB = 6888897.0 / (1 << 20);

    struct Workload {
        const char* name;
        std::string ours;
        double oursMB;
        std::string xterm;
        double xtermMB;
    } workloads[] = {
        {"cat 100 MB", "cat " + (folder / "big.txt").string(), bigMB, "cat " + (folder / "small.txt").string(), smallMB},
        {"seq 1 10000000", "seq 1 10000000", seqMB, "seq 1 1000000", seqSmallMB},
    };
    std::printf("Terminal output throughput, 200 x 40 on Xvfb (until the process ended and the last frame is drawn)\n");
    for (const Workload& w : workloads) {
        double wall = 0;
        const std::string out = runOnDisplay(display, std::string(TERMINAL_HOST_PROGRAM) + " 200 40 '" + w.ours + "'", wall);
        const double ours = field(out, "seconds");
        const double stall = field(out, "longest_stall_ms");
        double xterm = 0;
        runOnDisplay(display, "xterm -geometry 200x40 -e sh -c '" + w.xterm + "' >/dev/null 2>&1", xterm);
        if (ours <= 0 || xterm <= 0) {
            std::printf("  %-16s failed (zorvik %.2f s, xterm %.2f s)\n", w.name, ours, xterm);
            continue;
        }
        const double oursRate = w.oursMB / ours, xtermRate = w.xtermMB / xterm;
        std::printf("  %-16s zorvik %6.1f MB in %6.2f s = %7.1f MB/s (longest main-thread stall %.0f ms); "
                    "xterm %5.1f MB in %6.2f s = %6.2f MB/s; ratio %.1fx\n",
                    w.name, w.oursMB, ours, oursRate, stall, w.xtermMB, xterm, xtermRate, oursRate / xtermRate);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
