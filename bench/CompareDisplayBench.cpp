// The display order and the shown rows of a large comparison against the tools a user would
// reach for over the same paths.
//
//   CompareDisplayBench [rows]
//
// Generates the rows of a comparison (1,000,000 by default: folders of mixed-case names, some of
// them non-ASCII, with files of every state) and writes their relative paths to a file. Then
// CompareStructure::build against `LC_ALL=C sort -f` of that file, and CompareShown::build with a
// search text against `grep -ciF` of the same text over the file (the store keeps the folded paths
// between keystrokes; their one-time folding is printed on its own). Prints the peak resident
// memory per row.

#include "BenchSupport.h"
#include "Commands/Compare/CompareDisplay.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace zorvik;
using commands::CompareRow;
using commands::CompareRowID;
using commands::CompareState;

long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

CompareRow makeRow(std::vector<std::string> path, bool folder, std::size_t n) {
    static const CompareState states[] = {CompareState::same(),     CompareState::same(),      CompareState::same(),
                                          CompareState::different(), CompareState::onlyLeft(), CompareState::onlyRight(),
                                          CompareState::probablySame()};
    CompareRow row;
    row.id = CompareRowID{std::move(path), 0};
    row.relativePath = row.id.relativePath;
    row.isFolder = folder;
    row.state = folder ? CompareState::different() : states[n % 7];
    return row;
}

// About `count` rows: top folders with ten subfolders of files each.
std::vector<CompareRow> generate(std::size_t count) {
    std::vector<CompareRow> rows;
    rows.reserve(count);
    std::size_t n = 0;
    for (std::size_t top = 0; rows.size() < count; ++top) {
        const std::string topName = (top % 3 == 0 ? "Projekt_" : top % 3 == 1 ? "daten-" : "\xC3\x9C" "bersicht ") +
                                    std::to_string(top);
        rows.push_back(makeRow({topName}, true, n++));
        for (int sub = 0; sub < 10 && rows.size() < count; ++sub) {
            const std::string subName = (sub % 2 ? "Src" : "docs") + std::to_string(sub);
            rows.push_back(makeRow({topName, subName}, true, n++));
            for (int f = 0; f < 90 && rows.size() < count; ++f) {
                std::string name = (f % 4 == 0 ? "Readme_" : f % 4 == 1 ? "main_" : f % 4 == 2 ? "File_" : "caf\xC3\xA9_") +
                                   std::to_string((f * 7919 + top * 31) % 100000) + (f % 3 ? ".txt" : ".c");
                rows.push_back(makeRow({topName, subName, name}, false, n++));
            }
        }
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 1'000'000;
    const long baseKiB = peakKiB();
    std::vector<CompareRow> rows = generate(count);

    char dir[] = "/tmp/zorvik-compare-display-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return 1;
    const std::string list = std::string(dir) + "/paths.txt";
    {
        std::ofstream out(list);
        for (const CompareRow& r : rows) {
            std::string line;
            for (const auto& c : r.relativePath) line += (line.empty() ? "" : "/") + c;
            out << line << '\n';
        }
    }
    std::printf("%zu rows\n", rows.size());

    commands::CompareStructure structure;
    const double build = bench::secondsOf([&] { structure = commands::CompareStructure::build(rows); });
    const double sort = bench::secondsOfCommand("LC_ALL=C sort -f '" + list + "'");
    bench::reportRatio("CompareStructure::build", build, "sort -f", sort);
    {
        commands::CompareSortKeys keys;
        std::vector<commands::CompareSortEntry> entries;
        entries.reserve(rows.size());
        const double keying = bench::secondsOf([&] {
            for (const CompareRow& r : rows) entries.push_back(keys.make(r));
        });
        std::printf("%-40s %8.3f s   (done batch by batch as rows arrive)\n", "  of which sort keys", keying);
    }

    commands::CompareSearchIndex folded;
    const double fold = bench::secondsOf([&] {
        for (const CompareRow& r : rows) folded.append(r);
    });
    const std::string search = "readme_42";
    commands::CompareShown shown;
    const double filter = bench::secondsOf([&] {
        shown = commands::CompareShown::build(rows, structure, commands::CompareFilter::all, search, &folded);
    });
    const double grep = bench::secondsOfCommand("grep -ciF '" + search + "' '" + list + "'");
    bench::reportRatio("CompareShown::build (search)", filter, "grep -ciF", grep);
    {
        std::vector<std::uint8_t> hits(rows.size());
        const double scan = bench::secondsOf([&] { folded.markMatches(search, hits); });
        std::printf("%-40s %8.3f s\n", "  of which the text scan", scan);
    }
    std::printf("%-40s %8.3f s   (once per content, not per keystroke)\n", "folding the paths for search", fold);
    std::printf("shown rows %zu\n", shown.shown.size());

    const long peak = peakKiB() - baseKiB;
    std::printf("peak resident memory %.0f bytes per row\n", 1024.0 * static_cast<double>(peak) / static_cast<double>(rows.size()));
    std::remove(list.c_str());
    ::rmdir(dir);
    return 0;
}
