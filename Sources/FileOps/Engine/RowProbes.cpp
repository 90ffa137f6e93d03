// The looks at the file system that come before a write, a removal or an undo record, and the
// checks of synchronisation rows against the state their comparison saw.

#include "FileOps/Engine/ExecutionEngine.h"

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/ErrnoClassifier.h"
#include "FileOps/FileOpsLog.h"
#include "FileOps/Planning/EntryExpectation.h"
#include "FileOps/Planning/OperationPlan.h"
#include "Platform/Log.h"

#include <cerrno>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::EntryIdentity;
using filekitcore::EntryState;
using filekitcore::ErrnoContext;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::FSResult;
using filekitcore::JournalEntry;
using filekitcore::WriteError;

std::optional<EntryIdentity> ExecutionEngine::identity(const FSPath& path, FileSystem& fs) {
    auto item = fs.stat(path);
    if (item) return EntryIdentity::of(*item);
    FileOpsLog::undo().error("Identitaet nach der Bewegung nicht lesbar, Undo laesst den Eintrag liegen: {} ({})",
                             platform::Private(path.posix()), platform::Private(item.error().describe()));
    return std::nullopt;
}

std::optional<EntryIdentity> ExecutionEngine::landedIdentity(const PlannedEntry& entry, UndoPolicy policy,
                                                             FileSystem& fs) {
    if (!policy.captures) return std::nullopt;
    return identity(entry.target, fs);
}

bool ExecutionEngine::sourceDeviates(const PlannedEntry& entry, FileSystem& fs) {
    auto item = fs.stat(entry.source.path);
    if (!item) return false;
    const FileItem& listed = entry.source.item;
    return item->kind != listed.kind || item->logicalSize != listed.logicalSize ||
           item->modified.seconds != listed.modified.seconds ||
           item->modified.nanoseconds != listed.modified.nanoseconds;
}

bool ExecutionEngine::sourceKeepsItsIdentity(const PlannedEntry& entry, FileSystem& fs) {
    auto item = fs.stat(entry.source.path);
    return item && item->id == entry.source.item.id;
}

bool ExecutionEngine::sourceWasReplaced(const PlannedEntry& entry, FileSystem& fs) {
    auto item = fs.stat(entry.source.path);
    return item && item->id != entry.source.item.id;
}

bool ExecutionEngine::sourceSurvived(const PlannedEntry& entry, FileSystem& fs) {
    return fs.stat(entry.source.path).has_value();
}

FSResult<std::optional<FileItem>> ExecutionEngine::currentState(const FSPath& path, FileSystem& fs) {
    auto item = fs.stat(path);
    if (item) return std::optional<FileItem>(std::move(*item));
    const auto code = item.error().errnoValue();
    if (!code) return std::unexpected(item.error());
    if (*code == ENOENT || *code == ENOTDIR) return std::optional<FileItem>();
    return std::unexpected(AnyError(WriteError::posix(*code, path)));
}

FSResult<bool> ExecutionEngine::foldersAboveDeviate(const EntryExpectation& expectation, FileSystem& fs) {
    for (const auto& stamp : expectation.targetFolders) {
        auto current = currentState(stamp.path, fs);
        if (!current) return std::unexpected(current.error());
        if (!*current) {
            if (stamp.fileID) return true;
            continue;
        }
        if ((*current)->kind != FileKind::directory) return true;
        if (stamp.fileID && (*current)->id != *stamp.fileID) return true;
    }
    return false;
}

ExecutionEngine::CommitCheck ExecutionEngine::originProbe(const PlannedEntry& entry, FileSystem& fs) {
    return [source = entry.source.path, target = entry.target, &fs](const FSPath& temp) -> FSResult<void> {
        const auto name = temp.lastComponent();
        const auto folder = source.parent();
        if (!name || !folder) return std::unexpected(AnyError(WriteError::posix(EINVAL, target)));
        auto seen = fs.stat(folder->appending(*name));
        if (seen) return std::unexpected(AnyError(WriteError::posix(EINVAL, target)));
        if (seen.error().isCancellation()) return std::unexpected(seen.error());
        const auto code = seen.error().errnoValue();
        if (code == ENOENT) return {};
        return std::unexpected(AnyError(WriteError::posix(code.value_or(EIO), source)));
    };
}

ErrnoContext ExecutionEngine::context(std::int32_t errnoValue, const FSPath& path, const PlannedEntry& entry,
                                      FileSystem& fs, const VolumeAttribution& attributor) {
    ErrnoContext context;
    if (errnoValue == EPERM) {
        if (auto item = fs.stat(path)) context.statFlags = item->flags;
        if (const auto parent = path.parent())
            if (auto item = fs.stat(*parent)) context.parentMode = item->mode;
    }
    if (errnoValue != EIO && attributor) context.onTargetVolume = attributor(path, entry.target);
    return context;
}

// MARK: Checks since a comparison

FSResult<bool> ExecutionEngine::deviatesSinceCompare(const PlannedEntry& entry, const EntryExpectation& expectation,
                                                     FileSystem& fs) {
    auto source = currentState(entry.source.path, fs);
    if (!source) return std::unexpected(source.error());
    if (!*source || !expectation.source.matches(**source)) return true;

    auto folders = foldersAboveDeviate(expectation, fs);
    if (!folders) return std::unexpected(folders.error());
    if (*folders) return true;

    auto target = currentState(entry.target, fs);
    if (!target) return std::unexpected(target.error());
    if (!expectation.target) return target->has_value();
    return !*target || !expectation.target->matches(**target);
}

std::optional<JournalEntry> ExecutionEngine::changedBeforeStart(const PlannedEntry& entry, FileSystem& fs,
                                                                const VolumeAttribution& attributor) {
    if (!entry.expectation) return std::nullopt;
    auto deviates = deviatesSinceCompare(entry, *entry.expectation, fs);
    if (!deviates) return failure(deviates.error(), entry, 0, fs, attributor);
    if (*deviates) return plainResult(entry, EntryState::changedSinceCompare());
    return std::nullopt;
}

ExecutionEngine::CommitCheck ExecutionEngine::sinceCompareCheck(const PlannedEntry& entry, FileSystem& fs) {
    if (!entry.expectation) return {};
    return [entry, &fs](const FSPath&) -> FSResult<void> {
        auto deviates = deviatesSinceCompare(entry, *entry.expectation, fs);
        if (!deviates) return std::unexpected(deviates.error());
        if (*deviates) return std::unexpected(AnyError(ChangedSinceCompare{}));
        return {};
    };
}

}  // namespace zorvik::fileops
