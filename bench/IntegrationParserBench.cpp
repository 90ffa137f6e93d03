// Scanning terminal output for the hook scripts' messages: 100 MB of plain text and 100 MB of
// colourised listing output, each with a message every 64 KiB, fed to the parser in 64 KiB
// chunks, against grep counting the same message prefix in the same files. Also counts the
// allocations the parser makes while it runs.
// Usage: IntegrationParserBench   (the files are made in /tmp and removed afterwards)

#include "BenchSupport.h"

#include "Terminal/Messages/IntegrationParser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using zorvik::terminal::IntegrationEvent;
using zorvik::terminal::IntegrationParser;
using zorvik::terminal::SessionMark;

constexpr std::size_t totalBytes = 100u * 1000 * 1000;
constexpr std::size_t chunkBytes = 64 * 1024;
const std::string mark = "5f0c3a9e1b7d42c68e0fa1b2c3d4e5f6";

// Fills up to `totalBytes` with lines from `line`, putting a hook message after the line that
// crosses each 64 KiB boundary; gives the count of messages.
template <class Line>
std::size_t writeFile(const std::string& path, Line line) {
    std::string text;
    text.reserve(totalBytes + 4096);
    std::size_t messages = 0, nextMessage = chunkBytes;
    std::mt19937 random(7);
    while (text.size() < totalBytes) {
        line(text, random);
        if (text.size() >= nextMessage) {
            text += "\x1b]7777;" + mark + (messages % 2 == 0 ? ";prompt\a" : ";done;0\a");
            ++messages;
            nextMessage += chunkBytes;
        }
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(1);
    ::close(fd);
    return messages;
}

void plainLine(std::string& text, std::mt19937& random) {
    static const char* words[] = {"compiling", "module", "linking", "the", "object", "warning:", "unused",
                                  "variable", "in", "function", "build", "finished", "target", "src/main.cpp"};
    const int count = 4 + static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) {
        text += words[random() % std::size(words)];
        text += ' ';
    }
    text += '\n';
}

// A line as `ls --color=always -l` prints it: mode, links, owner, size, date, coloured name.
void colouredLine(std::string& text, std::mt19937& random) {
    static const char* colours[] = {"01;34", "01;32", "01;36", "00", "40;33;01", "01;35", "01;31"};
    static const char* modes[] = {"drwxr-xr-x", "-rw-r--r--", "-rwxr-xr-x", "lrwxrwxrwx"};
    text += modes[random() % 4];
    text += " 2 root root ";
    text += std::to_string(random() % 100000);
    text += " Dec 19 12:00 \x1b[";
    text += colours[random() % std::size(colours)];
    text += "m";
    text += "entry" + std::to_string(random() % 10000);
    text += "\x1b[0m";
    if (random() % 4 == 0) text += " -> \x1b[01;34mtarget\x1b[0m";
    text += '\n';
}

struct Run {
    double seconds = 0;
    std::size_t events = 0;
    std::size_t allocations = 0;
};

Run parse(const std::string& path) {
    std::vector<std::uint8_t> buffer(chunkBytes);
    std::vector<IntegrationEvent> events;
    events.reserve(16);
    IntegrationParser parser(SessionMark{mark});
    Run run;
    allocations = 0;
    counting = true;
    run.seconds = zorvik::bench::secondsOf([&] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ssize_t n = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
            parser.feed(std::span(buffer.data(), static_cast<std::size_t>(n)), events);
            run.events += events.size();
            events.clear();
        }
        ::close(fd);
    });
    counting = false;
    run.allocations = allocations;
    return run;
}

// grep's run time with its output going to a file: with /dev/null as its output, grep would
// stop at the first match.
double grepSeconds(const std::string& prefix, const std::string& path, std::string& count) {
    const std::string out = path + ".grep";
    std::vector<const char*> argv{"grep", "-c", "-F", prefix.c_str(), path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int status = -1;
    const double seconds = zorvik::bench::secondsOf([&] {
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ) == 0)
            ::waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    count.clear();
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, f)) count = line;
        std::fclose(f);
        while (!count.empty() && count.back() == '\n') count.pop_back();
    }
    std::remove(out.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

void measure(const char* what, const std::string& path, std::size_t messages, double aim) {
    const std::string prefix = "\x1b]7777;";
    double best = 1e9, grepBest = 1e9;
    Run run;
    std::string grepCount;
    for (int round = 0; round < 3; ++round) {
        const double grep = grepSeconds(prefix, path, grepCount);
        if (grep >= 0) grepBest = std::min(grepBest, grep);
        run = parse(path);
        best = std::min(best, run.seconds);
    }
    std::printf("%s: %zu messages, %zu events (grep: %s lines), %zu allocations while parsing\n", what, messages,
                run.events, grepCount.c_str(), run.allocations);
    zorvik::bench::reportRatio(what, best, "grep -c -F", grepBest < 1e9 ? grepBest : -1);
    if (grepBest < 1e9)
        std::printf("  aim: within %.1fx of grep: %s\n", aim, best / grepBest <= aim ? "met" : "missed");
}

}  // namespace

int main() {
    const std::string plain = "/tmp/zorvik-osc-plain.txt", coloured = "/tmp/zorvik-osc-coloured.txt";
    const std::size_t plainMessages = writeFile(plain, plainLine);
    const std::size_t colouredMessages = writeFile(coloured, colouredLine);
    measure("plain text, 100 MB", plain, plainMessages, 1.5);
    measure("coloured listing, 100 MB", coloured, colouredMessages, 3.0);
    std::remove(plain.c_str());
    std::remove(coloured.c_str());
    return 0;
}
