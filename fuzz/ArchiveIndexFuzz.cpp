// libFuzzer target over the index of a hostile archive: the input is an archive file in memory,
// detected as the registry detects it (any archive format, else a raw compressed stream), indexed
// under small limits, and every lookup is checked against the index's invariants.
// Built and run by `make fuzz`; a broken invariant traps.

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Index/ArchiveIndexBuilder.h"
#include "ArchiveFS/Library/ArchiveLimits.h"
#include "ArchiveFS/Library/ArchiveReader.h"
#include "FileKitCore/Concurrency/Clock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace zorvik::archivefs;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// No time passes: partial indexes come only by the entry count.
class StillClock final : public zorvik::filekitcore::Clock {
public:
    zorvik::filekitcore::ClockInstant now() const override { return {}; }
    bool sleepUntil(zorvik::filekitcore::ClockInstant, std::stop_token) override { return true; }
};

std::optional<ArchiveFormat> detect(int fd) {
    auto attempt = [fd](std::optional<ArchiveFormat> format) -> std::optional<ArchiveFormat> {
        auto reader = ArchiveReader::open(fd, format);
        if (!reader) return std::nullopt;
        auto first = (*reader)->nextEntry();
        if (!first) return std::nullopt;
        if (format == ArchiveFormat::raw) {
            if ((*reader)->filter() == ArchiveFilter::none) return std::nullopt;
            return ArchiveFormat::raw;
        }
        return (*reader)->format();
    };
    if (auto found = attempt(std::nullopt)) return found;
    return attempt(ArchiveFormat::raw);
}

void checkIndex(const ArchiveIndex& index) {
    check(!(index.isComplete && index.isTruncated));
    const std::size_t n = index.all.size();
    std::vector<int> inChildren(n), inByPath(n);
    for (const auto& [key, positions] : index.children) {
        for (auto p : positions) {
            check(p < n);
            ++inChildren[p];
        }
    }
    for (const auto& [key, positions] : index.byPath) {
        for (auto p : positions) {
            check(p < n);
            ++inByPath[p];
        }
    }
    std::set<std::int64_t> positions;
    for (std::size_t i = 0; i < n; ++i) {
        const ArchiveIndexEntry& e = index.all[i];
        check(inChildren[i] == 1 && inByPath[i] == 1);
        if (e.streamPosition) check(positions.insert(*e.streamPosition).second);
        check(e.isUnsafe() == e.unsafeReason.has_value());
        if (e.isUnsafe()) check(e.has(ArchiveEntryMark::notExtractable) && e.path.size() == 1);
        check(!e.path.empty() && e.name == e.path.back());

        // Every lookup finds the entry where it belongs.
        bool atPath = false;
        for (const auto* found : index.entriesAt(e.path)) atPath |= found == &e;
        check(atPath);
        const auto* first = index.entryAt(e.path);
        check(first != nullptr);
        std::vector<std::string> parent(e.path.begin(), e.path.end() - 1);
        bool inParent = false;
        for (const auto* found : index.entriesIn(parent)) inParent |= found == &e;
        check(inParent);
        if (const auto* content = index.linkContent(e)) check(content->kind == ArchiveEntryKind::file || content->has(ArchiveEntryMark::notExtractable));
        if (e.streamPosition) {
            if (const auto* file = index.fileEntry(*e.streamPosition)) check(file->kind == ArchiveEntryKind::file);
        }
    }
    // A path has two entries only when a folder and a non-folder share it.
    for (const auto& [key, at] : index.byPath) {
        check(at.size() <= 2);
        if (at.size() == 2) check(index.all[at[0]].isFolder() != index.all[at[1]].isFolder());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool locale = (std::setlocale(LC_ALL, "C.UTF-8"), true);
    (void)locale;
    const int fd = ::memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    if (auto format = detect(fd)) {
        ArchiveLimits limits;
        limits.maxEntries = 2000;
        limits.maxPathBytes = 1 << 20;
        auto reader = ArchiveReader::open(fd, *format, {}, limits);
        if (reader) {
            StillClock clock;
            auto progress = [](const ArchiveIndexProgress& p) {
                check(!p.index->isComplete);
                checkIndex(*p.index);
            };
            auto index = ArchiveIndexBuilder::build(**reader, limits, std::string("fuzz"),
                                                    ArchiveIndexBuilder::PartialPolicy{100, 0}, progress, clock, {});
            if (index) checkIndex(*index);
        }
    }
    ::close(fd);
    return 0;
}
