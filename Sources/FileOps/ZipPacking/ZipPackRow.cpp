// The one writing row of a ZIP job: the archive is written under a hidden temporary name in the
// target's folder (or, for a server target, in the local staging folder), recorded in the temp
// ledger before it exists, then committed into place or uploaded by the engine's ordinary copy.
// Every path ends in the closing step, which keeps the ledger record exactly while the temporary
// file is still there and closes the job's extraction.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/ZipPacking/ZipPackJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::ArchiveExtractFinding;
using filekitcore::CommitMode;
using filekitcore::CopyProgress;
using filekitcore::EntryState;
using filekitcore::ErrorBucket;
using filekitcore::FailureCause;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::JournalEntry;
using filekitcore::WriteError;

namespace {

JournalEntry failedEntry(const PlannedEntry& entry, ErrorBucket bucket) {
    return ExecutionEngine::plainResult(entry, EntryState::failed(bucket));
}

JournalEntry withErrno(const PlannedEntry& entry, std::int32_t err) {
    JournalEntry row = failedEntry(entry, ErrorBucket::askUser);
    row.rawErrno = err;
    return row;
}

JournalEntry withCause(const PlannedEntry& entry, ErrorBucket bucket, ArchiveExtractFinding finding) {
    JournalEntry row = failedEntry(entry, bucket);
    row.failureCause = FailureCause::archive(std::move(finding));
    return row;
}

// The temporary file of one run and the folder it lies in.
class TempFile {
public:
    TempFile(std::filesystem::path folder, std::string name)
        : folder_(std::move(folder)), name_(std::move(name)), url_(folder_ / name_),
          path_(FSPath::local(url_.string())),
          handle_(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~TempFile() {
        if (handle_ >= 0) ::close(handle_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& name() const { return name_; }
    const std::filesystem::path& url() const { return url_; }
    const FSPath& path() const { return path_; }

    void remove() const {
        if (handle_ >= 0) ::unlinkat(handle_, name_.c_str(), 0);
        else ::unlink(url_.c_str());
    }
    // Whether the file is known to be gone.
    bool isGone() const {
        struct stat st {};
        const int result = handle_ >= 0 ? ::fstatat(handle_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                                        : ::lstat(url_.c_str(), &st);
        return result != 0 && errno == ENOENT;
    }

private:
    std::filesystem::path folder_;
    std::string name_;
    std::filesystem::path url_;
    FSPath path_;
    int handle_;
};

// Creates the temporary file exclusively and lets the body writer fill it; the file is removed
// again on failure.
std::expected<ZipPackSummary, AnyError> writeArchive(ZipPackJob& job, const TempFile& temp, FileSystem& fs,
                                                     std::optional<ZipPacker::SpaceGuard> space,
                                                     const std::optional<archivefs::ZipProtection>& protection,
                                                     const ZipPacker::Progress& progress) {
    if (!ZipPacker::isOwnTempName(temp.name())) return std::unexpected(AnyError(ZipPackError::write(EINVAL)));
    const int folder = ::open(temp.url().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return std::unexpected(AnyError(ZipPackError::write(errno)));
    const int output = ::openat(folder, temp.name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (output < 0) {
        const int err = errno;
        ::close(folder);
        return std::unexpected(AnyError(ZipPackError::write(err)));
    }
    ZipPacker::BodyOptions options;
    options.excluding = job.excluding();
    options.via = &fs;
    options.archive = job.archive().get();
    options.space = std::move(space);
    options.ledger = job.ledger();
    options.hooks = job.packHooks();
    options.protection = protection ? &*protection : nullptr;
    options.progress = progress;
    options.stop = filekitcore::TaskContext::current().stopToken();
    auto summary = ZipPacker::writeBody(job.manifest(), output, temp.url(), options);
    if (!summary) {
        ::close(output);
        ::unlinkat(folder, temp.name().c_str(), 0);
        ::close(folder);
        const AnyError& error = summary.error();
        if (error.is<ZipPackError>() || error.isCancellation()) return std::unexpected(error);
        return std::unexpected(AnyError(ZipPackError::write(ZipPacker::writeErrno(error))));
    }
    if (::close(output) != 0) {
        const int err = errno;
        ::unlinkat(folder, temp.name().c_str(), 0);
        ::close(folder);
        return std::unexpected(AnyError(ZipPackError::write(err)));
    }
    ::close(folder);
    return summary;
}

}  // namespace

JournalEntry ExecutionEngine::zipFailure(const AnyError& error, const PlannedEntry& entry, FileSystem& fs,
                        const VolumeAttribution& attributor) {
    if (error.isCancellation()) return plainResult(entry, EntryState::cancelled());
    const auto* zip = error.as<ZipPackError>();
    if (zip == nullptr) return failure(error, entry, 0, fs, attributor);
    using Kind = ZipPackError::Kind;
    if (zip->kind == Kind::write)
        return failure(WriteError::posix(zip->code, entry.target), entry, 0, fs, attributor);
    JournalEntry row = failedEntry(entry, ErrorBucket::askUser);
    const FSPath member = zip->subject.value_or(entry.source.path);
    switch (zip->kind) {
        case Kind::wrongPassword:
            row = withCause(entry, ErrorBucket::askUser, ArchiveExtractFinding::wrongPassword());
            row.source = member;
            break;
        case Kind::estimateDeclined:
            row = withCause(entry, ErrorBucket::abortJob, ArchiveExtractFinding::estimateDeclined());
            row.source = member;
            break;
        case Kind::unreadable:
            row.source = member;
            row.rawErrno = zip->code;
            break;
        case Kind::changed:
            row.source = member;
            row.rawErrno = EAGAIN;
            break;
        case Kind::incomplete:
            row.source = zip->names.empty() ? member : member.appending(zip->names.front());
            row.rawErrno = zip->code;
            break;
        case Kind::selfInclusion:
            row.source = member;
            row.rawErrno = EINVAL;
            break;
        case Kind::belowReserve:
            row = withCause(entry, ErrorBucket::abortJob, ArchiveExtractFinding::belowReserve());
            break;
        case Kind::collision:
            row.rawErrno = EEXIST;
            break;
        case Kind::write:
            break;
    }
    return row;
}

JournalEntry ExecutionEngine::executeZipPack(const PlannedEntry& entry, CommitMode mode, ZipPackJob& job,
                                             FileSystem& fs, UndoPolicy undo,
                                             const filekitcore::ProgressCallback& progress,
                                             const VolumeAttribution& attributor, filekitcore::Durability durability) {
    auto early = [&](std::int32_t err) {
        job.close();
        return withErrno(entry, err);
    };
    std::optional<archivefs::ZipProtection> protection = job.takeProtection();
    if (job.isEncrypted() && !protection) return early(EINVAL);
    const std::int64_t total = std::max<std::int64_t>(job.manifest().totalBytes, 1);
    const bool server = entry.target.isServer();

    std::filesystem::path outputFolder;
    if (server) {
        if (!job.staging()) return early(EINVAL);
        auto staging = ZipStaging::prepare(*job.staging());
        if (!staging) return early(EIO);
        outputFolder = *staging;
    } else {
        const auto parent = entry.target.parent();
        if (!parent || !parent->isLocal()) return early(EINVAL);
        outputFolder = parent->posix();
    }

    const std::string name = ZipPacker::makeTempName();
    std::optional<ZipTempLedger::Record> record;
    if (job.ledger()) {
        auto made = job.ledger()->record(outputFolder / name, static_cast<std::int32_t>(::getpid()));
        if (!made) return early(EIO);
        record = std::move(*made);
    }
    const TempFile temp(outputFolder, name);
    auto closing = [&](JournalEntry row) {
        if (temp.isGone()) {
            if (record) ZipTempLedger::clear(*record);
        } else if (!row.leftoverTemp) {
            row.leftoverTemp = temp.path();
        }
        job.close();
        return row;
    };

    std::optional<ZipPacker::SpaceGuard> space;
    if (server || job.manifest().unknownSizes > 0) {
        space = job.space();
        if (space && space->freeSpace) {
            if (const auto free = space->freeSpace(outputFolder)) {
                std::int64_t need = space->reserveBytes;
                const bool overflow =
                    server && __builtin_add_overflow(space->reserveBytes,
                                                     ZipPacker::estimatedBytes(job.manifest(), job.archive().get()), &need);
                if (overflow || *free < need)
                    return closing(withCause(entry, ErrorBucket::abortJob, ArchiveExtractFinding::belowReserve()));
            }
        }
    }
    const std::int64_t share = server ? total / 2 : total;

    ZipPacker::Progress writeProgress = [&](std::int64_t bytes) {
        if (!progress) return true;
        const std::int64_t reported = std::min(server ? bytes / 2 : bytes, share);
        return progress(CopyProgress{reported, total, false});
    };
    auto written = writeArchive(job, temp, fs, std::move(space), protection, writeProgress);
    protection.reset();  // the passphrase is not kept beyond the write
    if (!written) return closing(zipFailure(written.error(), entry, fs, attributor));
    const ZipPackSummary& summary = *written;

    if (job.afterPack()) job.afterPack()(temp.url());
    if (progress && !progress(CopyProgress{share, total, false})) {
        temp.remove();
        JournalEntry row = plainResult(entry, EntryState::cancelled());
        row.bytesTransferred = summary.bytes;
        return closing(std::move(row));
    }

    if (server) {
        auto item = fs.stat(temp.path());
        if (!item) {
            temp.remove();
            return closing(withErrno(entry, EIO));
        }
        const PlannedEntry upload{WalkedEntry{*item, temp.path(), {}, 0}, entry.target, PlannedAction::copyFile(mode),
                                  std::nullopt};
        const std::int64_t uploadSize = std::max<std::int64_t>(item->logicalSize, 1);
        filekitcore::ProgressCallback uploadProgress = [&](const CopyProgress& p) {
            if (!progress) return true;
            if (p.isPoll) return progress(p);
            const double part = static_cast<double>(std::min(p.bytesCopied, uploadSize)) *
                                static_cast<double>(total - share) / static_cast<double>(uploadSize);
            return progress(CopyProgress{share + static_cast<std::int64_t>(part), total, false});
        };
        JournalEntry copied = copy(upload, mode, fs, undo, uploadProgress, attributor, durability, false, {});
        temp.remove();
        copied.source = entry.source.path;
        copied.target = entry.target;
        copied.verdict = std::nullopt;
        copied.cloned = false;
        return closing(std::move(copied));
    }

    if (const auto value = job.quarantineValue(summary.quarantine)) {
        if (auto applied = job.applyQuarantine()(value, temp.url().string()); !applied) {
            temp.remove();
            JournalEntry row = withCause(entry, ErrorBucket::askUser, ArchiveExtractFinding::quarantineNotSet());
            row.bytesTransferred = summary.bytes;
            return closing(std::move(row));
        }
    }
    UndoPlanner::BackupAttempt backup = mode == CommitMode::overwrite && undo.captures
                                            ? UndoPlanner::backUp(entry.target, fs)
                                            : UndoPlanner::BackupAttempt::notOffered();
    // Where nothing clones, the version the commit's exchange displaces is the backup.
    CommitEngine::KeepDisplaced keepDisplaced;
    if (mode == CommitMode::overwrite && undo.captures && backup.kind == UndoPlanner::BackupAttempt::Kind::notOffered &&
        UndoPlanner::keepsDisplaced(entry.target, fs))
        keepDisplaced = UndoPlanner::keepingDisplaced(entry.target, fs, durability, backup);
    if (auto committed = CommitEngine::commit(temp.path(), entry.target, fs, mode, durability, keepDisplaced);
        !committed) {
        temp.remove();
        if (backup.path) UndoPlanner::discard(*backup.path, fs);
        return closing(failure(committed.error(), entry, summary.bytes, fs, attributor));
    }
    const auto identity = identityOfCreated(entry, undo, backup.path, fs);
    JournalEntry row = plainResult(entry, EntryState::done());
    row.bytesTransferred = summary.bytes;
    row.replacedWithoutUndo = backup.kind == UndoPlanner::BackupAttempt::Kind::failed;
    row.undo = completedRowUndo(entry, undo, backup.path, identity, std::nullopt);
    return closing(std::move(row));
}

}  // namespace zorvik::fileops
