// The stash of an extraction: hard-link targets copied aside while the reader passes them, in a
// private folder of the user's cache, and the sweep that removes the folders of dead processes.

#include "ArchiveFS/Library/ArchivePassReader.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Try.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "LocalFS/PrivateFolders.h"
#include "LocalFS/WriteSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::ArchiveExtractFinding;
using filekitcore::CancellationError;
using filekitcore::FSPath;
using filekitcore::TaskContext;
using filekitcore::WriteError;
using localfs::HeldEntry;
using localfs::privateFolderAt;
using localfs::removeTreeAt;
using localfs::UniqueFD;

namespace {

// How much the stash may still write before its volume falls below the reserve.
struct StashSpace {
    std::filesystem::path folder;
    std::int64_t reserve = 0;
    const ArchiveExtraction::FreeSpace& freeBytes;
    std::int64_t interval = ArchiveExtraction::stashQueryInterval;
    std::optional<std::int64_t> known;
    std::int64_t sinceQuery = 0;
    bool asked = false;

    bool admit(std::int64_t n) {
        bool query = !asked || sinceQuery >= interval;
        if (!query) {
            if (known && *known - n < reserve) query = true;  // ask afresh before refusing
            else if (known) known = *known - n;
        }
        if (query) {
            asked = true;
            sinceQuery = 0;
            known = freeBytes ? freeBytes(folder) : std::nullopt;
            if (known) {
                if (*known - n < reserve) return false;
                known = *known - n;
            }
        }
        sinceQuery += n;
        return true;
    }
};

}  // namespace

ArchiveExtraction::Result<int> ArchiveExtraction::openStashFolder() {
    const FSPath where = FSPath::local(stashFolder_.string());
    if (stashRoot_.empty() || !stashRoot_.is_absolute()) return std::unexpected(WriteError::posix(ENOENT, where));
    // The folders above the stash root are the user's cache: made 0700 where missing.
    UniqueFD current(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::filesystem::path cache = stashRoot_.parent_path();
    for (const auto& part : cache.relative_path()) {
        if (::mkdirat(current.get(), part.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(WriteError::posix(errno, where));
        UniqueFD next(::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next) return std::unexpected(WriteError::posix(errno, where));
        current = std::move(next);
    }
    auto root = privateFolderAt(current.get(), stashRoot_.filename().string());
    if (!root) return std::unexpected(WriteError::posix(root.error(), where));
    auto folder = privateFolderAt(root->get(), stashFolder_.filename().string());
    if (!folder) return std::unexpected(WriteError::posix(folder.error(), where));
    return folder->release();
}

ArchiveExtraction::Result<void> ArchiveExtraction::stash(const Source& source, std::int64_t position,
                                                         const std::string& rawPath,
                                                         archivefs::ArchivePassReader& reader,
                                                         const filekitcore::ProgressCallback& progress) {
    const auto* entry = source.index ? source.index->fileEntry(position) : nullptr;
    if (entry == nullptr || entry->rawPath != rawPath)
        return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::archiveChanged()));
    {
        std::lock_guard lock(mutex_);
        if (state_.closed) return std::unexpected(CancellationError());
    }
    if (TaskContext::current().stopRequested()) return std::unexpected(CancellationError());

    UniqueFD folder(ZORVIK_TRY(openStashFolder()));
    const std::string name = source.id.uuid.upperText() + "-" + std::to_string(position);
    const std::filesystem::path file = stashFolder_ / name;
    const FSPath path = FSPath::local(file.string());
    UniqueFD out(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return std::unexpected(WriteError::posix(errno, path));
    auto held = HeldEntry::adopt(UniqueFD(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0)));

    auto copy = [&]() -> Result<void> {
        if (!held) return std::unexpected(WriteError::posix(held.error(), path));
        StashSpace space{stashFolder_, stashReserveBytes_, stashFreeBytes_, stashQueryInterval, std::nullopt, 0, false};
        std::vector<std::uint8_t> buffer(stashBufferSize, 0);
        std::int64_t copied = 0;
        while (true) {
            if (TaskContext::current().stopRequested()) return std::unexpected(CancellationError());
            auto n = reader.read(buffer);
            if (!n) return std::unexpected(ArchiveExtractWriter::mapped(AnyError(n.error()), path));
            if (*n == 0) {
                if (entry->declaredSize && copied != *entry->declaredSize)
                    return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::tampered()));
                if (int err = localfs::closeReporting(out)) return std::unexpected(WriteError::posix(err, path));
                std::lock_guard lock(mutex_);
                if (state_.closed) return std::unexpected(CancellationError());
                state_.stashed[source.id][position] = file;
                return {};
            }
            const auto bytes = static_cast<std::int64_t>(std::min(*n, buffer.size()));
            if (entry->declaredSize && copied + bytes > *entry->declaredSize)
                return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::tampered()));
            if (!space.admit(bytes)) return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::belowReserve()));
            const ssize_t written = ::write(out.get(), buffer.data(), static_cast<std::size_t>(bytes));
            if (written != bytes)
                return std::unexpected(WriteError::posix(written < 0 ? errno : ENOSPC, path));
            copied += bytes;
            if (progress) {
                const std::int64_t total =
                    entry->declaredSize && *entry->declaredSize >= copied ? *entry->declaredSize : copied;
                if (!progress({copied, total, false})) return std::unexpected(CancellationError());
            }
        }
    };
    auto result = copy();
    if (!result) {
        out.reset();
        if (held) localfs::removeIfStillOurs(folder.get(), name, *held);
    }
    return result;
}

void ArchiveExtraction::close() {
    std::vector<std::unique_ptr<archivefs::ArchivePassReader>> readers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, reader] : state_.parked) readers.push_back(std::move(reader));
        state_.parked.clear();
        state_.stashed.clear();
        state_.closed = true;
    }
    for (auto& reader : readers)
        if (reader) reader->closeFile();
    if (!stashOwner(stashFolder_.filename().string()).isOwn || stashRoot_.empty()) return;
    UniqueFD root(::open(stashRoot_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root) removeTreeAt(root.get(), stashFolder_.filename().string());
}

ArchiveExtraction::StashOwner ArchiveExtraction::stashOwner(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return {};
    const std::string_view rest = name.substr(prefix.size());
    if (filekitcore::Uuid::parse(rest)) return {true, std::nullopt};
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0) return {};
    std::int32_t pid = 0;
    const auto digits = rest.substr(0, dash);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return {};
    if (!filekitcore::Uuid::parse(rest.substr(dash + 1))) return {};
    return {true, pid};
}

void ArchiveExtraction::sweepOrphanedStashes(const std::filesystem::path& root, std::string_view prefix) {
    UniqueFD folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return;
    DIR* dir = ::fdopendir(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(dir)) names.emplace_back(item->d_name);
    ::closedir(dir);

    const auto now = std::chrono::system_clock::now();
    for (const auto& name : names) {
        const auto owner = stashOwner(name, prefix);
        if (!owner.isOwn) continue;
        struct stat st {};
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only folders of the user's own: a folder someone else put here is not ours to empty.
        if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        bool orphaned = false;
        if (owner.pid) {
            orphaned = ::kill(*owner.pid, 0) != 0 && errno == ESRCH;
        } else {
            const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
            orphaned = now - modified > std::chrono::seconds(pidlessStashAgeSeconds);
        }
        if (orphaned) removeTreeAt(folder.get(), name);
    }
}

void ArchiveExtraction::sweepAtStartUp() {
    if (auto root = defaultStashRoot()) sweepOrphanedStashes(*root);
    if (auto root = defaultStageRoot()) sweepOrphanedStashes(*root, "");
}

std::optional<std::int64_t> ArchiveExtraction::systemFreeSpace(const std::filesystem::path& folder) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return std::nullopt;
    std::int64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(vfs.f_bavail), static_cast<std::int64_t>(vfs.f_frsize), &bytes))
        return std::numeric_limits<std::int64_t>::max();
    return bytes;
}

}  // namespace zorvik::fileops
