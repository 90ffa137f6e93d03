// Registering, indexing and listing the root of a large archive through the archive backend,
// against `bsdtar -tf` on the same file.
//
//   ArchiveListBench [ARCHIVE] [--list]
//
// Without ARCHIVE, a ZIP and a tar of 100,000 empty files are made under /tmp and removed
// afterwards; each is measured by a process of its own, so that its peak RSS is its listing's
// alone. With --list, every entry of the archive's index is printed with its marks.
// Figures are the best of several runs; peak RSS is the process's, beside its RSS before the
// first listing, and the process's own high-water mark after the first listing and after all.

#include "Platform/HeapPolicy.h"
#include "Platform/LocalTimeZone.h"
#include "BenchSupport.h"

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "ArchiveFS/Writing/ArchiveWriter.h"
#include "LocalFS/LocalFS.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik;
using namespace zorvik::archivefs;

namespace {

constexpr int kRuns = 5;
constexpr int kDefaultEntries = 100000;

// Whether TZ was set for this process only; the reference then runs without it, as started.
bool pinnedTimeZone = false;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool makeArchive(const std::filesystem::path& file, ArchiveWriteFormat format, int entries) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    auto writer = ArchiveWriter::open(fd, ZipWriteOptions{format, false, true});
    bool ok = writer.has_value();
    char name[32];
    for (int i = 0; ok && i < entries; ++i) {
        std::snprintf(name, sizeof name, "file-%06d.txt", i);
        ArchiveWriter::RawEntry entry;
        entry.pathBytes = name;
        entry.declaredSize = 0;
        entry.mtime = std::chrono::system_clock::from_time_t(1'600'000'000);
        ok = (*writer)->addRaw(entry).has_value();
    }
    ok = ok && (*writer)->finish().has_value();
    ::close(fd);
    return ok;
}

struct Run {
    double firstBatch = -1;
    double total = 0;
    std::int64_t rows = 0;
    bool truncated = false;
    bool failed = false;
};

// Bytes of the heap in use, over all arenas.
std::int64_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// The heap an archive's complete index holds, built without a listing around it.
std::int64_t indexBytes(const std::filesystem::path& file, std::size_t& entries) {
    ArchiveRegistry registry;
    auto id = registry.registerArchive(filekitcore::FSPath::local(file.string()), file, std::nullopt);
    if (!id) return -1;
    const std::int64_t before = heapInUse();
    auto index = registry.index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
    if (!index) return -1;
    entries = (*index)->all.size();
    return heapInUse() - before;
}

Run listRoot(const std::filesystem::path& file) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    auto registry = std::make_shared<ArchiveRegistry>();
    ArchiveFileSystem fs(registry, std::make_shared<localfs::LocalFS>(nullptr),
                         ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
                         std::chrono::milliseconds(250));
    auto id = registry->registerArchive(filekitcore::FSPath::local(file.string()), file, std::nullopt);
    if (!id) {
        std::fprintf(stderr, "registering failed: %s\n", id.error().describe().c_str());
        run.failed = true;
        return run;
    }
    auto stream = fs.list(filekitcore::FSPath(filekitcore::FSEndpoint::archive(*id), {}, true));
    for (;;) {
        auto next = stream.next();
        if (!next) {
            std::fprintf(stderr, "listing failed: %s\n", next.error().describe().c_str());
            run.failed = true;
            break;
        }
        if (!next->has_value()) break;
        if (auto* items = (*next)->items()) {
            if (run.firstBatch < 0) run.firstBatch = millisecondsSince(start);
            run.rows += static_cast<std::int64_t>(items->size());
        }
    }
    run.total = millisecondsSince(start);
    if (auto index = registry->index(*id, ArchiveIndexBuilder::PartialPolicy::standard())) {
        run.truncated = (*index)->isTruncated;
    }
    return run;
}

const char* kindName(ArchiveEntryKind kind) {
    switch (kind) {
    case ArchiveEntryKind::file: return "file";
    case ArchiveEntryKind::directory: return "dir";
    case ArchiveEntryKind::symlink: return "symlink";
    case ArchiveEntryKind::hardlink: return "hardlink";
    case ArchiveEntryKind::device: return "device";
    case ArchiveEntryKind::fifo: return "fifo";
    case ArchiveEntryKind::socket: return "socket";
    }
    return "?";
}

int listEntries(const std::filesystem::path& file) {
    ArchiveRegistry registry;
    auto id = registry.registerArchive(filekitcore::FSPath::local(file.string()), file, std::nullopt);
    if (!id) {
        std::fprintf(stderr, "registering failed: %s\n", id.error().describe().c_str());
        return 1;
    }
    auto index = registry.index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
    if (!index) {
        std::fprintf(stderr, "indexing failed: %s\n", index.error().describe().c_str());
        return 1;
    }
    for (const auto& e : (*index)->all) {
        std::string marks;
        if (e.has(ArchiveEntryMark::unsafeName)) marks += " unsafeName";
        if (e.has(ArchiveEntryMark::nameConflict)) marks += " nameConflict";
        if (e.has(ArchiveEntryMark::encrypted)) marks += " encrypted";
        if (e.has(ArchiveEntryMark::notExtractable)) marks += " notExtractable";
        if (e.isImplicit) marks += " implicit";
        if (e.versions > 1) marks += " versions=" + std::to_string(e.versions);
        std::printf("%-8s %12lld  %s%s\n", kindName(e.kind), static_cast<long long>(e.declaredSize.value_or(0)),
                    ArchiveIndex::key(e.path).c_str(), marks.c_str());
    }
    std::printf("%zu entries%s\n", (*index)->all.size(), (*index)->isTruncated ? ", truncated" : "");
    return 0;
}

long peakRSSKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// This process's own peak RSS so far (VmHWM), which unlike the rusage figure does not start from
// the peak of the process that started it; -1 where it cannot be read.
long highWaterKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    long kilobytes = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
    }
    std::fclose(status);
    return kilobytes;
}

void measure(const std::filesystem::path& file) {
    const long before = peakRSSKilobytes();
    const long ownBefore = highWaterKilobytes();
    long ownFirst = -1;
    Run best;
    best.total = 1e300;
    best.firstBatch = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        Run run = listRoot(file);
        if (run.failed) return;
        if (i == 0) ownFirst = highWaterKilobytes();
        best.rows = run.rows;
        best.truncated = run.truncated;
        best.total = std::min(best.total, run.total);
        best.firstBatch = std::min(best.firstBatch, run.firstBatch);
    }
    double reference = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        double seconds =
            bench::secondsOfCommand((pinnedTimeZone ? "unset TZ; " : "") + std::string("bsdtar -tf '") + file.string() + "'");
        if (seconds < 0) {
            reference = -1;
            break;
        }
        reference = std::min(reference, seconds);
    }
    std::printf("%s: %lld entries%s, first batch %.1f ms, complete listing %.1f ms, peak RSS %ld KiB "
                "(%ld KiB before the first listing)\n",
                file.filename().c_str(), static_cast<long long>(best.rows), best.truncated ? " (truncated)" : "",
                best.firstBatch, best.total, peakRSSKilobytes(), before);
    std::printf("  this process's own peak RSS: %ld KiB after the first listing, %ld KiB after all, %ld KiB before\n",
                ownFirst, highWaterKilobytes(), ownBefore);
    std::size_t entries = 0;
    const std::int64_t held = indexBytes(file, entries);
    if (held >= 0 && entries > 0) {
        std::printf("  the complete index alone holds %.1f MiB of heap, %.0f bytes an entry\n",
                    static_cast<double>(held) / (1024 * 1024), static_cast<double>(held) / static_cast<double>(entries));
    }
    bench::reportRatio("  listing through the archive backend", best.total / 1000, "bsdtar -tf", reference);
}

// Measures `file` in a fresh process of this program, which starts as this one did.
void measureApart(const char* program, const std::filesystem::path& file) {
    std::fflush(stdout);
    const std::string path = file.string();
    char* args[] = {const_cast<char*>(program), const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args, environ) != 0) {
        std::fprintf(stderr, "could not start the measurement of %s\n", path.c_str());
        return;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool list = std::erase(args, "--list") > 0;
    platform::applyHeapPolicy();  // as the application runs
    // A measuring process started by this one pins the time zone itself.
    if (!args.empty() || list) pinnedTimeZone = platform::pinLocalTimeZone();
    std::setlocale(LC_ALL, "C.UTF-8");
    if (!args.empty()) {
        const std::filesystem::path file = args.front();
        if (list) return listEntries(file);
        measure(file);
        return 0;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("zorvik-archive-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::pair<const char*, ArchiveWriteFormat> made[] = {{"entries.zip", ArchiveWriteFormat::zip},
                                                               {"entries.tar", ArchiveWriteFormat::pax}};
    for (const auto& [name, format] : made) {
        if (!makeArchive(folder / name, format, kDefaultEntries)) {
            std::fprintf(stderr, "could not make %s\n", name);
            continue;
        }
        if (list) {
            listEntries(folder / name);
        } else {
            measureApart(argv[0], folder / name);
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
