#pragma once
// Performs undo records against the file systems, newest row first, checking before every
// change that an entry is still the one the command left behind, and discards the hidden
// backups of records that leave the stack.
//
// perform() and discardBackups() block on the file system: run them on a worker, one undo per
// window at a time, with the ledger's scope (no job) and the job lane in the task context.

#include "Commands/Undo/UndoOutcome.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
}
namespace zorvik::fileops {
class LeftoverLedger;
}

namespace zorvik::commands {

struct UndoRecord;

namespace UndoExecutor {

// Undoes the record as far as it can; never fails: every failed step is in the outcome and
// the older rows are still undone.
UndoOutcome perform(const UndoRecord& record, filekitcore::FileSystem& fs);

// Retained backups of discarded records: visible beside their entry now, or still hidden.
struct RetainedBackups {
    std::vector<UndoPreviousVersion> setAside;
    std::vector<UndoPreviousVersion> hidden;

    bool isEmpty() const { return setAside.empty() && hidden.empty(); }
    bool operator==(const RetainedBackups&) const = default;
};

// Deletes the backups of the records, except the retained ones, which are set aside beside
// their entries; keeps the ledger's records in step. Never fails.
RetainedBackups discardBackups(const std::vector<UndoRecord>& records, filekitcore::FileSystem& fs,
                               const std::shared_ptr<fileops::LeftoverLedger>& leftovers);
RetainedBackups discardBackups(const UndoRecord& record, filekitcore::FileSystem& fs,
                               const std::shared_ptr<fileops::LeftoverLedger>& leftovers);

// The tagged names: "<stem> (vorher[ n]).<ext>" and "<stem> (beiseitegelegt[ n]).<ext>".
std::string previousName(std::string_view name, int counter);
std::string asideName(std::string_view name, int counter);

}  // namespace UndoExecutor

}  // namespace zorvik::commands
