// The one-time import of the former edition's grammar folder at its largest (4096 files, 256 MiB
// in all) against `cp -a` of the same tree on the same file system, and how much the import's peak
// resident memory grows while it copies (the copies stream, so it stays small). Every figure is
// the best of a few runs on a warm cache, each after a sync; everything made here is removed
// afterwards.
//
//   LegacyImportBench [FOLDER]   (default: a new folder under $TMPDIR or /tmp)

#include "BenchSupport.h"

#include "AppShell/Settings/Import/LegacyImport.h"
#include "FileKitCore/AppSupportFolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using zorvik::appshell::LegacyImport;
using zorvik::filekitcore::AppSupportFolder;

namespace {

constexpr int kFiles = 4096;
constexpr std::size_t kFileBytes = (std::size_t(256) << 20) / kFiles;
constexpr int kRuns = 3;

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"), or -1.
long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.starts_with(prefix)) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

// Starts a new peak at the current resident size.
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return static_cast<bool>(out);
}

std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base;
    if (argc > 1) {
        char pattern[4096];
        std::snprintf(pattern, sizeof pattern, "%s/legacy-import-bench-XXXXXX", argv[1]);
        if (::mkdtemp(pattern) == nullptr) return std::perror("mkdtemp"), 1;
        base = pattern;
    } else {
        std::string pattern = zorvik::bench::scratchPattern("legacy-import-bench");
        if (::mkdtemp(pattern.data()) == nullptr) return std::perror("mkdtemp"), 1;
        base = pattern;
    }
    const fs::path support = base / "support";
    const fs::path legacy = AppSupportFolder::legacyURL(support);
    const fs::path grammars = legacy / "Grammatiken";
    fs::create_directories(grammars);
    for (int i = 0; i < kFiles; ++i) {
        if (!zorvik::bench::writeRandomFile(grammars / ("g" + std::to_string(i) + ".json"), kFileBytes,
                                            static_cast<std::uint64_t>(i))) {
            std::printf("could not write the grammar tree in %s\n", base.c_str());
            fs::remove_all(base);
            return 1;
        }
    }
    std::printf("grammar tree: %d files, %zu MiB, in %s\n", kFiles, (kFileBytes * kFiles) >> 20, base.c_str());

    double ours = -1, theirs = -1;
    long growth = -1;
    bool failed = false;
    for (int run = 0; run < kRuns && !failed; ++run) {
        const fs::path target = AppSupportFolder::url(support);
        fs::remove_all(target);
        ::sync();  // neither side pays for the other's write-back
        const bool peakReset = resetPeak();
        const long before = statusKiB("VmRSS");
        LegacyImport::ItemResult result;
        const double seconds = zorvik::bench::secondsOf([&] {
            LegacyImport::Run importRun(target);
            result = LegacyImport::importItem("Grammatiken", legacy, importRun, LegacyImport::Limits{},
                                              &LegacyImport::defaultCopyFile, {});
        });
        if (result.outcome != LegacyImport::Outcome::copied()) {
            std::printf("import failed: %s\n", result.outcome.word().c_str());
            failed = true;
            break;
        }
        if (peakReset && before >= 0) {
            const long peak = statusKiB("VmHWM");
            if (peak >= 0 && (growth < 0 || peak - before < growth)) growth = peak - before;
        }
        if (ours < 0 || seconds < ours) ours = seconds;
        fs::remove_all(target);

        const fs::path copy = base / "cp-copy";
        fs::remove_all(copy);
        ::sync();
        const double cp = zorvik::bench::secondsOfCommand("cp -a " + quoted(grammars) + " " + quoted(copy));
        if (cp > 0 && (theirs < 0 || cp < theirs)) theirs = cp;
        fs::remove_all(copy);
    }
    fs::remove_all(base);
    if (failed) return 1;
    zorvik::bench::reportRatio("import 4096 grammars, 256 MiB", ours, "cp -a", theirs);
    if (growth >= 0)
        std::printf("%-40s %8.1f MiB (aim: below 16 MiB)\n", "peak memory growth of the import", growth / 1024.0);
    else
        std::printf("%-40s unavailable\n", "peak memory growth of the import");
    if (theirs > 0) std::printf("aim: within 1.5x of cp -a: %s\n", ours <= 1.5 * theirs ? "met" : "missed");
    return 0;
}
