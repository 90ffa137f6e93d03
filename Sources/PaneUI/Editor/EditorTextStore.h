#pragma once
// The editor's text, exactly as set, typed and pasted: UTF-16 units in a gap buffer, so an edit
// moves only the units between the previous edit and this one. No line ending, NUL or lone
// surrogate is ever changed. No Qt.

#include "PaneUI/Editor/EditorLineIndex.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::paneui {

class EditorTextStore {
public:
    EditorTextStore() = default;
    explicit EditorTextStore(std::u16string text) { assign(std::move(text)); }

    void assign(std::u16string text);
    std::int64_t length() const { return static_cast<std::int64_t>(units_.size()) - gapLength(); }
    char16_t at(std::int64_t position) const {
        return position < gapStart_ ? units_[static_cast<std::size_t>(position)]
                                    : units_[static_cast<std::size_t>(position + gapLength())];
    }
    // Units [from, from + count), clamped to the text.
    std::u16string mid(std::int64_t from, std::int64_t count) const;
    void read(std::int64_t from, std::int64_t count, char16_t* into) const;
    std::u16string text() const { return mid(0, length()); }
    // Whether the text is exactly `text`, unit for unit; nothing is copied.
    bool equals(std::u16string_view text) const;
    // The whole text without a copy: closes the gap at the end first.
    std::u16string_view contiguous();

    // Replaces [from, from + removed) with `inserted`.
    void replace(std::int64_t from, std::int64_t removed, std::u16string_view inserted);

    // Reader for the line index, valid while the store is unchanged.
    EditorTextUnits units() const;
    // Room for a text of `length` units with the gap at the end.
    void reserve(std::int64_t length);

private:
    std::int64_t gapLength() const { return gapEnd_ - gapStart_; }
    void moveGap(std::int64_t to);
    void ensureGap(std::int64_t needed);

    std::u16string units_;
    std::int64_t gapStart_ = 0;
    std::int64_t gapEnd_ = 0;
};

}  // namespace zorvik::paneui
