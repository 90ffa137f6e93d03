#include "Terminal/Emulator/ScrollbackStore.h"

#include <cstring>

namespace zorvik::terminal {

ScrollbackStore::ScrollbackStore(std::size_t capacity) : capacity_(capacity) {}
ScrollbackStore::~ScrollbackStore() = default;
ScrollbackStore::ScrollbackStore(ScrollbackStore&&) noexcept = default;
ScrollbackStore& ScrollbackStore::operator=(ScrollbackStore&&) noexcept = default;

void ScrollbackStore::push(std::string_view text, std::span<const Run> runs) {
    if (capacity_ == 0) {
        ++dropped_;
        return;
    }
    Line line;
    const std::size_t runBytes = runs.size() * sizeof(Run);
    line.textBytes = static_cast<std::uint32_t>(text.size());
    line.runCount = static_cast<std::uint32_t>(runs.size());
    if (runBytes + text.size() > 0) {
        line.blob.reset(new std::uint8_t[runBytes + text.size()]);
        if (runBytes) std::memcpy(line.blob.get(), runs.data(), runBytes);
        if (!text.empty()) std::memcpy(line.blob.get() + runBytes, text.data(), text.size());
    }
    blobBytes_ += runBytes + text.size();
    if (lines_.size() < capacity_ && count_ == lines_.size()) {
        // Still filling: the ring is in order from slot 0.
        lines_.push_back(std::move(line));
        ++count_;
        return;
    }
    if (count_ == capacity_) {
        Line& oldest = lines_[head_];
        blobBytes_ -= oldest.runCount * sizeof(Run) + oldest.textBytes;
        oldest = std::move(line);
        head_ = (head_ + 1) % lines_.size();
        ++dropped_;
        return;
    }
    lines_[slot(count_)] = std::move(line);
    ++count_;
}

ScrollbackStore::LineView ScrollbackStore::line(std::size_t index) const {
    const Line& l = lines_[slot(index)];
    const auto* runs = reinterpret_cast<const Run*>(l.blob.get());
    const char* text = reinterpret_cast<const char*>(l.blob.get()) + l.runCount * sizeof(Run);
    return {std::string_view(l.textBytes ? text : "", l.textBytes), std::span<const Run>(l.runCount ? runs : nullptr, l.runCount)};
}

bool ScrollbackStore::popNewest(std::string& text, std::vector<Run>& runs) {
    if (count_ == 0) return false;
    const LineView view = line(count_ - 1);
    text.assign(view.text);
    runs.assign(view.runs.begin(), view.runs.end());
    Line& l = lines_[slot(count_ - 1)];
    blobBytes_ -= l.runCount * sizeof(Run) + l.textBytes;
    l = Line{};
    --count_;
    return true;
}

void ScrollbackStore::clear() {
    lines_.clear();
    lines_.shrink_to_fit();
    head_ = 0;
    count_ = 0;
    blobBytes_ = 0;
}

std::size_t ScrollbackStore::memoryBytes() const { return blobBytes_ + lines_.capacity() * sizeof(Line); }

}  // namespace zorvik::terminal
