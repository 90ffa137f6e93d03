// The shell's output through a real pseudo-terminal into the terminal engine (the escape tracker
// and libvterm per chunk, our cells and scroll-back), 200 x 40, against tmux as a headless
// terminal running the same commands in a detached 200 x 40 session with a history of 10,000
// lines, timed until `tmux wait-for` signals the end. Beside the wall times: the processor time
// of our process and of the tmux server, and how many bytes one read of the terminal brought.
// Also the memory that 10,000 lines of coloured 200-column scroll-back cost each.
// Usage: TerminalEngineBench [words of a case's name, to run only that case]

#include "BenchSupport.h"

#include "Terminal/Emulator/PtyProcess.h"
#include "Terminal/Emulator/TerminalEngine.h"
#include "Terminal/Launch/LaunchSpec.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

using namespace zorvik::terminal;
namespace fs = std::filesystem;

namespace {

constexpr int rows = 40;
constexpr int cols = 200;

// The processor time (user and system) a process has spent, in seconds; -1 when unknown.
double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 (utime, stime); the state is field 3, the first after the name.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ownProcessorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

struct OurRun {
    double seconds = -1;
    double processorSeconds = 0;
    std::size_t bytes = 0;
    std::size_t reads = 0;
    std::size_t scrollbackBytes = 0;
    long rssGrowthKilobytes = 0;
};

OurRun runOurs(const std::string& command) {
    OurRun run;
    LaunchSpec spec;
    spec.executable = "/bin/sh";
    spec.execName = "sh";
    spec.args = {"-c", command};
    spec.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/"}, {"LANG", "C.UTF-8"}, {"TERM", "xterm-256color"}};
    spec.kind = ShellKind::other("sh");
    const long before = residentKilobytes(::getpid());
    auto engine = std::make_unique<TerminalEngine>(rows, cols);
    std::size_t seen = 0;
    engine->onBytes = [&](TerminalEngine::Bytes b) { seen += b.size(); };
    const auto start = std::chrono::steady_clock::now();
    const double processorBefore = ownProcessorSeconds();
    auto process = PtyProcess::start(spec, "/", {rows, cols});
    if (!process) return run;
    engine->writeToShell = [&](TerminalEngine::Bytes b) { (*process)->write(b); };
    while (!(*process)->outputEnded()) {
        pollfd fds[1] = {{(*process)->masterFd(), POLLIN, 0}};
        ::poll(fds, 1, 1000);
        (*process)->readAvailable(std::chrono::milliseconds(8), [&](std::span<const std::uint8_t> b) {
            ++run.reads;
            engine->consumeOutput(b);
        });
    }
    (*process)->waitExit();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.processorSeconds = ownProcessorSeconds() - processorBefore;
    run.bytes = seen;
    run.scrollbackBytes = engine->scrollback().memoryBytes();
    run.rssGrowthKilobytes = residentKilobytes(::getpid()) - before;
    return run;
}

struct TmuxRun {
    double seconds = -1;
    double serverProcessorSeconds = -1;
    long rssGrowthKilobytes = 0;
};

// One tmux server per command: an idle session starts it, then the command's session is timed
// until it signals its end.
TmuxRun runTmux(const std::string& command, int index) {
    TmuxRun run;
    const std::string socket = "zorvik-bench-" + std::to_string(::getpid()) + "-" + std::to_string(index);
    const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
    if (std::system((tmux + "new-session -d -s idle -x 200 -y 40 'sleep 100000' \\; set -g history-limit 10000 \\; "
                            "set -g remain-on-exit on >/dev/null 2>&1").c_str()) != 0)
        return run;
    const std::string serverPid = capture(tmux + "display -p -t idle '#{pid}'");
    const long before = serverPid.empty() ? -1 : residentKilobytes(std::stoi(serverPid));
    const double processorBefore = serverPid.empty() ? -1 : processorSeconds(std::stoi(serverPid));
    const std::string script = command + "; tmux -L " + socket + " wait-for -S done";
    std::string quoted = "'";
    for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    run.seconds = zorvik::bench::secondsOf([&] {
        if (std::system((tmux + "new-session -d -s run -x 200 -y 40 " + quoted + " && " + tmux + "wait-for done").c_str()) != 0)
            run.seconds = -1;
    });
    if (before > 0) run.rssGrowthKilobytes = residentKilobytes(std::stoi(serverPid)) - before;
    if (processorBefore >= 0) run.serverProcessorSeconds = processorSeconds(std::stoi(serverPid)) - processorBefore;
    if (std::system((tmux + "kill-server >/dev/null 2>&1").c_str()) != 0) {}
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    for (int i = 1; i < argc; ++i) only += (only.empty() ? "" : " ") + std::string(argv[i]);
    const fs::path folder = fs::temp_directory_path() / ("zorvik-termbench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // 100 MB of plain text lines of varying length.
    const fs::path text = folder / "text.txt";
    {
        std::ofstream out(text, std::ios::binary);
        std::string line;
        std::size_t written = 0;
        for (std::uint64_t i = 0; written < 100u * 1000 * 1000; ++i) {
            line = "line " + std::to_string(i) + " " + std::string(20 + (i * 37) % 150, static_cast<char>('a' + i % 26)) + "\n";
            out << line;
            written += line.size();
        }
    }
    // Coloured 200-column lines: a colour change every ten columns, 16, 256 and true colours.
    const fs::path coloured = folder / "coloured.txt";
    {
        std::ofstream out(coloured, std::ios::binary);
        for (int i = 0; i < 100000; ++i) {
            std::string line;
            for (int c = 0; c < 20; ++c) {
                const int k = i + c;
                if (k % 3 == 0) line += "\x1b[3" + std::to_string(k % 8) + "m";
                else if (k % 3 == 1) line += "\x1b[38;5;" + std::to_string(k % 256) + "m";
                else line += "\x1b[38;2;" + std::to_string(k % 256) + ";" + std::to_string((k * 7) % 256) + ";99m";
                line += std::string(10, static_cast<char>('A' + (k % 26)));
            }
            out << line << "\x1b[0m\r\n";
        }
    }

    struct Case {
        const char* name;
        std::string command;
    };
    const Case cases[] = {
        {"cat of a 100 MB file", "cat " + text.string()},
        {"seq 1 10000000", "seq 1 10000000"},
        {"coloured output (100,000 lines)", "cat " + coloured.string()},
    };
    int index = 0;
    for (const Case& c : cases) {
        if (!only.empty() && std::string(c.name).find(only) == std::string::npos) {
            ++index;
            continue;
        }
        const OurRun ours = runOurs(c.command);
        const TmuxRun theirs = runTmux(c.command, index++);
        zorvik::bench::reportRatio(c.name, ours.seconds, "tmux", theirs.seconds);
        std::printf("%-40s %8.1f MB/s through the engine, %.0f bytes a read\n", "", ours.bytes / 1e6 / ours.seconds,
                    ours.reads ? static_cast<double>(ours.bytes) / static_cast<double>(ours.reads) : 0.0);
        std::printf("%-40s processor: ours %.3f s, tmux server %.3f s\n", "", ours.processorSeconds, theirs.serverProcessorSeconds);
        if (index == 3) {
            std::printf("scroll-back of 10,000 coloured 200-column lines: ours %.1f MiB held (process grew %.1f MiB), "
                        "tmux server grew %.1f MiB, ratio %.2fx\n",
                        ours.scrollbackBytes / 1048576.0, ours.rssGrowthKilobytes / 1024.0, theirs.rssGrowthKilobytes / 1024.0,
                        theirs.rssGrowthKilobytes > 0 ? ours.rssGrowthKilobytes / double(theirs.rssGrowthKilobytes) : 0.0);
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
