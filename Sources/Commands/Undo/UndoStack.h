#pragma once
// The undo records of one window, oldest first, at most `capacity` of them. Main thread only;
// observers are told of every change of `records`.

#include "Commands/Undo/UndoRecord.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace zorvik::commands {

class UndoStack {
public:
    // A capacity below 1 is taken as 1.
    explicit UndoStack(std::ptrdiff_t capacity);

    const std::vector<UndoRecord>& records() const { return records_; }
    // Replaces the records without trimming (used to empty the stack); an equal list notifies nobody.
    void setRecords(std::vector<UndoRecord> records);
    std::size_t capacity() const { return capacity_; }
    const UndoRecord* top() const { return records_.empty() ? nullptr : &records_.back(); }

    // Puts the record on top; answers the record that fell off the bottom.
    std::optional<UndoRecord> push(UndoRecord record);
    // Does nothing on an empty stack.
    void replaceTop(UndoRecord record);
    std::optional<UndoRecord> pop();
    // Inserts at the index clamped to 0 through the count; answers the record that fell off the
    // bottom, which is the record itself when it went in at 0 on a full stack.
    std::optional<UndoRecord> putBack(UndoRecord record, std::ptrdiff_t index);
    // All records, oldest first; the stack is empty afterwards.
    std::vector<UndoRecord> removeAll();

    // Called after every change of `records`.
    filekitcore::Observable<>& changed() { return changed_; }

private:
    std::optional<UndoRecord> evict();

    std::size_t capacity_;
    std::vector<UndoRecord> records_;
    filekitcore::Observable<> changed_;
};

}  // namespace zorvik::commands
