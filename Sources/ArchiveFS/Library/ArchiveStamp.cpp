#include "ArchiveFS/Library/ArchiveStamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zorvik::archivefs {

using std::chrono::nanoseconds;
using std::chrono::system_clock;
using filekitcore::FileTimestamp;

std::expected<ArchiveStamp, ArchiveError> ArchiveStamp::of(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        const int err = errno;
        return std::unexpected(ArchiveError::io(std::string("stat: ") + std::strerror(err), 0));
    }
    if (!S_ISREG(st.st_mode)) return std::unexpected(ArchiveError::io("keine regulaere Datei", 0));
    return from(st);
}

ArchiveStamp ArchiveStamp::from(const struct stat& st) {
    ArchiveStamp s;
    s.size = static_cast<std::int64_t>(st.st_size);
    s.mtime = FileTimestamp{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int32_t>(st.st_mtim.tv_nsec)};
    s.ctime = FileTimestamp{static_cast<std::int64_t>(st.st_ctim.tv_sec), static_cast<std::int32_t>(st.st_ctim.tv_nsec)};
    s.dev = st.st_dev;
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    return s;
}

system_clock::time_point ArchiveStamp::mtimeDate() const {
    return ArchiveTime::date(mtime.seconds, mtime.nanoseconds).value_or(system_clock::time_point{});
}

namespace ArchiveTime {

std::optional<FileTimestamp> timestamp(system_clock::time_point date) {
    // The clock counts nanoseconds in 64 bits, so every date is finite and exact.
    const std::int64_t ns = std::chrono::duration_cast<nanoseconds>(date.time_since_epoch()).count();
    std::int64_t seconds = ns / 1'000'000'000;
    std::int64_t rest = ns % 1'000'000'000;
    if (rest < 0) {
        seconds -= 1;
        rest += 1'000'000'000;
    }
    if (seconds > plausibleSeconds || seconds < -plausibleSeconds) return std::nullopt;
    return FileTimestamp{seconds, static_cast<std::int32_t>(rest)};
}

std::optional<system_clock::time_point> date(std::int64_t seconds, std::int64_t nanos) {
    if (seconds > plausibleSeconds || seconds < -plausibleSeconds) return std::nullopt;
    if (nanos < 0 || nanos > 999'999'999) nanos = 0;
    // Within the plausible range seconds * 10^9 + nanoseconds fits into 64 bits.
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        nanoseconds(seconds * 1'000'000'000 + nanos)));
}

}  // namespace ArchiveTime

}  // namespace zorvik::archivefs
