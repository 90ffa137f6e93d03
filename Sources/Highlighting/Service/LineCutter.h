#pragma once
// Cuts a text into lines, each with its place counted in UTF-16 units, for the highlight job.
// A line ends at LF, at CR or at CR LF; no other character ends one. The lines are views into
// the source, which the caller keeps alive.

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::highlighting {

class LineCutter {
public:
    struct Line {
        std::string_view text;             // without its terminator
        std::int64_t utf16Start = 0;       // UTF-16 offset of its first unit in the source
        std::int64_t utf16Length = 0;      // UTF-16 units of text, counted as the scanner counts them
        std::int64_t terminatorLength = 0; // 0 at the end of the text, 1 for LF or a lone CR, 2 for CR LF
        bool operator==(const Line& other) const {
            return text == other.text && utf16Start == other.utf16Start && utf16Length == other.utf16Length &&
                   terminatorLength == other.terminatorLength;
        }
    };

    explicit LineCutter(std::string_view source) : source_(source) {}
    // The lines would point into a text that is gone at the end of the statement.
    explicit LineCutter(std::string&&) = delete;

    // The next line, or none once the text is used up.
    std::optional<Line> next();

    // Iterating goes over a copy: the cutter itself stays where it stood.
    class Iterator;
    Iterator begin() const;
    Iterator end() const;

private:
    std::string_view source_;
    std::size_t position_ = 0;
    std::int64_t utf16Offset_ = 0;
};

class LineCutter::Iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Line;
    using difference_type = std::ptrdiff_t;
    using pointer = const Line*;
    using reference = const Line&;

    Iterator() = default;
    explicit Iterator(LineCutter cutter) : cutter_(cutter) { advance(); }
    const Line& operator*() const { return *current_; }
    const Line* operator->() const { return &*current_; }
    Iterator& operator++() {
        advance();
        return *this;
    }
    Iterator operator++(int) {
        Iterator old = *this;
        advance();
        return old;
    }
    // Only the end and an iterator that has run out compare equal to the end.
    bool operator==(const Iterator& other) const { return current_.has_value() == other.current_.has_value(); }

private:
    void advance() { current_ = cutter_ ? cutter_->next() : std::nullopt; }

    std::optional<LineCutter> cutter_;
    std::optional<Line> current_;
};


inline LineCutter::Iterator LineCutter::begin() const { return Iterator(*this); }
inline LineCutter::Iterator LineCutter::end() const { return Iterator(); }

}  // namespace zorvik::highlighting
