#include "LocalFS/DirectoryReader.h"

#include "LocalFS/WriteSupport.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Listing.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/UniqueFD.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

namespace zorvik::localfs {

using filekitcore::FileID;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FileTimestamp;
using filekitcore::FSPath;
using filekitcore::SkippedEntry;

namespace {

// BSD flag values the rest of the system reads: system immutable and system append-only. On Linux
// both attributes can only be set with a privilege, which is what the system variants mean.
constexpr std::uint32_t systemImmutableFlag = 0x00020000;
constexpr std::uint32_t systemAppendFlag = 0x00040000;

std::int32_t clampedNanoseconds(long long ns) {
    if (ns < INT32_MIN) return INT32_MIN;
    if (ns > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(ns);
}

FileTimestamp timestamp(const struct statx_timestamp& t) {
    return FileTimestamp{t.tv_sec, clampedNanoseconds(t.tv_nsec)};
}

FileKind kindOf(unsigned int mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR: return FileKind::directory;
    case S_IFREG: return FileKind::file;
    case S_IFLNK: return FileKind::symlink;
    default: return FileKind::other;
    }
}

}  // namespace

std::string DirectoryReaderError::describe() const {
    const char* what = kind == Kind::openFailed ? "open failed" : kind == Kind::readFailed ? "read failed" : "stat failed";
    return fmt::format("{}: {} (errno {})", what, path, std::strerror(code));
}

unsigned int DirectoryReader::statxMask() { return STATX_BASIC_STATS | STATX_BTIME; }

FileItem DirectoryReader::item(std::string name, const struct statx& s) {
    FileItem item;
    item.id = FileID::inode(static_cast<std::int32_t>(makedev(s.stx_dev_major, s.stx_dev_minor)), s.stx_ino);
    item.name = std::move(name);
    item.kind = kindOf(s.stx_mode);
    item.logicalSize = static_cast<std::int64_t>(s.stx_size);
    item.physicalSize = static_cast<std::int64_t>(s.stx_blocks) * 512;
    item.modified = timestamp(s.stx_mtime);
    item.mode = static_cast<std::uint16_t>(s.stx_mode);
    item.nlink = s.stx_nlink;
    std::uint32_t flags = 0;
    if (s.stx_attributes & STATX_ATTR_IMMUTABLE) flags |= systemImmutableFlag;
    if (s.stx_attributes & STATX_ATTR_APPEND) flags |= systemAppendFlag;
    item.flags = flags;
    item.exemptFromDotHiding = false;
    item.isAppleDoubleSidecar = false;
    if (s.stx_mask & STATX_BTIME) item.born = timestamp(s.stx_btime);
    return item;
}

FileItem DirectoryReader::item(std::string name, const struct stat& s) {
    FileItem item;
    item.id = FileID::inode(static_cast<std::int32_t>(s.st_dev), s.st_ino);
    item.name = std::move(name);
    item.kind = kindOf(s.st_mode);
    item.logicalSize = s.st_size;
    item.physicalSize = static_cast<std::int64_t>(s.st_blocks) * 512;
    item.modified = FileTimestamp{s.st_mtim.tv_sec, clampedNanoseconds(s.st_mtim.tv_nsec)};
    item.mode = static_cast<std::uint16_t>(s.st_mode);
    item.nlink = static_cast<std::int64_t>(s.st_nlink);
    return item;
}

std::expected<int, int> DirectoryReader::openFolder(const std::string& posix) {
    auto reached = reach(posix);  // however deep the folder lies
    if (!reached) return std::unexpected(reached.error());
    for (;;) {
        const int fd = ::openat(reached->dirfd(), reached->name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != EINTR) return std::unexpected(errno);
    }
}

int DirectoryReader::statxAt(int dirfd, const char* name, int flags, struct statx& record) {
    for (;;) {
        // An entry is examined, never mounted: an automount point of a disconnected share would
        // otherwise stall the caller until its mount gives up.
        if (::statx(dirfd, name, flags | AT_NO_AUTOMOUNT, statxMask(), &record) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

filekitcore::LinkTarget DirectoryReader::linkTargetAt(int dirfd, const char* name) {
    using filekitcore::LinkTarget;
    struct statx record {};
    if (statxAt(dirfd, name, 0, record) != 0) return LinkTarget::broken;  // missing, a loop, unreachable
    switch (kindOf(record.stx_mode)) {
    case FileKind::directory: return LinkTarget::directory;
    case FileKind::file: return LinkTarget::file;
    default: return LinkTarget::other;
    }
}

void DirectoryReader::resolveLink(int dirfd, const char* name, FileItem& item) {
    if (item.kind == FileKind::symlink) item.linkTarget = linkTargetAt(dirfd, name);
}

ReaderResult<FileItem> DirectoryReader::statSingle(const std::string& name, const FSPath& parent,
                                                   const FSPath& fullPath) {
    const std::string parentText = parent.posix();
    auto fd = openFolder(parentText);
    if (!fd) return std::unexpected(DirectoryReaderError::openFailed(parentText, fd.error()));
    UniqueFD dir(*fd);
    struct statx record {};
    if (int err = statxAt(dir.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, record))
        return std::unexpected(DirectoryReaderError::statFailed(fullPath.posix(), err));
    FileItem result = item(name, record);
    resolveLink(dir.get(), name.c_str(), result);
    return result;
}

ReaderResult<FileItem> DirectoryReader::statRoot(const FSPath& folder, const std::string& name) {
    const std::string text = folder.posix();
    auto fd = openFolder(text);
    if (!fd) return std::unexpected(DirectoryReaderError::openFailed(text, fd.error()));
    UniqueFD dir(*fd);
    struct statx record {};
    if (int err = statxAt(dir.get(), "", AT_EMPTY_PATH, record))
        return std::unexpected(DirectoryReaderError::statFailed(text, err));
    return item(name, record);
}

ReaderResult<FileKind> DirectoryReader::resolvedKind(const std::string& name, const FSPath& parent,
                                                     const FSPath& fullPath) {
    const std::string parentText = parent.posix();
    auto fd = openFolder(parentText);
    if (!fd) return std::unexpected(DirectoryReaderError::openFailed(parentText, fd.error()));
    UniqueFD dir(*fd);
    struct statx record {};
    if (int err = statxAt(dir.get(), name.c_str(), 0, record))
        return std::unexpected(DirectoryReaderError::statFailed(fullPath.posix(), err));
    return kindOf(record.stx_mode);
}

ReaderResult<FSPath> DirectoryReader::resolvedPath(const FSPath& path) {
    const std::string text = path.posix();
    char* resolved = ::realpath(text.c_str(), nullptr);
    if (resolved == nullptr) return std::unexpected(DirectoryReaderError::statFailed(text, errno));
    FSPath result = FSPath::local(resolved);
    std::free(resolved);
    return result;
}

ReaderResult<void> DirectoryReader::read(const FSPath& folder, const SkipHandler& onSkip, const ItemHandler& into) {
    return read(folder, onSkip, into, 1);
}

namespace {

// One run of names and their examinations, shared by the reading thread and its helpers. Entries
// are claimed one by one, so a helper that starts late (or never) leaves its part to the others.
struct ExaminationRun {
    int dirfd = -1;
    std::vector<std::string> names;
    std::vector<std::optional<FileKind>> unexamined;  // per name: the kind of an entry left unexamined
    std::vector<struct statx> records;
    std::vector<int> errors;
    std::vector<filekitcore::LinkTarget> links;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;  // guarded by mutex

    // Examines entries until none is left unclaimed.
    void work() {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= names.size()) return;
            if (unexamined[i]) {
                std::lock_guard lock(mutex);
                if (++done == names.size()) finished.notify_all();
                continue;
            }
            errors[i] = DirectoryReader::statxAt(dirfd, names[i].c_str(), AT_SYMLINK_NOFOLLOW, records[i]);
            if (errors[i] == 0 && (records[i].stx_mode & S_IFMT) == S_IFLNK)
                links[i] = DirectoryReader::linkTargetAt(dirfd, names[i].c_str());
            std::lock_guard lock(mutex);
            if (++done == names.size()) finished.notify_all();
        }
    }
};

filekitcore::WorkerPool& examinationPool() {
    static auto* pool = &filekitcore::WorkerPool::lifelong("zv.examine", 16);  // lives until the process ends
    return *pool;
}

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The kind the folder's record gives an entry; none where it does not tell.
std::optional<FileKind> recordedKind(unsigned char type) {
    switch (type) {
    case DT_UNKNOWN: return std::nullopt;
    case DT_REG: return FileKind::file;
    case DT_DIR: return FileKind::directory;
    case DT_LNK: return FileKind::symlink;
    default: return FileKind::other;
    }
}

// The kind of an entry that `examines` leaves unexamined; none for one to examine.
std::optional<FileKind> leftUnexamined(unsigned char type, const char* name,
                                       const filekitcore::ListingOptions::EntryFilter& examines) {
    if (!examines) return std::nullopt;
    const auto kind = recordedKind(type);
    if (!kind || examines(name, *kind)) return std::nullopt;
    return kind;
}

FileItem unexaminedItem(const char* name, FileKind kind) {
    FileItem item;
    item.name = name;
    item.kind = kind;
    return item;
}

}  // namespace

std::expected<void, int> DirectoryReader::readOpen(int dirfd, const SkipHandler& onSkip, const ItemHandler& into,
                                                   const filekitcore::ListingOptions::EntryFilter& examines) {
    // The folder's records are read straight into this buffer, many to a call.
    alignas(struct dirent64) char records[32 * 1024];
    struct statx record {};
    for (;;) {
        ssize_t got;
        do {
            got = ::getdents64(dirfd, records, sizeof records);
        } while (got < 0 && errno == EINTR);
        if (got < 0) return std::unexpected(errno);
        if (got == 0) return {};
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(records + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (isDotOrDotDot(name)) continue;
            if (const auto kind = leftUnexamined(entry->d_type, name, examines)) {
                if (!into(unexaminedItem(name, *kind))) return {};
                continue;
            }
            const int err = statxAt(dirfd, name, AT_SYMLINK_NOFOLLOW, record);
            if (err != 0) {
                if (err == ENOENT || err == ESTALE) continue;
                if (onSkip && !onSkip(SkippedEntry{name, err})) return {};
                continue;
            }
            FileItem item = DirectoryReader::item(name, record);
            if ((record.stx_mode & S_IFMT) == S_IFLNK) item.linkTarget = linkTargetAt(dirfd, name);
            if (!into(std::move(item))) return {};
        }
    }
}

ReaderResult<void> DirectoryReader::read(const FSPath& folder, const SkipHandler& onSkip, const ItemHandler& into,
                                         std::size_t parallelism,
                                         const filekitcore::ListingOptions::EntryFilter& examines) {
    const std::string text = folder.posix();
    auto fd = openFolder(text);
    if (!fd) return std::unexpected(DirectoryReaderError::openFailed(text, fd.error()));
    if (parallelism <= 1) {
        UniqueFD dir(*fd);
        auto read = readOpen(dir.get(), onSkip, into, examines);
        if (!read) return std::unexpected(DirectoryReaderError::readFailed(text, read.error()));
        return {};
    }
    DIR* stream = ::fdopendir(*fd);
    if (stream == nullptr) {
        const int err = errno;
        ::close(*fd);
        return std::unexpected(DirectoryReaderError::openFailed(text, err));
    }
    struct Closer {
        DIR* stream;
        ~Closer() { ::closedir(stream); }
    } closer{stream};
    const int dirfd = ::dirfd(stream);

    // Hands one examined entry on; false when a handler ended the read.
    auto deliver = [&](const char* name, int err, const struct statx& record, filekitcore::LinkTarget link) {
        if (err != 0) {
            if (err == ENOENT || err == ESTALE) return true;
            return !onSkip || onSkip(SkippedEntry{name, err});
        }
        FileItem entry = item(name, record);
        entry.linkTarget = link;
        return into(std::move(entry));
    };

    const std::size_t helpers = std::min(parallelism, maxParallelism) - 1;
    for (bool atEnd = false; !atEnd;) {
        auto run = std::make_shared<ExaminationRun>();
        run->dirfd = dirfd;
        while (run->names.size() < parallelRun) {
            errno = 0;
            const struct dirent* entry = ::readdir(stream);
            if (entry == nullptr) {
                if (const int err = errno; err != 0) return std::unexpected(DirectoryReaderError::readFailed(text, err));
                atEnd = true;
                break;
            }
            if (isDotOrDotDot(entry->d_name)) continue;
            run->names.emplace_back(entry->d_name);
            run->unexamined.push_back(leftUnexamined(entry->d_type, entry->d_name, examines));
        }
        if (run->names.empty()) break;
        run->records.resize(run->names.size());
        run->errors.resize(run->names.size());
        run->links.resize(run->names.size(), filekitcore::LinkTarget::unknown);
        for (std::size_t h = 0; h < std::min(helpers, run->names.size() - 1); ++h) {
            examinationPool().submit([run] { run->work(); });
        }
        run->work();
        {
            std::unique_lock lock(run->mutex);
            run->finished.wait(lock, [&] { return run->done == run->names.size(); });
        }
        for (std::size_t i = 0; i < run->names.size(); ++i) {
            if (const auto kind = run->unexamined[i]) {
                if (!into(unexaminedItem(run->names[i].c_str(), *kind))) return {};
                continue;
            }
            if (!deliver(run->names[i].c_str(), run->errors[i], run->records[i], run->links[i])) return {};
        }
    }
    return {};
}

}  // namespace zorvik::localfs
