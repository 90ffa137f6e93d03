// The file search over the local backend against find, grep and rg.
//
//   SearchBench [--content | --name] [FOLDER]
//
// With --content only the two content searches run (and their peers), with --name only the search
// by name; either leaves out the last run. Without FOLDER, a tree of 100,000 files in 1,000
// folders is made under the temporary folder ($TMPDIR or /tmp) (about 2 KiB of text each, a tenth
// named *.txt, one file in a hundred holding the needle) and removed afterwards; a FOLDER that
// does not exist is made as that tree and kept, for repeated runs. After a run that warms the
// cache, each search and its peers run one after the other five times; every row reports the
// median of our times and the median ratio of the paired runs with the least and the greatest.
// Without FOLDER the search by name and the literal search then also run on a second tree made
// and removed likewise, of 5,220 folders with few files each (the shape of a system's shared-data
// folder). A last run tests 2,000 files against a pattern
// that backtracks without end, under a 50 ms limit per test, and reports how many tests timed out
// or were refused, and whether the threads it left equal those before it.

#include "Platform/HeapPolicy.h"
#include "BenchSupport.h"
#include "FolderBenchSupport.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/LocalFS.h"
#include "Search/SearchEngine.h"
#include "Search/SearchQuery.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

using namespace zorvik;
using zorvik::bench::Clock;
using zorvik::bench::millisecondsSince;

namespace {

constexpr int kRuns = 5;
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr const char* kNeedle = "ZorvikNeedle42";
constexpr std::chrono::milliseconds kCatastrophicLimit{50};

std::string text(int seed) {
    std::string out;
    out.reserve(2100);
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed) * 7919u;
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "folder", "pane", "search", "file", "text", "value"};
    while (out.size() < 2048) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        out += words[x % 10];
        out += (x % 13 == 0) ? '\n' : ' ';
    }
    return out;
}

bool writeText(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return ::close(fd) == 0 && ok;
}

// The tree under `root` (a new folder of the temporary folder when empty).
std::string makeTree(std::string root) {
    if (root.empty()) {
        root = zorvik::bench::scratchPattern("searchbench");
        if (::mkdtemp(root.data()) == nullptr) return {};
    } else if (::mkdir(root.c_str(), 0755) != 0) {
        return {};
    }
    char name[48];
    int n = 0;
    for (int d = 0; d < kFolders; ++d) {
        std::snprintf(name, sizeof name, "/dir-%04d", d);
        const std::string folder = root + name;
        if (::mkdir(folder.c_str(), 0755) != 0) return {};
        for (int f = 0; f < kFilesPerFolder; ++f, ++n) {
            std::snprintf(name, sizeof name, (n % 10 == 0) ? "/file-%03d.txt" : "/file-%03d.dat", f);
            std::string content = text(n);
            if (n % 100 == 7) content.insert(content.size() / 2, kNeedle);
            if (!writeText(folder + name, content)) return {};
        }
    }
    return root;
}

// A tree shaped like a system's shared-data folder: many folders holding few files each (5,220
// folders three levels deep, 13 files of about 600 bytes in each leaf and 3 in each inner folder,
// a tenth named *.txt, one file in a hundred holding the needle), made under a new folder of the
// temporary folder.
std::string makeShapedTree() {
    std::string root = zorvik::bench::scratchPattern("searchbench-shaped");
    if (::mkdtemp(root.data()) == nullptr) return {};
    int n = 0;
    const auto files = [&](const std::string& folder, int count) {
        char name[48];
        for (int f = 0; f < count; ++f, ++n) {
            std::snprintf(name, sizeof name, (n % 10 == 0) ? "/note-%02d.txt" : "/data-%02d.conf", f);
            std::string content = text(n).substr(0, 600);
            if (n % 100 == 7) content.insert(content.size() / 2, kNeedle);
            if (!writeText(folder + name, content)) return false;
        }
        return true;
    };
    char name[48];
    for (int a = 0; a < 20; ++a) {
        std::snprintf(name, sizeof name, "/pkg-%02d", a);
        const std::string first = root + name;
        if (::mkdir(first.c_str(), 0755) != 0 || !files(first, 3)) return {};
        for (int b = 0; b < 10; ++b) {
            std::snprintf(name, sizeof name, "/part-%d", b);
            const std::string second = first + name;
            if (::mkdir(second.c_str(), 0755) != 0 || !files(second, 3)) return {};
            for (int c = 0; c < 25; ++c) {
                std::snprintf(name, sizeof name, "/leaf-%02d", c);
                const std::string third = second + name;
                if (::mkdir(third.c_str(), 0755) != 0 || !files(third, 13)) return {};
            }
        }
    }
    return root;
}

long peakKilobytes() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::size_t threadCount() {
    std::size_t count = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

struct Timing {
    std::vector<double> runs;  // milliseconds, in the order run
    double firstHit = -1;  // negative while no hit came
    std::int64_t matches = 0;
    search::SearchSummary summary;
    bool failed = false;
    double median() const {
        if (runs.empty()) return -1;
        std::vector<double> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

// One run of the search, added to `t`.
void timeOnce(const search::SearchQuery& query, const std::shared_ptr<localfs::LocalFS>& fs, Timing& t,
              filekitcore::ClockDuration regexMatchTimeout = search::SearchEngine::defaultRegexMatchTimeout) {
    const auto start = Clock::now();
    double first = -1;
    auto stream = search::SearchEngine::run(query, fs, std::chrono::milliseconds(100),
                                            search::SearchEngine::defaultListTimeout, regexMatchTimeout,
                                            search::SearchEngine::continuousClock());
    std::int64_t matches = 0;
    while (true) {
        auto next = stream.next();
        if (!next) {
            std::fprintf(stderr, "search failed: %s\n", next.error().describe().c_str());
            t.failed = true;
            return;
        }
        if (!*next) break;
        if (std::holds_alternative<search::SearchHit>(**next)) {
            if (first < 0) first = millisecondsSince(start);
            ++matches;
        } else if (const auto* s = std::get_if<search::SearchSummary>(&**next)) {
            t.summary = *s;
        }
    }
    t.runs.push_back(millisecondsSince(start));
    if (first >= 0) t.firstHit = t.firstHit < 0 ? first : std::min(t.firstHit, first);
    t.matches = matches;
}

// An outside tool's runs, in the order run; a failed run is negative. `complete` are the exit codes
// of a run that did its work (grep, rg and fdfind answer 1 when nothing matched).
struct Peer {
    std::vector<const char*> argv;
    std::vector<int> complete = {0};
    std::vector<double> runs = {};
    zorvik::bench::ToolRun last = {};
    void run() {
        last = zorvik::bench::runTool(argv, complete);
        runs.push_back(last.milliseconds);
    }
};

// After a warming run of each, the search and its peers one after the other, kRuns times.
Timing timePaired(const search::SearchQuery& query, const std::shared_ptr<localfs::LocalFS>& fs,
                  std::vector<Peer*> peers) {
    Timing t;
    timeOnce(query, fs, t);
    for (Peer* peer : peers) {
        peer->run();
        peer->runs.clear();
    }
    t.runs.clear();
    for (int i = 0; i < kRuns && !t.failed; ++i) {
        for (Peer* peer : peers) peer->run();
        timeOnce(query, fs, t);
    }
    return t;
}

double medianOf(std::vector<double> values) {
    std::erase_if(values, [](double v) { return v < 0; });
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void line(const char* what, const Timing& ours, const char* peerName, const Peer& peer) {
    std::printf("%-26s %8.1f ms (%lld hits)", what, ours.median(), static_cast<long long>(ours.matches));
    const double theirs = medianOf(peer.runs);
    if (theirs < 0) {
        if (peer.last.missing)
            std::printf("   %s not installed\n", peerName);
        else if (peer.last.exitCode < 0)
            std::printf("   %s did not run to its end\n", peerName);
        else
            std::printf("   %s failed: exit %d\n", peerName, peer.last.exitCode);
        return;
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.runs.size() && i < peer.runs.size(); ++i)
        if (peer.runs[i] > 0) ratios.push_back(ours.runs[i] / peer.runs[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("   %-20s %8.1f ms   median ratio %.2f (%.2f-%.2f)\n", peerName, theirs, medianOf(ratios), ratios.front(),
                ratios.back());
}

// The search by name and the literal search on a tree of many folders with few files each, as
// real shared-data folders are: there the cost per folder counts, not the cost per file.
void shapedRows(const std::shared_ptr<localfs::LocalFS>& fs, bool contentOnly, bool nameOnly) {
    std::printf("making a tree of 5,220 folders with few files each ...\n");
    const std::string shaped = makeShapedTree();
    if (shaped.empty()) {
        std::perror("making the shaped tree");
        return;
    }
    const auto root = filekitcore::FSPath::local(shaped);
    std::printf("folder                     %s\n", shaped.c_str());
    if (!contentOnly) {
        Peer find{{"find", shaped.c_str(), "-name", "*.txt"}};
        search::SearchQuery byName(root);
        byName.namePattern = "*.txt";
        line("many folders: name *.txt", timePaired(byName, fs, {&find}), "find -name", find);
    }
    if (!nameOnly) {
        Peer grep{{"grep", "-rl", kNeedle, shaped.c_str()}, {0, 1}};
        search::SearchQuery literal(root);
        literal.content = search::ContentQuery(kNeedle, false, true);
        line("many folders: literal", timePaired(literal, fs, {&grep}), "grep -rl", grep);
    }
    std::error_code ec;
    std::filesystem::remove_all(shaped, ec);
}

}  // namespace

int main(int argc, char** argv) {
    platform::applyHeapPolicy();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string folder;
    bool made = false;
    bool contentOnly = false;
    bool nameOnly = false;
    if (argc > 1 && (std::string(argv[1]) == "--content" || std::string(argv[1]) == "--name")) {
        (std::string(argv[1]) == "--content" ? contentOnly : nameOnly) = true;
        --argc;
        ++argv;
    }
    const std::string usage = "usage: SearchBench [--content | --name] [FOLDER]\n";
    if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    if (argc > 2 || (argc > 1 && argv[1][0] == '-')) {
        std::fprintf(stderr, "SearchBench: unknown argument %s\n%s", argv[1][0] == '-' ? argv[1] : argv[2],
                     usage.c_str());
        return 2;
    }
    if (argc <= 1 || !std::filesystem::exists(argv[1])) {
        std::printf("making a tree of %d folders of %d files of about 2 KiB ...\n", kFolders, kFilesPerFolder);
        folder = makeTree(argc > 1 ? argv[1] : "");
        made = argc <= 1;
        if (folder.empty()) {
            std::perror("making the tree");
            return 1;
        }
    } else {
        folder = argv[1];
    }

    auto fs = std::make_shared<localfs::LocalFS>(nullptr);
    const auto root = filekitcore::FSPath::local(folder);
    const long baseline = peakKilobytes();
    std::printf("folder                     %s\n", folder.c_str());

    Timing name;
    if (!contentOnly) {
        Peer find{{"find", folder.c_str(), "-name", "*.txt"}};
        Peer fd{{"fdfind", "-u", "-g", "*.txt", folder.c_str()}, {0, 1}};
        search::SearchQuery byName(root);
        byName.namePattern = "*.txt";
        name = timePaired(byName, fs, {&find, &fd});
        line("name *.txt", name, "find -name", find);
        line("name *.txt", name, "fdfind -g (parallel)", fd);
        if (name.firstHit < 0)
            std::printf("%-26s no hit\n", "  time to the first hit");
        else
            std::printf("%-26s %8.1f ms\n", "  time to the first hit", name.firstHit);
        if (nameOnly) {
            if (made) {
                shapedRows(fs, false, true);
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
            }
            return name.failed ? 1 : 0;
        }
    }

    Peer grep{{"grep", "-rl", kNeedle, folder.c_str()}, {0, 1}};
    Peer rg{{"rg", "-l", kNeedle, folder.c_str()}, {0, 1}};
    search::SearchQuery literal(root);
    literal.content = search::ContentQuery(kNeedle, false, true);
    const Timing content = timePaired(literal, fs, {&grep, &rg});
    line("literal content", content, "grep -rl", grep);
    line("literal content", content, "rg -l (parallel)", rg);

    Peer grepI{{"grep", "-rliE", "zorvikneedle[0-9]+", folder.c_str()}, {0, 1}};
    Peer rgI{{"rg", "-li", "-e", "zorvikneedle[0-9]+", folder.c_str()}, {0, 1}};
    search::SearchQuery loose(root);
    loose.content = search::ContentQuery("zorvikneedle[0-9]+", true, false);
    const Timing regex = timePaired(loose, fs, {&grepI, &rgI});

    const long peak = peakKilobytes();
    if (name.failed || content.failed || regex.failed) return 1;

    line("case-insensitive regex", regex, "grep -rliE", grepI);
    line("case-insensitive regex", regex, "rg -li", rgI);
    const long capKilobytes = search::SearchQuery::defaultContentSizeCap / 1024;
    std::printf("peak resident over the start %ld KiB   (aim: below %ld KiB = 4 x the content cap + 64 MiB)\n",
                peak - baseline, 4 * capKilobytes + 64 * 1024);

    // A pattern that backtracks without end, over 2,000 files: tests time out, then are refused.
    if (!contentOnly) {
        const std::size_t before = threadCount();
        std::string hostile = zorvik::bench::scratchPattern("searchbench-regex");
        if (::mkdtemp(hostile.data()) != nullptr) {
            const std::string body(4000, 'a');
            char file[32];
            for (int i = 0; i < 2000; ++i) {
                std::snprintf(file, sizeof file, "/f%04d.txt", i);
                writeText(hostile + file, body + "!");
            }
            search::SearchQuery catastrophic(filekitcore::FSPath::local(hostile));
            catastrophic.content = search::ContentQuery("(a+)+$", true, true);
            // With the default 2 s every four files cost 2 s; a shorter limit keeps the run short
            // and exercises the same abandonment.
            Timing bad;
            timeOnce(catastrophic, fs, bad, kCatastrophicLimit);
            // Abandoned tests run on until their engine gives up; wait for them, bounded.
            const auto until = Clock::now() + std::chrono::seconds(60);
            while (threadCount() > before && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::printf("catastrophic pattern, 2000 files %9.1f ms   (limit %lld ms)   contentTimedOut %lld   "
                        "contentSuspended %lld\n",
                        bad.median(), static_cast<long long>(kCatastrophicLimit.count()), static_cast<long long>(bad.summary.contentTimedOut),
                        static_cast<long long>(bad.summary.contentSuspended));
            std::printf("threads before %zu, after %zu%s\n", before, threadCount(),
                        threadCount() <= before ? "" : "   (MORE THAN BEFORE)");
            std::error_code ec;
            std::filesystem::remove_all(hostile, ec);
        }
    }

    if (made) {
        shapedRows(fs, contentOnly, false);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return 0;
}
