#include "FileOps/Extraction/ArchiveRows.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Library/ArchivePassReader.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/FailureCause.h"
#include "FileOps/Extraction/ArchiveContentSources.h"
#include "FileOps/Extraction/ArchiveServerWriter.h"
#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/Undo/UndoPlanner.h"

#include <cerrno>
#include <memory>
#include <optional>

namespace zorvik::fileops {

using archivefs::ArchiveEntryKind;
using archivefs::ArchiveIndexEntry;
using filekitcore::AnyError;
using filekitcore::ArchiveExtractFinding;
using filekitcore::CommitMode;
using filekitcore::EntryState;
using filekitcore::ErrorBucket;
using filekitcore::FailureCause;
using filekitcore::FSPath;
using filekitcore::JournalEntry;
using filekitcore::WriteError;
using Form = PlannedAction::Form;

namespace {

JournalEntry refusedWith(const PlannedEntry& entry, std::int32_t code) {
    JournalEntry row = ExecutionEngine::plainResult(entry, EntryState::failed(ErrorBucket::askUser));
    row.rawErrno = code;
    return row;
}

JournalEntry loudSkip(const PlannedEntry& entry, filekitcore::ArchiveSkipReason reason) {
    JournalEntry row = ExecutionEngine::plainResult(entry, EntryState::skipped(true));
    row.failureCause = FailureCause::archive(ArchiveExtractFinding::refused(reason));
    return row;
}

bool abortsJob(const ArchiveExtractFinding& finding) {
    using Kind = ArchiveExtractFinding::Kind;
    switch (finding.kind()) {
        case Kind::tampered:
        case Kind::archiveChanged:
        case Kind::belowReserve:
        case Kind::estimateDeclined: return true;
        default: return false;
    }
}

JournalEntry archiveFailure(const AnyError& error, const PlannedEntry& entry, std::optional<FSPath> leftoverTemp,
                            filekitcore::FileSystem& fs, const VolumeAttribution& attributor) {
    if (const auto* failure = error.as<ArchiveExtractFailure>()) {
        JournalEntry row = ExecutionEngine::plainResult(
            entry, EntryState::failed(abortsJob(failure->finding) ? ErrorBucket::abortJob : ErrorBucket::askUser));
        row.failureCause = FailureCause::archive(failure->finding);
        row.leftoverTemp = std::move(leftoverTemp);
        return row;
    }
    if (error.is<filekitcore::CancellationError>()) {
        JournalEntry row = ExecutionEngine::plainResult(entry, EntryState::cancelled());
        row.leftoverTemp = std::move(leftoverTemp);
        return row;
    }
    if (error.is<ChangedSinceCompare>()) {
        JournalEntry row = ExecutionEngine::plainResult(entry, EntryState::changedSinceCompare());
        row.leftoverTemp = std::move(leftoverTemp);
        return row;
    }
    return ExecutionEngine::failure(error, entry, 0, fs, attributor, std::nullopt, std::move(leftoverTemp), false);
}

// The error of a create or write step as the row's entry; a temporary left on a server travels along.
JournalEntry failedRow(const AnyError& error, const PlannedEntry& entry, filekitcore::FileSystem& fs,
                       const VolumeAttribution& attributor) {
    if (const auto* left = error.as<ArchiveServerTempLeftBehind>())
        return archiveFailure(left->underlying, entry, left->temp, fs, attributor);
    return archiveFailure(error, entry, std::nullopt, fs, attributor);
}

const ArchiveIndexEntry* wantedEntry(const archivefs::ArchiveIndex& index, const std::vector<std::string>& path,
                                     Form form) {
    for (const auto* candidate : index.entriesAt(path)) {
        const bool fits = form == Form::makeDirectory   ? candidate->kind == ArchiveEntryKind::directory
                          : form == Form::copySymlink ? candidate->kind == ArchiveEntryKind::symlink
                                                      : candidate->kind != ArchiveEntryKind::directory &&
                                                            candidate->kind != ArchiveEntryKind::symlink;
        if (fits) return candidate;
    }
    return nullptr;
}

// Gives the reader back on every way out; closes its file first unless the step succeeded.
class CheckedOutReader {
public:
    CheckedOutReader(ArchiveExtraction& archive, const ArchiveExtraction::Source& source)
        : archive_(archive), id_(source.id), reader_(archive.checkout(source)) {}
    ~CheckedOutReader() {
        if (!succeeded_) reader_->closeFile();
        archive_.checkin(std::move(reader_), id_);
    }
    CheckedOutReader(const CheckedOutReader&) = delete;
    CheckedOutReader& operator=(const CheckedOutReader&) = delete;

    archivefs::ArchivePassReader& operator*() { return *reader_; }
    void succeeded() { succeeded_ = true; }

private:
    ArchiveExtraction& archive_;
    filekitcore::ArchiveID id_;
    std::unique_ptr<archivefs::ArchivePassReader> reader_;
    bool succeeded_ = false;
};

}  // namespace

std::optional<ArchiveExtractFinding> ExecutionEngine::encryptedEntryFinding(const AnyError& error) {
    if (const auto* left = error.as<ArchiveServerTempLeftBehind>()) return encryptedEntryFinding(left->underlying);
    if (const auto* failure = error.as<ArchiveExtractFailure>()) {
        if (failure->finding.kind() == ArchiveExtractFinding::Kind::tampered)
            return ArchiveExtractFinding::wrongPasswordOrDamaged();
        if (failure->finding.kind() == ArchiveExtractFinding::Kind::wrongPassword)
            return ArchiveExtractFinding::wrongPassword();
    }
    return std::nullopt;
}

bool ExecutionEngine::isPasswordFailure(const AnyError& error) {
    if (const auto* left = error.as<ArchiveServerTempLeftBehind>()) return isPasswordFailure(left->underlying);
    if (const auto* failure = error.as<ArchiveExtractFailure>()) {
        const auto kind = failure->finding.kind();
        return kind == ArchiveExtractFinding::Kind::tampered || kind == ArchiveExtractFinding::Kind::wrongPassword;
    }
    return false;
}

std::expected<void, AnyError> ExecutionEngine::serverPathIsPlain(const std::vector<std::string>& components,
                                                                 const FSPath& root, filekitcore::FileSystem& fs) {
    FSPath path = root;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        path = path.appending(components[i]);
        auto item = fs.stat(path);
        if (!item) return std::unexpected(WriteError::posix(item.error().errnoOrEIO(), path));
        if (item->kind == filekitcore::FileKind::directory) continue;
        if (item->kind == filekitcore::FileKind::symlink)
            return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::linkInPath()));
        return std::unexpected(WriteError::posix(ENOTDIR, path));
    }
    return {};
}

std::expected<std::int64_t, AnyError> ExecutionEngine::writeArchiveFile(
    const PlannedEntry& entry, const ArchiveIndexEntry& content, std::int64_t position, const ArchiveIndexEntry& metadata,
    const FSPath& root, const std::vector<std::string>& components, CommitMode mode,
    const ArchiveExtraction::Source& source, ArchiveExtraction& archive, filekitcore::FileSystem& fs,
    const filekitcore::ProgressCallback& progress, filekitcore::Durability durability, filekitcore::Clock* clock,
    const CommitEngine::KeepDisplaced& keepDisplaced) {
    CheckedOutReader reader(archive, source);
    PassReaderSource readerSource(*reader);

    // Where the bytes come from: an earlier stash, or the reader moved forward to the entry.
    std::unique_ptr<StashedContent> stashed;
    auto openStash = [&](const std::filesystem::path& file) -> std::expected<void, AnyError> {
        auto fd = StashedContent::open(file);
        if (!fd) return std::unexpected(fd.error());
        stashed = std::make_unique<StashedContent>(*fd, readerSource);
        return {};
    };
    auto prepared = [&]() -> std::expected<void, AnyError> {
        if (auto unchanged = (*reader).verifyUnchanged(); !unchanged) return std::unexpected(AnyError(unchanged.error()));
        if (auto file = archive.stashedContent(source.id, position)) return openStash(*file);
        const auto links = archive.linkTargets(source.id);
        auto visit = [&](std::int64_t passed, const archivefs::ArchiveRawEntry& raw) -> std::expected<void, AnyError> {
            return archive.stash(source, passed, raw.pathBytes, *reader, progress);
        };
        if (auto sought = (*reader).seek(position, content.rawPath, links, visit); !sought) return sought;
        if (!links.contains(position)) return {};
        if (auto kept = archive.stash(source, position, content.rawPath, *reader, progress); !kept) return kept;
        auto file = archive.stashedContent(source.id, position);
        if (!file) return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::archiveChanged()));
        return openStash(*file);
    }();
    if (!prepared) return std::unexpected(ArchiveExtractWriter::mapped(prepared.error(), entry.target));
    ArchiveContentSource& contentSource = stashed ? static_cast<ArchiveContentSource&>(*stashed) : readerSource;

    ArchiveExtractWriter::FileContext context;
    context.declaredBytes = content.declaredSize;
    if (!content.declaredSize) context.estimateBytes = archive.estimate(content, source);
    context.reserveBytes = archive.reserveBytes();
    if (root.isLocal()) {
        context.quarantine = source.quarantine;
        context.keepDisplaced = keepDisplaced;
    }
    context.freeBytes = [&fs, root]() -> std::optional<std::int64_t> {
        auto free = fs.availableCapacity(root);
        return free ? std::optional<std::int64_t>(*free) : std::nullopt;
    };
    const std::string name = entry.target.lastComponent().value_or("");
    context.confirmBeyondEstimate = [&archive, name](std::int64_t bytes) {
        return archive.confirm() ? archive.confirm()(name, bytes) : false;
    };
    context.estimateAlreadyAnswered = archive.estimateAnswered();
    context.durability = durability;
    context.progress = progress;
    if (auto check = sinceCompareCheck(entry, fs)) {
        context.beforeCommit = [check, target = entry.target]() -> std::expected<void, AnyError> {
            auto checked = check(target);
            if (!checked) return std::unexpected(checked.error());
            return {};
        };
    }
    if (auto apply = archive.applyQuarantine()) context.applyQuarantine = std::move(apply);
    const ArchiveExtractWriter::FileMetadata fileMetadata(metadata.mode, metadata.mtime);

    auto written = [&]() -> ArchiveExtractWriter::Result<ArchiveExtractWriter::FileResult> {
        if (root.isLocal())
            return ArchiveExtractWriter::writeFile(components, root, mode, contentSource, fileMetadata, context);
        if (auto plain = serverPathIsPlain(components, root, fs); !plain) return std::unexpected(plain.error());
        return ArchiveServerWriter::writeFile(entry.target, mode, contentSource, fileMetadata, context, fs, clock);
    }();
    if (!written) {
        if (!content.isEncrypted) return std::unexpected(written.error());
        auto finding = encryptedEntryFinding(written.error());
        if (!finding) return std::unexpected(written.error());
        archive.passwordFailed(source, position);
        if (const auto* left = written.error().as<ArchiveServerTempLeftBehind>())
            return std::unexpected(ArchiveServerTempLeftBehind(ArchiveExtractFailure(*finding), left->temp));
        return std::unexpected(ArchiveExtractFailure(*finding));
    }
    if (written->answeredEstimate) archive.setEstimateAnswered();
    reader.succeeded();
    return written->bytes;
}

JournalEntry ExecutionEngine::executeFromArchive(const PlannedEntry& entry, filekitcore::FileSystem& fs, UndoPolicy undo,
                                                 const filekitcore::ProgressCallback& progress,
                                                 const VolumeAttribution& attributor,
                                                 filekitcore::Durability durability, ArchiveExtraction* archive,
                                                 filekitcore::Clock* clock) {
    const auto* archiveID = entry.source.path.endpoint().archiveID();
    const ArchiveExtraction::Source* source =
        archive != nullptr && archiveID != nullptr ? archive->source(*archiveID) : nullptr;
    if (source == nullptr || !source->index) return refusedWith(entry, EPERM);

    const Form form = entry.action.form();
    CommitMode mode = CommitMode::create;
    if (form == Form::copyFile) {
        mode = *entry.action.mode();
    } else if (form != Form::makeDirectory && form != Form::copySymlink) {
        return refusedWith(entry, EROFS);
    }

    const std::size_t depth = entry.source.relativePath.size() + (archive->isRestore() ? 0 : 1);
    const auto& targetComponents = entry.target.components();
    if (depth == 0 || targetComponents.size() < depth || entry.target.isArchive()) return refusedWith(entry, EINVAL);
    const std::vector<std::string> components(targetComponents.end() - static_cast<std::ptrdiff_t>(depth),
                                              targetComponents.end());
    const FSPath root(entry.target.endpoint(),
                      std::vector<std::string>(targetComponents.begin(),
                                               targetComponents.end() - static_cast<std::ptrdiff_t>(depth)),
                      entry.target.isAbsolute());

    const ArchiveIndexEntry* wanted = wantedEntry(*source->index, entry.source.path.components(), form);
    if (wanted == nullptr) return refusedWith(entry, ENOENT);

    if (auto changed = changedBeforeStart(entry, fs, attributor)) return *changed;
    if (auto reason = ArchiveExtractWriter::refusal(*wanted)) return loudSkip(entry, *reason);

    using filekitcore::ArchiveSkipReason;
    switch (wanted->kind) {
        case ArchiveEntryKind::device:
        case ArchiveEntryKind::fifo:
        case ArchiveEntryKind::socket: return loudSkip(entry, ArchiveSkipReason::special);
        case ArchiveEntryKind::directory: {
            if (root.isLocal()) {
                auto made = ArchiveExtractWriter::makeDirectory(components, root, source->quarantine,
                                                                archive->applyQuarantine());
                if (!made) return failedRow(made.error(), entry, fs, attributor);
            } else {
                if (auto plain = serverPathIsPlain(components, root, fs); !plain)
                    return failedRow(plain.error(), entry, fs, attributor);
                if (auto made = fs.makeDirectory(entry.target); !made)
                    return failedRow(made.error(), entry, fs, attributor);
            }
            JournalEntry row = plainResult(entry, EntryState::done());
            if (undo.captures) row.undo = filekitcore::UndoStep::removeCreated(entry.target, std::nullopt);
            return row;
        }
        case ArchiveEntryKind::symlink: {
            if (!root.isLocal()) return loudSkip(entry, ArchiveSkipReason::symlinkToServer);
            auto created = ArchiveExtractWriter::createSymlink(components, root, wanted->symlinkTarget.value_or(""));
            if (!created) return failedRow(created.error(), entry, fs, attributor);
            if (created->skippedFor) return loudSkip(entry, *created->skippedFor);
            JournalEntry row = plainResult(entry, EntryState::done());
            if (undo.captures)
                row.undo = filekitcore::UndoStep::removeCreated(entry.target,
                                                                identityOfCreated(entry, undo, std::nullopt, fs));
            return row;
        }
        default: break;
    }

    const ArchiveIndexEntry* content = ArchiveExtractWriter::contentEntry(*wanted, *source->index);
    if (content == nullptr || !content->streamPosition) return loudSkip(entry, ArchiveSkipReason::hardlinkOutward);

    UndoPlanner::BackupAttempt backup = UndoPlanner::BackupAttempt::notOffered();
    CommitEngine::KeepDisplaced keepDisplaced;
    if (mode == CommitMode::overwrite && undo.captures && !entry.source.path.isServer() && !entry.target.isServer()) {
        backup = UndoPlanner::backUp(entry.target, fs);
        // Where nothing clones, the version the commit's exchange displaces is the backup.
        if (backup.kind == UndoPlanner::BackupAttempt::Kind::notOffered && UndoPlanner::keepsDisplaced(entry.target, fs))
            keepDisplaced = UndoPlanner::keepingDisplaced(entry.target, fs, durability, backup);
    }

    auto bytes = writeArchiveFile(entry, *content, *content->streamPosition, *wanted, root, components, mode, *source,
                                  *archive, fs, progress, durability, clock, keepDisplaced);
    const std::optional<FSPath> backupPath =
        backup.kind == UndoPlanner::BackupAttempt::Kind::made ? backup.path : std::nullopt;
    if (!bytes) {
        if (backupPath) UndoPlanner::discard(*backupPath, fs);
        return failedRow(bytes.error(), entry, fs, attributor);
    }
    const auto identity = identityOfCreated(entry, undo, backupPath, fs);
    JournalEntry row = plainResult(entry, EntryState::done());
    row.bytesTransferred = *bytes;
    row.replacedWithoutUndo = backup.kind == UndoPlanner::BackupAttempt::Kind::failed;
    if (undo.captures) {
        if (mode == CommitMode::create) {
            row.undo = filekitcore::UndoStep::removeCreated(entry.target, identity);
        } else if (backupPath) {
            row.undo = filekitcore::UndoStep::restoreBackup(*backupPath, entry.target, identity, std::nullopt);
        }
    }
    return row;
}

}  // namespace zorvik::fileops

namespace zorvik::fileops {

JournalEntry ArchiveExtraction::executeFromArchive(const PlannedEntry& entry, filekitcore::FileSystem& fs,
                                                   UndoPolicy undo, const filekitcore::ProgressCallback& progress,
                                                   const VolumeAttribution& attributor,
                                                   filekitcore::Durability durability) {
    return ExecutionEngine::executeFromArchive(entry, fs, undo, progress, attributor, durability, this);
}

}  // namespace zorvik::fileops
