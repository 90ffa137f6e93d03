#include "FileOps/Extraction/ArchiveExtractWriter.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Library/ArchivePassReader.h"
#include "ArchiveFS/Library/ArchiveStamp.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Try.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Extraction/ArchiveByteGate.h"
#include "FileOps/Extraction/ArchiveContentSources.h"
#include "FileOps/FileOpsLog.h"
#include "FileOps/Leftovers/LeftoverJob.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "LocalFS/CommitPrimitives.h"
#include "LocalFS/WriteSupport.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::fileops {

using archivefs::ArchiveEntryKind;
using archivefs::ArchiveEntryMark;
using archivefs::ArchiveIndex;
using archivefs::ArchiveIndexEntry;
using filekitcore::AnyError;
using filekitcore::ArchiveExtractFinding;
using filekitcore::ArchiveSkipReason;
using filekitcore::CancellationError;
using filekitcore::CommitMode;
using filekitcore::Durability;
using filekitcore::FSPath;
using filekitcore::TaskContext;
using filekitcore::WriteError;
using localfs::HeldEntry;
using localfs::UniqueFD;

template <class T>
using Result = ArchiveExtractWriter::Result<T>;

namespace {

FSPath below(const FSPath& root, const std::vector<std::string>& components, std::size_t count) {
    FSPath path = root;
    for (std::size_t i = 0; i < count && i < components.size(); ++i) path = path.appending(components[i]);
    return path;
}

FSPath below(const FSPath& root, const std::vector<std::string>& components) {
    return below(root, components, components.size());
}

std::unexpected<AnyError> posixFailure(int err, const FSPath& path) {
    return std::unexpected(AnyError(WriteError::posix(err, path)));
}

std::unexpected<AnyError> finding(ArchiveExtractFinding f) {
    return std::unexpected(AnyError(ArchiveExtractFailure(std::move(f))));
}

bool cancelled() { return TaskContext::current().stopRequested(); }

bool isLink(int dirfd, const std::string& name) {
    auto st = localfs::statAt(dirfd, name);
    return st && S_ISLNK(st->st_mode);
}

bool badComponent(const std::string& c) {
    return c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos ||
           c.find('\0') != std::string::npos;
}

// A temporary entry of the running job could not be removed: the job keeps its records for the sweep.
void markLeftBehind() {
    if (const auto scope = LeftoverScope::current(); scope && scope->job) scope->job->markLeftBehind();
}

struct Parent {
    UniqueFD fd;
    std::string last;
};

// The folder that holds the last component, reached from the root one component at a time
// without following a symbolic link.
Result<Parent> openParent(const std::vector<std::string>& components, const FSPath& root) {
    if (!root.isLocal() || components.empty()) return posixFailure(EINVAL, root);
    for (const auto& c : components)
        if (badComponent(c)) return posixFailure(EINVAL, below(root, components));
    UniqueFD current(::open(root.posix().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) return posixFailure(errno, root);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const int next = ::openat(current.get(), components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int err = errno;
            if (err == ELOOP || isLink(current.get(), components[i]))
                return finding(ArchiveExtractFinding::linkInPath());
            return posixFailure(err, below(root, components, i + 1));
        }
        current.reset(next);
    }
    return Parent{std::move(current), components.back()};
}

int writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

Result<ArchiveExtractWriter::FileResult> fill(int fd, ArchiveContentSource& source, const FSPath& path,
                                              const ArchiveExtractWriter::FileContext& context) {
    ArchiveByteGate gate(source, path, context);
    const auto free = context.freeBytes ? context.freeBytes() : std::nullopt;
    if (free && *free < context.reserveBytes) return finding(ArchiveExtractFinding::belowReserve());
    gate.setFree(free);
    while (true) {
        auto block = ZORVIK_TRY(gate.nextBlock());
        if (!block) return gate.finish();
        if (int err = writeAll(fd, *block)) return posixFailure(err, path);
    }
}

// A folder that a swap put under the temporary name and that could not be swapped back is moved
// on to a free rescue name; answers the error the write fails with.
AnyError rescued(int dirfd, const std::string& temp, const std::string& last, const FSPath& path, int failure,
                 const ArchiveExtractWriter::RenameFunction& rename) {
    int err = failure;
    for (int number = 1; number <= 99; ++number) {
        const std::string name = number == 1 ? last + " (gerettet)" : last + " (gerettet " + std::to_string(number) + ")";
        const int moved = rename(dirfd, temp, dirfd, name, ArchiveExtractWriter::renameNoReplace);
        if (moved == 0) {
            FileOpsLog::commit().error("Ordner nach misslungenem Zuruecktauschen gerettet: {}",
                                       platform::Private(path.posix()));
            return ArchiveExtractFailure(ArchiveExtractFinding::folderRescued(name));
        }
        if (moved != EEXIST) {
            err = moved;
            break;
        }
    }
    FileOpsLog::commit().error("Ordner liegt nach misslungenem Zuruecktauschen unter Temp-Namen: {}",
                               platform::Private(path.posix()));
    const FSPath folder = path.parent().value_or(path.root());
    return ArchiveServerTempLeftBehind(WriteError::posix(err, path), folder.appending(temp));
}

Result<void> commitCreate(int dirfd, const std::string& temp, const HeldEntry& held, const std::string& last,
                          const FSPath& path, const ArchiveExtractWriter::FileContext& context) {
    const int err = context.rename(dirfd, temp, dirfd, last, ArchiveExtractWriter::renameNoReplace);
    if (err == 0) return {};
    if (!localfs::lacksRenameFlag(err)) return posixFailure(err, path);

    // Without an exclusive rename, a hard link claims the name with the complete file at once
    // (EEXIST when taken), so that no moment leaves a short or empty file under the final name.
    const int linked = context.link(dirfd, temp, dirfd, last);
    if (linked == 0) {
        if (int left = localfs::removeIfStillOurs(dirfd, temp, held); left != 0 && left != ENOENT) {
            markLeftBehind();
            FileOpsLog::commit().error("Temp blieb nach Fehlschlag liegen: {}", platform::Private(path.posix()));
        }
        return {};
    }
    if (!localfs::refusesHardLinks(linked)) return posixFailure(linked, path);

    // Only where the volume takes no hard links: a placeholder claims the name, the file replaces
    // it. The placeholder is recorded before it is made, so that a crash in between leaves no
    // empty file under the final name past the next launch's sweep.
    auto placeholder =
        localfs::claimWithPlaceholder(dirfd, last, path, filekitcore::PlaceholderTrail::current().get());
    if (!placeholder) return posixFailure(placeholder.error(), path);
    if (int moved = context.rename(dirfd, temp, dirfd, last, 0)) {
        placeholder->abandon(dirfd, last);
        return posixFailure(moved, path);
    }
    placeholder->replaced();
    return {};
}

Result<void> commitOverwrite(int dirfd, const std::string& temp, const std::string& last, const FSPath& path,
                             const ArchiveExtractWriter::FileContext& context) {
    auto existing = localfs::statAt(dirfd, last);
    if (!existing) return posixFailure(existing.error(), path);
    if (S_ISDIR(existing->st_mode)) return posixFailure(EISDIR, path);
    auto displaced = HeldEntry::at(dirfd, last);
    if (!displaced) return posixFailure(displaced.error(), path);

    // Where the displaced version is kept, the new file first takes the backup's name beside the
    // target and is exchanged from there.
    const FSPath tempPath = path.parent().value_or(path).appending(temp);
    std::optional<FSPath> staged;
    if (context.keepDisplaced) staged = context.keepDisplaced.stage(tempPath);
    const std::string from = staged ? staged->lastComponent().value_or(temp) : temp;
    auto unstage = [&] {
        if (staged) context.keepDisplaced.unstage(*staged, tempPath);
    };

    const int err = context.rename(dirfd, from, dirfd, last, ArchiveExtractWriter::renameExchange);
    if (err != 0) {
        unstage();
        if (!localfs::lacksRenameFlag(err)) return posixFailure(err, path);
        if (int plain = context.rename(dirfd, temp, dirfd, last, 0)) return posixFailure(plain, path);
        return {};
    }
    // The previous entry now lies under the name exchanged from, unless a folder took the name meanwhile.
    if (auto swapped = localfs::statAt(dirfd, from); swapped && S_ISDIR(swapped->st_mode)) {
        const int back = context.rename(dirfd, from, dirfd, last, ArchiveExtractWriter::renameExchange);
        if (back == 0) {
            unstage();
            return posixFailure(EISDIR, path);
        }
        return std::unexpected(rescued(dirfd, from, last, path, back, context.rename));
    }
    if (staged) {
        context.keepDisplaced.kept(*staged);
        return {};
    }
    if (int left = localfs::removeIfStillOurs(dirfd, temp, *displaced); left != 0 && left != ENOENT)
        FileOpsLog::commit().error("Alter Inhalt blieb nach dem Ersetzen liegen: {}", platform::Private(path.posix()));
    return {};
}

int flush(int fd, Durability durability) {
    if (durability == Durability::standard) return 0;
    return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

std::optional<ArchiveSkipReason> ArchiveExtractWriter::refusal(const ArchiveIndexEntry& entry) {
    if (entry.isUnsafe()) return ArchiveSkipReason::unsafeName;
    if (entry.kind == ArchiveEntryKind::device || entry.kind == ArchiveEntryKind::fifo ||
        entry.kind == ArchiveEntryKind::socket)
        return ArchiveSkipReason::special;
    if (entry.has(ArchiveEntryMark::notExtractable))
        return entry.kind == ArchiveEntryKind::hardlink ? ArchiveSkipReason::hardlinkOutward
                                                        : ArchiveSkipReason::notExtractable;
    return std::nullopt;
}

const ArchiveIndexEntry* ArchiveExtractWriter::contentEntry(const ArchiveIndexEntry& entry, const ArchiveIndex& index) {
    if (entry.kind == ArchiveEntryKind::file) return &entry;
    if (entry.kind != ArchiveEntryKind::hardlink) return nullptr;
    const auto* content = index.linkContent(entry);
    if (content == nullptr || content->kind != ArchiveEntryKind::file || content->isUnsafe() ||
        content->has(ArchiveEntryMark::notExtractable))
        return nullptr;
    return content;
}

Result<void> ArchiveExtractWriter::makeDirectory(const std::vector<std::string>& components, const FSPath& root,
                                                 const std::optional<QuarantineValue>& quarantine,
                                                 const QuarantineFunction& applyQuarantine) {
    auto parent = ZORVIK_TRY(openParent(components, root));
    const FSPath path = below(root, components);
    if (::mkdirat(parent.fd.get(), parent.last.c_str(), 0777) != 0) return posixFailure(errno, path);
    if (!quarantine) return {};

    auto heldNew = HeldEntry::at(parent.fd.get(), parent.last);
    const int opened = ::openat(parent.fd.get(), parent.last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0 || !heldNew) {
        const int err = opened < 0 ? errno : heldNew.error();
        if (opened >= 0) ::close(opened);
        const bool link = err == ELOOP || isLink(parent.fd.get(), parent.last);
        if (heldNew) localfs::removeIfStillOurs(parent.fd.get(), parent.last, *heldNew, true);
        if (link) return finding(ArchiveExtractFinding::linkInPath());
        return posixFailure(err, path);
    }
    UniqueFD folder(opened);
    const int set = applyQuarantine ? applyQuarantine(folder.get(), *quarantine) : setQuarantine(folder.get(), *quarantine);
    folder.reset();
    if (set != 0) {
        localfs::removeIfStillOurs(parent.fd.get(), parent.last, *heldNew, true);
        return finding(ArchiveExtractFinding::quarantineNotSet());
    }
    return {};
}

bool ArchiveExtractWriter::symlinkStaysInside(const std::string& target, std::int64_t parentDepth) {
    if (target.empty() || target.find('\0') != std::string::npos || target.front() == '/' || parentDepth < 0)
        return false;
    std::int64_t up = 0;
    bool named = false;
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string_view piece(target.data() + start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (named || ++up > parentDepth) return false;
            continue;
        }
        named = true;
    }
    return true;
}

Result<ArchiveExtractOutcome> ArchiveExtractWriter::createSymlink(const std::vector<std::string>& components,
                                                                  const FSPath& root, const std::string& target) {
    if (components.empty() || !symlinkStaysInside(target, static_cast<std::int64_t>(components.size()) - 1))
        return ArchiveExtractOutcome::skipped(ArchiveSkipReason::symlinkOutward);
    auto parent = ZORVIK_TRY(openParent(components, root));
    if (::symlinkat(target.c_str(), parent.fd.get(), parent.last.c_str()) != 0)
        return posixFailure(errno, below(root, components));
    return ArchiveExtractOutcome::written();
}

Result<ArchiveExtractWriter::FileResult> ArchiveExtractWriter::writeFile(const std::vector<std::string>& components,
                                                                         const FSPath& root, CommitMode mode,
                                                                         ArchiveContentSource& source,
                                                                         const FileMetadata& metadata,
                                                                         const FileContext& context) {
    auto parent = ZORVIK_TRY(openParent(components, root));
    const FSPath path = below(root, components);
    const int dirfd = parent.fd.get();
    const std::string temp = CommitEngine::tempLeafName(path.parent().value_or(root));

    UniqueFD file(::openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return posixFailure(errno, path);
    auto held = HeldEntry::adopt(UniqueFD(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0)));
    if (!held) {
        const int err = held.error();
        file.reset();
        ::unlinkat(dirfd, temp.c_str(), 0);  // made a moment ago and never handed out
        return posixFailure(err, path);
    }

    auto steps = [&]() -> Result<FileResult> {
        const FileResult result = ZORVIK_TRY(fill(file.get(), source, path, context));
        if (context.quarantine) {
            const int set = context.applyQuarantine ? context.applyQuarantine(file.get(), *context.quarantine)
                                                    : setQuarantine(file.get(), *context.quarantine);
            if (set != 0) return finding(ArchiveExtractFinding::quarantineNotSet());
        }
        if (metadata.modified) {
            if (auto stamp = archivefs::ArchiveTime::timestamp(*metadata.modified)) {
                const struct timespec times[2] = {{0, UTIME_OMIT},
                                                  {static_cast<time_t>(stamp->seconds), stamp->nanoseconds}};
                if (::futimens(file.get(), times) != 0) return posixFailure(errno, path);
            }
        }
        if (::fchmod(file.get(), metadata.permissions) != 0) return posixFailure(errno, path);
        if (int err = flush(file.get(), context.durability)) return posixFailure(err, path);
        if (int err = localfs::closeReporting(file)) return posixFailure(err, path);
        if (cancelled()) return std::unexpected(CancellationError());
        if (auto unchanged = source.verifyUnchanged(); !unchanged)
            return std::unexpected(mapped(unchanged.error(), path));
        if (context.beforeCommit) ZORVIK_TRY(context.beforeCommit());
        if (mode == CommitMode::create) {
            ZORVIK_TRY(commitCreate(dirfd, temp, *held, parent.last, path, context));
        } else {
            ZORVIK_TRY(commitOverwrite(dirfd, temp, parent.last, path, context));
        }
        if (context.durability != Durability::standard) {
            if (int err = flush(dirfd, context.durability)) return posixFailure(err, path);
        }
        return result;
    };

    auto result = steps();
    if (!result) {
        file.reset();
        if (int left = localfs::removeIfStillOurs(dirfd, temp, *held); left != 0 && left != ENOENT) {
            markLeftBehind();
            FileOpsLog::commit().error("Temp blieb nach Fehlschlag liegen: {}", platform::Private(path.posix()));
        }
    }
    return result;
}

Result<ArchiveExtractOutcome> ArchiveExtractWriter::write(const ArchiveIndexEntry& entry, const ArchiveIndex& index,
                                                          const FSPath& root, const std::vector<std::string>& components,
                                                          CommitMode mode, archivefs::ArchivePassReader* reader,
                                                          const FileContext& context) {
    if (auto reason = refusal(entry)) return ArchiveExtractOutcome::skipped(*reason);
    switch (entry.kind) {
        case ArchiveEntryKind::directory:
            ZORVIK_TRY(makeDirectory(components, root, context.quarantine, context.applyQuarantine));
            return ArchiveExtractOutcome::written();
        case ArchiveEntryKind::symlink: return createSymlink(components, root, entry.symlinkTarget.value_or(""));
        case ArchiveEntryKind::file:
        case ArchiveEntryKind::hardlink: {
            const auto* content = contentEntry(entry, index);
            if (content == nullptr) return ArchiveExtractOutcome::skipped(ArchiveSkipReason::hardlinkOutward);
            if (reader == nullptr || !content->streamPosition) return posixFailure(EINVAL, root);
            if (auto unchanged = reader->verifyUnchanged(); !unchanged)
                return std::unexpected(mapped(AnyError(unchanged.error()), root));
            if (auto positioned = reader->seek(*content->streamPosition, content->rawPath); !positioned)
                return std::unexpected(mapped(positioned.error(), root));
            FileContext entryContext = context;
            entryContext.declaredBytes = content->declaredSize;
            PassReaderSource source(*reader);
            ZORVIK_TRY(writeFile(components, root, mode, source, FileMetadata(entry.mode, entry.mtime), entryContext));
            return ArchiveExtractOutcome::written();
        }
        default: return ArchiveExtractOutcome::skipped(ArchiveSkipReason::special);
    }
}

}  // namespace zorvik::fileops
