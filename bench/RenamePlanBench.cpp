// Batch rename plans for 10,000 and 100,000 entries, in one folder and across 1,000 folders, with
// a literal replace, a regular-expression replace with a group, and a counter with a date;
// compared with the dry run of the Debian `rename` tool over the same 10,000 names on disk.
// Usage: RenamePlanBench

#include "BenchSupport.h"

#include "BatchRename/RenamePlanner.h"
#include "Platform/LocalTimeZone.h"
#include "Search/SearchEngine.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zorvik::batchrename;
using zorvik::filekitcore::FileKind;
using zorvik::filekitcore::FSPath;

namespace {

std::string imageName(int i) { return fmt::format("IMG_{:05}.jpg", i); }

struct Batch {
    std::vector<RenameInput> inputs;
    std::vector<std::pair<FSPath, std::vector<std::string>>> listings;  // each folder's names
};

Batch makeBatch(int entries, int folders) {
    Batch batch;
    batch.inputs.reserve(static_cast<std::size_t>(entries));
    const int perFolder = entries / folders;
    for (int f = 0; f < folders; ++f) {
        const FSPath folder = FSPath::local(fmt::format("/home/user/Bilder/Reise-{:04}", f));
        std::vector<std::string> names;
        for (int i = 0; i < perFolder; ++i) {
            names.push_back(imageName(f * perFolder + i));
            batch.inputs.push_back({folder.appending(names.back()), FileKind::file, {1788869109 + i * 61, 0}});
        }
        batch.listings.emplace_back(folder, std::move(names));
    }
    return batch;
}

RenamePlanner::Folders foldersOf(const Batch& batch) {
    RenamePlanner::Folders folders;
    for (const auto& [folder, names] : batch.listings)
        folders.emplace(folder, FolderNames({names.begin(), names.end()}, false, true));
    return folders;
}

std::function<std::string()> drawer() {
    auto n = std::make_shared<std::uint64_t>(0);
    return [n] { return fmt::format(".zorv-rn-{:016x}.tmp", ++*n); };
}

// The listings made from the names plus the plan: what the preview does once the folders are read.
double planSeconds(const Batch& batch, const CompiledRule& rule, std::size_t& changing) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        best = std::min(best, zorvik::bench::secondsOf([&] {
            const RenamePlanner::Folders folders = foldersOf(batch);
            const RenamePlan plan = RenamePlanner::plan(batch.inputs, rule, {}, folders, drawer(), [] { return false; });
            changing = plan.changingRows();
        }));
    }
    return best;
}

// The same, with the names read from the folder on disk.
double listAndPlanSeconds(const std::filesystem::path& dir, const CompiledRule& rule, std::size_t& changing) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        best = std::min(best, zorvik::bench::secondsOf([&] {
            const FSPath folder = FSPath::local(dir.string());
            std::unordered_set<std::string> names;
            std::vector<RenameInput> inputs;
            for (const auto& item : std::filesystem::directory_iterator(dir)) {
                std::string name = item.path().filename().string();
                inputs.push_back({folder.appending(name), FileKind::file, {1788869109, 0}});
                names.insert(std::move(name));
            }
            RenamePlanner::Folders folders;
            folders.emplace(folder, FolderNames(std::move(names), false, true));
            const RenamePlan plan = RenamePlanner::plan(inputs, rule, {}, folders, drawer(), [] { return false; });
            changing = plan.changingRows();
        }));
    }
    return best;
}

double renameDryRunSeconds(const std::filesystem::path& dir, const std::string& expression) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double seconds =
            zorvik::bench::secondsOfCommand("cd '" + dir.string() + "' && rename -n '" + expression + "' -- *");
        if (seconds < 0) return -1;
        best = std::min(best, seconds);
    }
    return best;
}

CompiledRule ruleOf(const std::string& namePattern, const std::string& search, const std::string& replace, bool regex) {
    RenameRule rule;
    rule.namePattern = namePattern;
    rule.search = search;
    rule.replace = replace;
    rule.searchIsRegex = regex;
    rule.searchCaseSensitive = true;
    return CompiledRule::compile(rule).value();
}

}  // namespace

int main() {
    zorvik::platform::pinLocalTimeZone();
    const CompiledRule literal = ruleOf("[N]", "IMG", "Urlaub", false);
    const CompiledRule expression = ruleOf("[N]", "(\\d+)", "Nr$1", true);
    const CompiledRule counter = ruleOf("[d:yyyyMMdd]_[C5]_[N]", "", "", false);

    // The Debian tool over the same 10,000 names in a temp folder.
    char pattern[] = "/tmp/zorvik-renamebench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) return 1;
    const std::filesystem::path dir(made);
    for (int i = 0; i < 10000; ++i) {
        const int fd = ::open((dir / imageName(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    std::size_t changing = 0;
    const double renameLiteral = renameDryRunSeconds(dir, "s/IMG/Urlaub/");
    const double renameGroup = renameDryRunSeconds(dir, "s/(\\d+)/Nr$1/");
    const double oursLiteral = listAndPlanSeconds(dir, literal, changing);
    zorvik::bench::reportRatio("10,000 on disk, literal (list + plan)", oursLiteral, "rename -n", renameLiteral);
    const double oursGroup = listAndPlanSeconds(dir, expression, changing);
    zorvik::bench::reportRatio("10,000 on disk, regex group (list + plan)", oursGroup, "rename -n", renameGroup);
    std::filesystem::remove_all(dir);

    struct Shape {
        const char* what;
        int entries, folders;
    };
    const Shape shapes[] = {{"10,000 in 1 folder", 10000, 1},
                            {"10,000 in 1,000 folders", 10000, 1000},
                            {"100,000 in 1 folder", 100000, 1},
                            {"100,000 in 1,000 folders", 100000, 1000}};
    const double deadline = std::chrono::duration<double>(zorvik::search::SearchEngine::defaultRegexMatchTimeout).count();
    for (const Shape& shape : shapes) {
        const Batch batch = makeBatch(shape.entries, shape.folders);
        const double l = planSeconds(batch, literal, changing);
        std::printf("%-28s literal          %8.3f s   (%zu changing)\n", shape.what, l, changing);
        if (shape.entries == 10000) zorvik::bench::reportRatio("  literal against rename -n", l, "rename -n", renameLiteral);
        if (shape.entries == 100000)
            std::printf("  literal plan: %.3f of the preview deadline (%.0f s)\n", l / deadline, deadline);
        const double g = planSeconds(batch, expression, changing);
        std::printf("%-28s regex group      %8.3f s   (%zu changing)\n", shape.what, g, changing);
        if (shape.entries == 10000) zorvik::bench::reportRatio("  regex group against rename -n", g, "rename -n", renameGroup);
        const double c = planSeconds(batch, counter, changing);
        std::printf("%-28s counter and date %8.3f s   (%zu changing)\n", shape.what, c, changing);
    }
    return 0;
}
