// The folder comparison against the tools a user would reach for.
//
//   FolderCompareBench [--metadata | --content | --archive] [left-folder right-folder]
//
// Without a mode all three run. Metadata: 100,000 files in 1,000 folders against a copy with 1 % of
// the files changed in size, 1 % touched and 1 % missing, against `rsync -rn --itemize-changes`,
// with the peak memory per kept row. Content: 10,000 equal files of 16 KiB and 10 of 16 MiB per
// side with content checking, against `diff -rq` and `rsync -rnc`, warm cache, in COMPARE_RUNS (3)
// runs each paired with the peers' runs right after it (the median ratio, the least and the
// greatest, beside the best run's figures). The labels count the
// files the trees hold; a peer's exit code is read as the peer means it (diff's 1 is a finding,
// rsync's 23 a run that skipped what it could not read). Archive: a tar of
// the 10,000-file tree against its unpacked copy with content checking, against
// `bsdtar -xOf tree.tar | sha256sum`. Trees are made in the temporary folder unless given.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "BenchSupport.h"
#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "Commands/CompareEngine/FolderComparer.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileKitCore/StreamingDigest.h"
#include "LocalFS/LocalFS.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>


namespace {

using namespace zorvik;
namespace fsys = std::filesystem;
using commands::CompareEvent;
using commands::CompareRow;
using commands::FolderComparer;
using filekitcore::FSPath;

// Peak resident memory of this process so far, in KiB.
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

void writeFile(const fsys::path& path, std::size_t bytes, char fill) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(std::min<std::size_t>(bytes, 1 << 20), fill);
    for (std::size_t done = 0; done < bytes; done += block.size()) {
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
    }
}

// "<what> (N files)", or "(N and M files)" when the sides hold different numbers: what was measured.
std::string filesLabel(const char* what, const fsys::path& left, const fsys::path& right) {
    const std::size_t leftFiles = bench::countFiles(left);
    const std::size_t rightFiles = bench::countFiles(right);
    std::string label = std::string(what) + " (" + bench::thousands(leftFiles);
    if (rightFiles != leftFiles) label += " and " + bench::thousands(rightFiles);
    return label + " files)";
}

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct Engine {
    std::shared_ptr<localfs::LocalFS> local = std::make_shared<localfs::LocalFS>(nullptr);
    std::shared_ptr<archivefs::ArchiveRegistry> registry = std::make_shared<archivefs::ArchiveRegistry>();
    std::shared_ptr<archivefs::ArchiveFileSystem> archiveFS = std::make_shared<archivefs::ArchiveFileSystem>(
        registry, local, archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<filekitcore::RoutingFileSystem> fs =
        std::make_shared<filekitcore::RoutingFileSystem>(local, nullptr, archiveFS);

    // One run keeping every row; false when it failed.
    bool compare(const FSPath& left, const FSPath& right, bool content, std::vector<CompareRow>& rows,
                 commands::ArchiveCompareSupport* archive = nullptr) {
        commands::CompareOptions options;
        options.checkContent = content;
        FolderComparer::RunSetup setup;
        setup.via = fs;
        setup.archive = archive;
        auto result = FolderComparer::run(left, right, options, setup, [&](const CompareEvent& e) {
            if (const auto* batch = std::get_if<CompareEvent::Rows>(&e.value)) {
                rows.insert(rows.end(), batch->rows.begin(), batch->rows.end());
            } else if (const auto* end = std::get_if<CompareEvent::End>(&e.value); end && !end->complete) {
                std::fprintf(stderr, "compare incomplete: %d\n", static_cast<int>(end->reason->kind));
            }
        });
        if (!result) std::fprintf(stderr, "compare failed: %s\n", result.error().describe().c_str());
        return result.has_value();
    }
};

void metadata(Engine& engine, const fsys::path& base, std::optional<std::pair<fsys::path, fsys::path>> given) {
    fsys::path left = base / "meta-left";
    fsys::path right = base / "meta-right";
    if (given) {
        left = given->first;
        right = given->second;
    } else {
        for (int d = 0; d < 1000; ++d) {
            const fsys::path folder = left / ("d" + std::to_string(d));
            fsys::create_directories(folder);
            for (int f = 0; f < 100; ++f) writeFile(folder / ("f" + std::to_string(f)), 10 + (f * 7 + d) % 200, 'a');
        }
        shell("cp -a '" + left.string() + "' '" + right.string() + "'");
        for (int d = 0; d < 1000; ++d) {
            const fsys::path folder = right / ("d" + std::to_string(d));
            std::ofstream(folder / "f0", std::ios::binary | std::ios::app) << "+";  // 1 % changed in size
            ::utimensat(AT_FDCWD, (folder / "f1").c_str(), nullptr, 0);  // 1 % touched
            fsys::remove(folder / "f2");                                    // 1 % missing
        }
    }
    std::vector<CompareRow> warm;
    engine.compare(FSPath::local(left.string()), FSPath::local(right.string()), false, warm);
    warm = {};
    warm.shrink_to_fit();
    const long idle = peakKiB();
    std::vector<CompareRow> rows;
    const double ours = bench::secondsOf(
        [&] { engine.compare(FSPath::local(left.string()), FSPath::local(right.string()), false, rows); });
    const long peak = peakKiB();
    const bench::PeerRun rsync = bench::peerCommand(
        "rsync -rn --itemize-changes '" + left.string() + "/' '" + right.string() + "/'", bench::rsyncCodes());
    bench::reportPeer(filesLabel("compare metadata", left, right).c_str(), ours, "rsync -rn", rsync);
    const double perRow = rows.empty() ? 0 : static_cast<double>(peak - idle) * 1024.0 / static_cast<double>(rows.size());
    std::printf("%-40s %8zu rows, %.0f bytes per row above idle (limit 1024); rsync peak %ld KiB\n",
                "compare metadata memory", rows.size(), perRow, rsync.peakKiB);
}

void makeContentTree(const fsys::path& left, const fsys::path& right) {
    if (fsys::exists(left) && fsys::exists(right)) return;
    for (int d = 0; d < 100; ++d) {
        const fsys::path folder = left / ("d" + std::to_string(d));
        fsys::create_directories(folder);
        for (int f = 0; f < 100; ++f) {
            bench::writeRandomFile(folder / ("f" + std::to_string(f)), 16 * 1024, static_cast<std::uint64_t>(d * 100 + f));
        }
    }
    fsys::create_directories(left / "large");
    for (int f = 0; f < 10; ++f) bench::writeRandomFile(left / "large" / ("big" + std::to_string(f)), 16 << 20, 7777 + f);
    shell("cp -a '" + left.string() + "' '" + right.string() + "'");
}

void contentMode(Engine& engine, const fsys::path& base, std::optional<std::pair<fsys::path, fsys::path>> given) {
    const fsys::path left = given ? given->first : base / "content-left";
    const fsys::path right = given ? given->second : base / "content-right";
    makeContentTree(left, right);
    const std::string diffCommand = "diff -rq '" + left.string() + "' '" + right.string() + "'";
    const std::string rsyncCommand = "rsync -rnc '" + left.string() + "/' '" + right.string() + "/'";
    bench::peerCommand(diffCommand, bench::diffCodes());  // warm the cache
    // Each run of ours is paired with the peers' runs right after it.
    const char* runsText = std::getenv("COMPARE_RUNS");
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 3;
    std::vector<double> oursRuns, diffRuns, rsyncRuns;
    double ours = -1;
    bench::PeerRun diff, rsync;
    for (int run = 0; run < runs; ++run) {
        std::vector<CompareRow> rows;
        const double seconds = bench::secondsOf(
            [&] { engine.compare(FSPath::local(left.string()), FSPath::local(right.string()), true, rows); });
        const bench::PeerRun diffRun = bench::peerCommand(diffCommand, bench::diffCodes());
        const bench::PeerRun rsyncRun = bench::peerCommand(rsyncCommand, bench::rsyncCodes());
        std::printf("  run %d: %.3f s, diff -rq %.3f s, rsync -rnc %.3f s\n", run + 1, seconds, diffRun.seconds,
                    rsyncRun.seconds);
        oursRuns.push_back(seconds);
        diffRuns.push_back(diffRun.outcome == bench::PeerRun::Outcome::failed ? -1 : diffRun.seconds);
        rsyncRuns.push_back(rsyncRun.outcome == bench::PeerRun::Outcome::failed ? -1 : rsyncRun.seconds);
        if (ours < 0 || seconds < ours) {
            ours = seconds;
            diff = diffRun;
            rsync = rsyncRun;
        }
    }
    // The read layer alone: every pair streamed one after the other, without the engine.
    const double streaming = bench::secondsOf([&] {
        std::error_code failed;
        for (fsys::recursive_directory_iterator it(left, fsys::directory_options::skip_permission_denied, failed), end;
             !failed && it != end; it.increment(failed)) {
            const fsys::directory_entry& entry = *it;
            std::error_code kind;
            if (!entry.is_regular_file(kind)) continue;
            const fsys::path other = right / fsys::relative(entry.path(), left);
            (void)filekitcore::StreamingDigest::sameContent(FSPath::local(entry.path().string()),
                                                            FSPath::local(other.string()), *engine.fs, {}, {});
        }
    });
    const std::string label = filesLabel("compare content", left, right);
    bench::reportPeer(label.c_str(), ours, "diff -rq", diff);
    bench::reportPeer("  streaming each pair in turn", streaming, "diff -rq", diff);
    bench::reportPeer(label.c_str(), ours, "rsync -rnc", rsync);
    bench::reportPairedRatios(label.c_str(), oursRuns, "diff -rq", diffRuns);
    bench::reportPairedRatios(label.c_str(), oursRuns, "rsync -rnc", rsyncRuns);
}

void archiveMode(Engine& engine, const fsys::path& base) {
    const fsys::path tree = base / "archive-tree";
    const fsys::path tar = base / "tree.tar";
    if (!fsys::exists(tree)) {
        for (int d = 0; d < 100; ++d) {
            const fsys::path folder = tree / ("d" + std::to_string(d));
            fsys::create_directories(folder);
            for (int f = 0; f < 100; ++f) {
                bench::writeRandomFile(folder / ("f" + std::to_string(f)), 16 * 1024, static_cast<std::uint64_t>(d * 100 + f));
            }
        }
    }
    if (!fsys::exists(tar)) shell("cd '" + tree.string() + "' && bsdtar -cf '" + tar.string() + "' .");
    auto id = engine.registry->registerArchive(FSPath::local(tar.string()), tar, std::nullopt);
    if (!id) {
        std::printf("archive could not be opened\n");
        return;
    }
    commands::ArchiveCompareSupport support(engine.registry);
    bench::measuredCommand("bsdtar -xOf '" + tar.string() + "' | sha256sum");  // warm the cache
    std::vector<CompareRow> rows;
    const double ours = bench::secondsOf([&] {
        engine.compare(FSPath(filekitcore::FSEndpoint::archive(*id), std::vector<std::string>{}, true),
                       FSPath::local(tree.string()), true, rows, &support);
    });
    std::size_t same = 0;
    for (const CompareRow& row : rows) same += row.state == commands::CompareState::same();
    const double theirs = bench::measuredCommand("bsdtar -xOf '" + tar.string() + "' | sha256sum").first;
    bench::reportRatio(("compare tar against its copy (" + bench::thousands(bench::countFiles(tree)) + " files)").c_str(),
                       ours, "bsdtar -xOf | sha256sum", theirs);
    std::printf("%-40s %zu of %zu rows same, %lld pass(es)\n", "compare tar rows", same, rows.size(),
                static_cast<long long>(support.passesStarted()));
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            mode = arg.substr(2);
        } else {
            folders.push_back(arg);
        }
    }
    const fsys::path base = fsys::temp_directory_path() / ("zorvik-compare-bench-" + std::to_string(::getpid()));
    fsys::create_directories(base);
    Engine engine;
    std::optional<std::pair<fsys::path, fsys::path>> given;
    if (folders.size() == 2) given = std::make_pair(fsys::path(folders[0]), fsys::path(folders[1]));
    if (mode.empty() || mode == "metadata") metadata(engine, base, given);
    if (mode.empty() || mode == "content") contentMode(engine, base, given);
    if (mode.empty() || mode == "archive") archiveMode(engine, base);
    std::error_code ec;
    fsys::remove_all(base, ec);
    return 0;
}
