#pragma once
// The recorded outcome of one executed plan row. The job summary, the retry of failed
// rows, the undo record and the archive extraction all read a job's journal of these.
// Held in memory only.

#include "FileKitCore/Operations/EntryState.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Operations/FailureCause.h"
#include "FileKitCore/Operations/UndoStep.h"
#include "FileKitCore/Operations/Verdict.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace zorvik::filekitcore {

// Built with all twelve fields; a changed entry is a new value.
struct JournalEntry {
    FSPath source;                             // the row's source entry
    FSPath target;                             // the row's planned target
    std::optional<Verdict> verdict;            // applied to the row's conflict, if any
    EntryState state;                          // how the row ended
    std::optional<std::int32_t> rawErrno;      // none when the row did not fail on an errno
    std::optional<EPERMCause> epermCause;      // only together with EPERM
    std::optional<FailureCause> failureCause;  // a failure told by cause instead of errno
    std::int64_t bytesTransferred;             // content bytes written for this row
    std::optional<UndoStep> undo;              // how to reverse the row, where recorded
    std::optional<FSPath> leftoverTemp;        // a temporary entry still on disk after a failure
    bool cloned;                               // content cloned instead of copied
    bool replacedWithoutUndo;                  // replaced a target keeping nothing to restore

    bool operator==(const JournalEntry&) const = default;
};

}  // namespace zorvik::filekitcore

// All fields in order; every optional contributes a present/absent marker first.
template <>
struct std::hash<zorvik::filekitcore::JournalEntry> {
    std::size_t operator()(const zorvik::filekitcore::JournalEntry& entry) const noexcept;
};
