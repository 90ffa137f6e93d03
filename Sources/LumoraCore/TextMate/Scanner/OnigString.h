#pragma once
// One line prepared for regular-expression search: its UTF-8 bytes with a closing 0 byte and the
// tables between UTF-16 and UTF-8 offsets. Immutable; shared between scanners through
// std::shared_ptr<const OnigString>. Bytes that are not part of a well-formed UTF-8 sequence
// are replaced by U+FFFD, one per byte, before anything else, so the engine never searches
// ill-formed text and every offset counts the units the text views show.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

class OnigString {
public:
    static std::shared_ptr<const OnigString> make(std::string_view text);

    // The line as searched (ill-formed bytes replaced).
    const std::string& content() const { return content_; }
    std::int64_t utf16Length() const { return utf16Length_; }
    std::int64_t utf8Length() const { return utf8Length_; }
    // The UTF-8 bytes followed by one 0 byte.
    const std::uint8_t* utf8Bytes() const { return reinterpret_cast<const std::uint8_t*>(content_.c_str()); }
    // Absent when the text is empty or pure ASCII (offsets then pass through unchanged).
    const std::optional<std::vector<std::int32_t>>& utf16OffsetToUTF8() const { return utf16OffsetToUTF8_; }
    const std::optional<std::vector<std::int32_t>>& utf8OffsetToUTF16() const { return utf8OffsetToUTF16_; }
    // False for a line of 2^31 bytes or more, whose offsets do not fit the tables; searching it fails.
    bool searchable() const { return searchable_; }

    std::int64_t convertUTF16OffsetToUTF8(std::int64_t offset) const;
    std::int64_t convertUTF8OffsetToUTF16(std::int64_t offset) const;

    explicit OnigString(std::string_view text);

private:
    std::string content_;
    std::int64_t utf16Length_ = 0;
    std::int64_t utf8Length_ = 0;
    std::optional<std::vector<std::int32_t>> utf16OffsetToUTF8_;
    std::optional<std::vector<std::int32_t>> utf8OffsetToUTF16_;
    bool searchable_ = true;
};

}  // namespace zorvik::lumoracore
