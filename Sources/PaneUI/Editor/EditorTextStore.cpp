#include "PaneUI/Editor/EditorTextStore.h"

#include "FileKitCore/HugePages.h"

#include <algorithm>
#include <cstring>

namespace zorvik::paneui {

void EditorTextStore::assign(std::u16string text) {
    units_ = std::move(text);
    gapStart_ = gapEnd_ = static_cast<std::int64_t>(units_.size());
}

void EditorTextStore::read(std::int64_t from, std::int64_t count, char16_t* into) const {
    from = std::clamp<std::int64_t>(from, 0, length());
    count = std::clamp<std::int64_t>(count, 0, length() - from);
    const std::int64_t before = std::clamp<std::int64_t>(gapStart_ - from, 0, count);
    if (before > 0) std::memcpy(into, units_.data() + from, static_cast<std::size_t>(before) * sizeof(char16_t));
    if (count > before) {
        std::memcpy(into + before, units_.data() + from + before + gapLength(),
                    static_cast<std::size_t>(count - before) * sizeof(char16_t));
    }
}

bool EditorTextStore::equals(std::u16string_view text) const {
    if (static_cast<std::int64_t>(text.size()) != length()) return false;
    const auto before = static_cast<std::size_t>(gapStart_);
    return std::u16string_view(units_.data(), before) == text.substr(0, before) &&
           std::u16string_view(units_.data() + gapEnd_, text.size() - before) == text.substr(before);
}

std::u16string EditorTextStore::mid(std::int64_t from, std::int64_t count) const {
    from = std::clamp<std::int64_t>(from, 0, length());
    count = std::clamp<std::int64_t>(count, 0, length() - from);
    std::u16string out(static_cast<std::size_t>(count), u'\0');
    read(from, count, out.data());
    return out;
}

std::u16string_view EditorTextStore::contiguous() {
    moveGap(length());
    return {units_.data(), static_cast<std::size_t>(gapStart_)};
}

void EditorTextStore::moveGap(std::int64_t to) {
    if (to == gapStart_) return;
    char16_t* data = units_.data();
    if (to < gapStart_) {
        const std::int64_t n = gapStart_ - to;
        std::memmove(data + gapEnd_ - n, data + to, static_cast<std::size_t>(n) * sizeof(char16_t));
        gapStart_ -= n;
        gapEnd_ -= n;
    } else {
        const std::int64_t n = to - gapStart_;
        std::memmove(data + gapStart_, data + gapEnd_, static_cast<std::size_t>(n) * sizeof(char16_t));
        gapStart_ += n;
        gapEnd_ += n;
    }
}

void EditorTextStore::ensureGap(std::int64_t needed) {
    if (gapLength() >= needed) return;
    const std::int64_t tail = static_cast<std::int64_t>(units_.size()) - gapEnd_;
    const std::int64_t grown =
        std::max<std::int64_t>(needed + 4096, static_cast<std::int64_t>(units_.size()) / 16);
    // The new room is written before it is read: it is not cleared first. (The room handed to the
    // writer can be larger than asked for: only the asked size counts.)
    const std::size_t size = units_.size() + static_cast<std::size_t>(grown - gapLength());
    units_.resize_and_overwrite(size, [size](char16_t* units, std::size_t) {
        filekitcore::adviseHugePages(units, size * sizeof(char16_t));
        return size;
    });
    char16_t* data = units_.data();
    const std::int64_t newGapEnd = static_cast<std::int64_t>(units_.size()) - tail;
    std::memmove(data + newGapEnd, data + gapEnd_, static_cast<std::size_t>(tail) * sizeof(char16_t));
    gapEnd_ = newGapEnd;
}

void EditorTextStore::replace(std::int64_t from, std::int64_t removed, std::u16string_view inserted) {
    from = std::clamp<std::int64_t>(from, 0, length());
    removed = std::clamp<std::int64_t>(removed, 0, length() - from);
    moveGap(from);
    gapEnd_ += removed;
    const auto n = static_cast<std::int64_t>(inserted.size());
    ensureGap(n);
    if (n > 0) std::memcpy(units_.data() + gapStart_, inserted.data(), inserted.size() * sizeof(char16_t));
    gapStart_ += n;
}

void EditorTextStore::reserve(std::int64_t length) {
    moveGap(this->length());
    ensureGap(length - this->length());
}

EditorTextUnits EditorTextStore::units() const {
    // With the gap at the end (after a new text, or while text is appended) the text lies in one piece.
    const char16_t* whole = gapStart_ == length() ? units_.data() : nullptr;
    return {length(), [this](std::int64_t from, std::int64_t count, char16_t* into) { read(from, count, into); }, whole};
}

}  // namespace zorvik::paneui
