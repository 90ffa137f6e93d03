#pragma once
// The plan of one file operation, decided in full before anything is written: its kind, its rows
// (each naming a walked source entry, the path it gets at the target and the one action the
// execution engine carries out for it), the preflight report and the conflicts still open.
// Plain values, copied freely between threads.

#include "FileKitCore/Operations/ArchiveSkipReason.h"
#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Planning/EntryExpectation.h"
#include "FileOps/Planning/PreflightReport.h"
#include "FileOps/Planning/TreeWalker.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace zorvik::fileops {

using filekitcore::CommitMode;

enum class OperationKind : std::uint8_t {
    copy,     // copy the sources into a target folder
    move,     // move the sources into a target folder
    trash,    // move the sources to the trash of their volume
    delete_,  // delete the sources permanently (`delete` is reserved in C++)
    rename,   // rename entries where they are
};

// Rename jobs stop at their first failed step; the others go on.
inline bool haltsOnFirstFailure(OperationKind kind) { return kind == OperationKind::rename; }

// Why a row does nothing.
struct SkipReason {
    struct Verdict {  // a verdict said to leave the entry alone; the kind of conflict it answered
        std::optional<filekitcore::ConflictKind> kind;
        bool operator==(const Verdict&) const = default;
    };
    struct ParentSkipped { bool operator==(const ParentSkipped&) const = default; };
    struct ParentUnresolved { bool operator==(const ParentUnresolved&) const = default; };
    struct SpecialFile { bool operator==(const SpecialFile&) const = default; };
    struct UnnameableSource { bool operator==(const UnnameableSource&) const = default; };
    struct OverwriteUnsupported { bool operator==(const OverwriteUnsupported&) const = default; };
    struct Archive {
        filekitcore::ArchiveSkipReason reason;
        bool operator==(const Archive&) const = default;
    };
    struct LinkUnreadable { bool operator==(const LinkUnreadable&) const = default; };
    struct UnreadableFolder {  // its listing failed on this errno: the row fails with it
        std::int32_t code = 0;
        bool operator==(const UnreadableFolder&) const = default;
    };

    std::variant<Verdict, ParentSkipped, ParentUnresolved, SpecialFile, UnnameableSource, OverwriteUnsupported,
                 Archive, LinkUnreadable, UnreadableFolder>
        value;

    static SkipReason verdict(std::optional<filekitcore::ConflictKind> kind) { return {Verdict{kind}}; }
    static SkipReason parentSkipped() { return {ParentSkipped{}}; }
    static SkipReason parentUnresolved() { return {ParentUnresolved{}}; }
    static SkipReason specialFile() { return {SpecialFile{}}; }
    static SkipReason unnameableSource() { return {UnnameableSource{}}; }
    static SkipReason overwriteUnsupported() { return {OverwriteUnsupported{}}; }
    static SkipReason archive(filekitcore::ArchiveSkipReason reason) { return {Archive{reason}}; }
    static SkipReason linkUnreadable() { return {LinkUnreadable{}}; }
    static SkipReason unreadableFolder(std::int32_t code) { return {UnreadableFolder{code}}; }

    bool operator==(const SkipReason&) const = default;
};

// What one row does.
struct PlannedAction {
    // The action without its payload; rows are addressed from outside a plan by source path and form.
    enum class Form : std::uint8_t {
        makeDirectory,
        copyFile,
        copySymlink,
        move,
        trashItem,
        removeSourceFile,
        removeSourceDirectory,
        skip,
        needsAttention,
        renameEntry,
    };
    static constexpr std::array<Form, 10> allForms = {
        Form::makeDirectory,    Form::copyFile,        Form::copySymlink,
        Form::move,             Form::trashItem,       Form::removeSourceFile,
        Form::removeSourceDirectory, Form::skip,       Form::needsAttention,
        Form::renameEntry,
    };

    struct MakeDirectory { bool operator==(const MakeDirectory&) const = default; };
    struct CopyFile {
        CommitMode mode;
        bool operator==(const CopyFile&) const = default;
    };
    struct CopySymlink { bool operator==(const CopySymlink&) const = default; };
    struct Move {
        CommitMode mode;
        bool operator==(const Move&) const = default;
    };
    struct TrashItem { bool operator==(const TrashItem&) const = default; };
    struct RemoveSourceFile { bool operator==(const RemoveSourceFile&) const = default; };
    struct RemoveSourceDirectory { bool operator==(const RemoveSourceDirectory&) const = default; };
    struct Skip {
        SkipReason reason;
        bool operator==(const Skip&) const = default;
    };
    struct NeedsAttention {  // the row waits for a decision about this conflict
        filekitcore::Conflict conflict;
        bool operator==(const NeedsAttention&) const = default;
    };
    struct RenameEntry {  // isIntermediate: a step to a temporary intermediate name
        bool isIntermediate = false;
        bool operator==(const RenameEntry&) const = default;
    };

    // Alternatives in the order of Form.
    std::variant<MakeDirectory, CopyFile, CopySymlink, Move, TrashItem, RemoveSourceFile, RemoveSourceDirectory,
                 Skip, NeedsAttention, RenameEntry>
        value;

    static PlannedAction makeDirectory() { return {MakeDirectory{}}; }
    static PlannedAction copyFile(CommitMode mode) { return {CopyFile{mode}}; }
    static PlannedAction copySymlink() { return {CopySymlink{}}; }
    static PlannedAction move(CommitMode mode) { return {Move{mode}}; }
    static PlannedAction trashItem() { return {TrashItem{}}; }
    static PlannedAction removeSourceFile() { return {RemoveSourceFile{}}; }
    static PlannedAction removeSourceDirectory() { return {RemoveSourceDirectory{}}; }
    static PlannedAction skip(SkipReason reason) { return {Skip{std::move(reason)}}; }
    static PlannedAction needsAttention(filekitcore::Conflict conflict) { return {NeedsAttention{std::move(conflict)}}; }
    static PlannedAction renameEntry(bool isIntermediate) { return {RenameEntry{isIntermediate}}; }

    Form form() const { return static_cast<Form>(value.index()); }
    // The commit mode of a copyFile or move; none for every other action.
    std::optional<CommitMode> mode() const;
    const SkipReason* skipReason() const;
    const filekitcore::Conflict* conflict() const;

    bool operator==(const PlannedAction&) const = default;
};

struct PlannedEntry {
    WalkedEntry source;          // the source entry as the walk found it
    filekitcore::FSPath target;  // where the entry goes; the source path itself for trash, delete and removals
    PlannedAction action;
    std::optional<EntryExpectation> expectation;  // checked before the row runs; none: no check

    bool operator==(const PlannedEntry&) const = default;
};

// Positions in OperationPlan::entries.
using RowIndices = std::unordered_set<std::size_t>;

struct OperationPlan {
    std::vector<PlannedEntry> entries;  // in plan order
    OperationKind operation = OperationKind::copy;
    PreflightReport report;
    // Conflicts of the operation as a whole (an incomplete walk, metadata the target cannot
    // keep) that have no usable verdict yet.
    std::vector<filekitcore::Conflict> unresolvedOperationConflicts;
    bool isSync = false;
    std::optional<std::size_t> directionSplit;  // sync with both directions: first row of the second
    bool isZipPack = false;
    std::vector<std::vector<std::string>> zipCaseTwins;  // ZIP packing: names that differ only in case

    // No open operation conflict and no row waiting for a decision.
    bool isFullyResolved() const;
    // Physical sizes of the regular files of copyFile and move rows not in `leavingOut`,
    // saturating at the largest Int64.
    std::int64_t writtenBytes(const RowIndices& leavingOut = {}) const;
    // The same rows' logical sizes: the bytes their copies report as they go, which job
    // progress counts on both sides of "von".
    std::int64_t contentBytes(const RowIndices& leavingOut = {}) const;
    // The logical size of the row's source when the row writes a regular file's content
    // (copyFile or move); none for every other row.
    static std::optional<std::int64_t> contentSize(const PlannedEntry& row);
    // The first row whose source path equals `source` (path equality) and whose action has the form.
    const PlannedEntry* row(const filekitcore::FSPath& source, PlannedAction::Form form) const;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::SkipReason> {
    std::size_t operator()(const zorvik::fileops::SkipReason& r) const noexcept;
};
template <>
struct std::hash<zorvik::fileops::PlannedAction> {
    std::size_t operator()(const zorvik::fileops::PlannedAction& a) const noexcept;
};
template <>
struct std::hash<zorvik::fileops::PlannedEntry> {
    std::size_t operator()(const zorvik::fileops::PlannedEntry& e) const noexcept;
};
