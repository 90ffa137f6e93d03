#include "Commands/Undo/UndoStack.h"

#include <algorithm>

namespace zorvik::commands {

UndoStack::UndoStack(std::ptrdiff_t capacity) : capacity_(static_cast<std::size_t>(std::max<std::ptrdiff_t>(capacity, 1))) {}

void UndoStack::setRecords(std::vector<UndoRecord> records) {
    if (records == records_) return;
    records_ = std::move(records);
    changed_.notify();
}

std::optional<UndoRecord> UndoStack::evict() {
    if (records_.size() <= capacity_) return std::nullopt;
    UndoRecord gone = std::move(records_.front());
    records_.erase(records_.begin());
    changed_.notify();
    return gone;
}

std::optional<UndoRecord> UndoStack::push(UndoRecord record) {
    records_.push_back(std::move(record));
    changed_.notify();
    return evict();
}

void UndoStack::replaceTop(UndoRecord record) {
    if (records_.empty()) return;
    records_.back() = std::move(record);
    changed_.notify();
}

std::optional<UndoRecord> UndoStack::pop() {
    std::optional<UndoRecord> top;
    if (!records_.empty()) {
        top = std::move(records_.back());
        records_.pop_back();
    }
    changed_.notify();
    return top;
}

std::optional<UndoRecord> UndoStack::putBack(UndoRecord record, std::ptrdiff_t index) {
    const auto at = std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(records_.size()));
    records_.insert(records_.begin() + at, std::move(record));
    changed_.notify();
    return evict();
}

std::vector<UndoRecord> UndoStack::removeAll() {
    std::vector<UndoRecord> all = std::move(records_);
    records_.clear();
    changed_.notify();
    return all;
}

}  // namespace zorvik::commands
