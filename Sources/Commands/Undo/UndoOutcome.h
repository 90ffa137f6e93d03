#pragma once
// What one performed undo did: how many steps it undid, which failed, and every entry it left
// somewhere other than at its own place. Plain values.

#include "Commands/UndoFeedbackText.h"
#include "FileKitCore/Operations/UndoStep.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zorvik::commands {

struct UndoFailure {
    filekitcore::UndoStep step;
    std::optional<std::int32_t> errnoValue;

    // The place the failure is about: `to` of a move back, `over` of a restore, the trash path
    // of a restore from the trash, the copy of a half move, the path of the other two.
    filekitcore::FSPath path() const;
    bool operator==(const UndoFailure&) const = default;
};

struct UndoOutcome {
    using PreviousVersion = UndoPreviousVersion;

    std::int64_t applied = 0;
    std::vector<UndoFailure> failures;
    std::vector<filekitcore::FSPath> kept;        // changed since the command; stay
    std::vector<PreviousVersion> setAside;        // earlier versions now visible beside their entry
    std::vector<PreviousVersion> hidden;          // backups still under their hidden name
    std::vector<filekitcore::FSPath> trashFailed;
    std::vector<PreviousVersion> retryableHidden;  // of `hidden`, those whose step changed nothing
    std::vector<PreviousVersion> stranded;        // left under an intermediate or hidden name
    std::vector<PreviousVersion> hiddenCopies;    // withdrawn copies still hidden
    std::vector<PreviousVersion> changedAside;    // changed entries visible under a tagged name
    bool touched = false;                         // changed the disk beyond the applied steps

    // Nothing undone, something failed, nothing touched or left aside, and every hidden backup
    // may be tried again: the record can go back on the stack.
    bool failedWithoutEffect() const;
    // The lists the status texts report.
    UndoLeftovers leftovers() const;

    bool operator==(const UndoOutcome&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::UndoFailure> {
    std::size_t operator()(const zorvik::commands::UndoFailure& failure) const noexcept;
};
