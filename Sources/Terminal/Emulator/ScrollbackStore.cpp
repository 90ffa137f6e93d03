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
    const std::size_t runBytes = runs.size() * sizeof(Run);
    const std::size_t need = runBytes + text.size();
    auto fill = [&](Line& line) {
        // A full store takes the oldest line's block again when it fits without wasting much
        // (one allocation and one release less per line of a flood).
        if (!line.blob || line.blobCapacity < need || line.blobCapacity > 2 * need + 64) {
            blobBytes_ -= line.blobCapacity;
            line.blob.reset(need > 0 ? new std::uint8_t[need] : nullptr);
            line.blobCapacity = static_cast<std::uint32_t>(need);
            blobBytes_ += need;
        }
        if (runBytes) std::memcpy(line.blob.get(), runs.data(), runBytes);
        if (!text.empty()) std::memcpy(line.blob.get() + runBytes, text.data(), text.size());
        line.textBytes = static_cast<std::uint32_t>(text.size());
        line.runCount = static_cast<std::uint32_t>(runs.size());
    };
    if (lines_.size() < capacity_ && count_ == lines_.size()) {
        // Still filling: the ring is in order from slot 0.
        fill(lines_.emplace_back());
        ++count_;
        return;
    }
    if (count_ == capacity_) {
        fill(lines_[head_]);
        head_ = (head_ + 1) % lines_.size();
        ++dropped_;
        return;
    }
    fill(lines_[slot(count_)]);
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
    blobBytes_ -= l.blobCapacity;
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
