#pragma once
// The step handlers of the undo executor and the results and errors that pass between them.
// Internal to the undo: only its own sources and tests include this.

#include "Commands/Undo/UndoOutcome.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/VolumeIdentityPolicy.h"
#include "FileOps/Leftovers/LedgerLine.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::commands {

struct UndoRow;

namespace undo {

// How many tagged names ("vorher", "beiseitegelegt") are tried before a step gives up.
inline constexpr int kMaxTaggedAttempts = 100;

using PreviousVersion = UndoPreviousVersion;
using filekitcore::AnyError;
using filekitcore::EntryIdentity;
using filekitcore::FileSystem;
using filekitcore::FSPath;

// Where a parked entry lies: under a visible tagged name, or still under a hidden one.
struct Parked {
    enum class Kind { visible, hidden };
    Kind kind = Kind::hidden;
    PreviousVersion version;

    static Parked visible(PreviousVersion v) { return {Kind::visible, std::move(v)}; }
    static Parked hidden(PreviousVersion v) { return {Kind::hidden, std::move(v)}; }
    bool operator==(const Parked&) const = default;
};

// Where the backup of a failed restore lies now.
struct Rest {
    enum class Kind { setAside, hidden, none };
    Kind kind = Kind::none;
    std::optional<PreviousVersion> version;

    static Rest setAside(PreviousVersion v) { return {Kind::setAside, std::move(v)}; }
    static Rest hidden(PreviousVersion v) { return {Kind::hidden, std::move(v)}; }
    static Rest none() { return {}; }
    bool operator==(const Rest&) const = default;
};

// The result of one step.
struct StepResult {
    enum class Kind { keptChanged, setAside, leavingHiddenCopy, strandedAside, applied, heldByKept };
    Kind kind = Kind::applied;
    FSPath path;                                    // keptChanged; `kept` of setAside and strandedAside
    FSPath previous;                                // setAside
    std::optional<Parked> aside;                    // strandedAside
    std::shared_ptr<const StepResult> inner;        // leavingHiddenCopy
    std::optional<PreviousVersion> hiddenCopy;      // leavingHiddenCopy

    static StepResult applied() { return {}; }
    static StepResult heldByKept() { return {Kind::heldByKept, {}, {}, {}, {}, {}}; }
    static StepResult keptChanged(FSPath p) { return {Kind::keptChanged, std::move(p), {}, {}, {}, {}}; }
    static StepResult setAside(FSPath kept, FSPath previous) {
        return {Kind::setAside, std::move(kept), std::move(previous), {}, {}, {}};
    }
    static StepResult strandedAside(FSPath kept, Parked aside) {
        return {Kind::strandedAside, std::move(kept), {}, std::move(aside), {}, {}};
    }
    static StepResult leavingHiddenCopy(StepResult inner, PreviousVersion copy) {
        return {Kind::leavingHiddenCopy, {}, {}, {}, std::make_shared<const StepResult>(std::move(inner)), std::move(copy)};
    }

    bool operator==(const StepResult& other) const {
        if (kind != other.kind || path != other.path || previous != other.previous || aside != other.aside ||
            hiddenCopy != other.hiddenCopy)
            return false;
        if (!inner || !other.inner) return !inner && !other.inner;
        return *inner == *other.inner;
    }
};

template <class T>
using Step = std::expected<T, AnyError>;

// MARK: Errors (none carries an errno of its own)

// A step that restores or moves back failed.
struct RestoreFailure final : filekitcore::ErrorOf<RestoreFailure> {
    AnyError cause;
    Rest rest;
    bool unchanged = false;  // nothing changed on disk
    std::optional<PreviousVersion> stranded;
    std::optional<PreviousVersion> changedAside;

    RestoreFailure(AnyError c, Rest r, bool u = false) : cause(std::move(c)), rest(std::move(r)), unchanged(u) {}
    std::string describe() const override { return "undo restore failed: " + cause.describe(); }
    bool operator==(const RestoreFailure&) const = default;
};

// The entry at `path` could not be moved to the trash.
struct TrashFailure final : filekitcore::ErrorOf<TrashFailure> {
    AnyError cause;
    FSPath path;

    TrashFailure(AnyError c, FSPath p) : cause(std::move(c)), path(std::move(p)) {}
    std::string describe() const override { return "undo could not trash: " + cause.describe(); }
    bool operator==(const TrashFailure&) const = default;
};

struct SetAsideFailure final : filekitcore::ErrorOf<SetAsideFailure> {
    AnyError cause;

    explicit SetAsideFailure(AnyError c) : cause(std::move(c)) {}
    std::string describe() const override { return "undo could not set aside: " + cause.describe(); }
    bool operator==(const SetAsideFailure&) const = default;
};

// Replacing a changed copy failed; `record` is the ledger entry written for it.
struct ChangedCopyStuck final : filekitcore::ErrorOf<ChangedCopyStuck> {
    AnyError cause;
    std::optional<fileops::EntryRecord> record;

    ChangedCopyStuck(AnyError c, std::optional<fileops::EntryRecord> r) : cause(std::move(c)), record(std::move(r)) {}
    std::string describe() const override { return "changed copy stuck: " + cause.describe(); }
    bool operator==(const ChangedCopyStuck&) const = default;
};

// A copy was left at the intermediate name `aside`.
struct StrandedCopy final : filekitcore::ErrorOf<StrandedCopy> {
    AnyError cause;
    FSPath aside;

    StrandedCopy(AnyError c, FSPath a) : cause(std::move(c)), aside(std::move(a)) {}
    std::string describe() const override { return "copy stranded: " + cause.describe(); }
    bool operator==(const StrandedCopy&) const = default;
};

// A move to `aside` ended without a clear result.
struct AsideUnclear final : filekitcore::ErrorOf<AsideUnclear> {
    AnyError cause;
    FSPath aside;

    AsideUnclear(AnyError c, FSPath a) : cause(std::move(c)), aside(std::move(a)) {}
    std::string describe() const override { return "move aside unclear: " + cause.describe(); }
    bool operator==(const AsideUnclear&) const = default;
};

// MARK: Executor

Step<StepResult> apply(const filekitcore::UndoStep& step, const UndoRow& row, const std::vector<FSPath>& keptSoFar,
                       bool& touched, FileSystem& fs);
Step<StepResult> moveBackAndPutBack(const FSPath& from, const FSPath& to, const std::optional<EntryIdentity>& identity,
                                    const std::optional<FSPath>& backup, bool& touched, FileSystem& fs);
// Puts the entry at `from` back at `to` where a rename would cross volumes (`refusal` is the
// rename's error): a copy committed at `to` without replacing anything, made only while `from` is
// still the moved entry, and the entry at `from` removed once the copy stands. A folder is not
// copied: it fails with `refusal`. A changed entry yields keptChanged(from); a removal that fails
// after the commit leaves both entries and sets `touched`.
Step<StepResult> copyBack(const FSPath& from, const FSPath& to, const std::optional<EntryIdentity>& identity,
                          const AnyError& refusal, bool& touched, FileSystem& fs);
bool sourceFolderStands(const FSPath& source, const std::optional<EntryIdentity>& original, FileSystem& fs);

// MARK: Restoring backups over copies

// Throws (fails with) nothing but RestoreFailure.
Step<StepResult> restoreOverCopy(const FSPath& backup, const FSPath& over, const std::optional<EntryIdentity>& identity,
                                 FileSystem& fs);
Step<StepResult> replaceCopy(const FSPath& target, const FSPath& backup, const EntryIdentity& identity, FileSystem& fs);
Step<StepResult> replaceCopyAside(const FSPath& target, const FSPath& backup, const EntryIdentity& identity,
                                  std::optional<filekitcore::VolumeIdentityPolicy> policy, FileSystem& fs);
Parked parkAside(const FSPath& hidden, const FSPath& target, const std::optional<fileops::EntryRecord>& record,
                 FileSystem& fs);
RestoreFailure rescue(const FSPath& backup, const FSPath& target, const AnyError& error, FileSystem& fs);
void restamp(const std::optional<fileops::EntryRecord>& record, const FSPath& path, FileSystem& fs);

// MARK: Removing created entries and setting entries aside

using Naming = std::function<std::string(std::string_view name, int counter)>;

Step<FSPath> setAside(const FSPath& entry, const FSPath& beside, FileSystem& fs);
Step<StepResult> putBack(const FSPath& entry, const FSPath& place, FileSystem& fs);
Step<StepResult> removeCreated(const FSPath& path, const std::optional<EntryIdentity>& identity,
                               const std::vector<FSPath>& keptSoFar, FileSystem& fs);
Step<StepResult> removeAside(const FSPath& entry, const EntryIdentity& identity,
                             filekitcore::VolumeIdentityPolicy policy, FileSystem& fs);
Step<std::pair<FSPath, std::optional<fileops::EntryRecord>>> moveAsideExclusive(const FSPath& entry, FileSystem& fs);
Step<FSPath> returnAside(const FSPath& aside, const FSPath& home, const std::optional<fileops::EntryRecord>& record,
                         const Naming& naming, FileSystem& fs);
Step<bool> isStillTheMovedEntry(const std::optional<EntryIdentity>& identity, const FSPath& path, FileSystem& fs);
std::vector<FSPath> makeMissingParents(const FSPath& path, bool& touched, FileSystem& fs);
bool isEmptyDirectory(const FSPath& folder, FileSystem& fs);
bool isGone(const FSPath& path, FileSystem& fs);
Step<void> trash(const FSPath& path, FileSystem& fs);

// MARK: Shared helpers

// The error's errno, when it carries one.
inline std::optional<std::int32_t> errnoOf(const AnyError& error) { return error.errnoValue(); }
// The match after a move: size and time, then by policy.
bool matchesAfterMove(const EntryIdentity& identity, const filekitcore::FileItem& item,
                      std::optional<filekitcore::VolumeIdentityPolicy> policy);
// Removes the record from the current leftover scope's ledger, when both exist.
void forget(const std::optional<fileops::EntryRecord>& record);

}  // namespace undo

}  // namespace zorvik::commands
