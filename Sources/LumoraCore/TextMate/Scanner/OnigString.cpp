#include "LumoraCore/TextMate/Scanner/OnigString.h"

#include "LumoraCore/Text/UTF8Scalars.h"

#include <algorithm>
#include <limits>

namespace zorvik::lumoracore {

std::shared_ptr<const OnigString> OnigString::make(std::string_view text) {
    return std::make_shared<const OnigString>(text);
}

OnigString::OnigString(std::string_view text) : content_(text::repairedUTF8(text)) {
    utf8Length_ = static_cast<std::int64_t>(content_.size());
    if (content_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        // Offsets are stored as 32-bit values.
        searchable_ = false;
        utf16Length_ = static_cast<std::int64_t>(text::utf16Length(content_));
        return;
    }
    const bool ascii = std::all_of(content_.begin(), content_.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (content_.empty() || ascii) {
        utf16Length_ = utf8Length_;
        return;
    }
    utf16Length_ = static_cast<std::int64_t>(text::utf16Length(content_));
    std::vector<std::int32_t> toUTF8(static_cast<std::size_t>(utf16Length_) + 1, 0);
    std::vector<std::int32_t> toUTF16(static_cast<std::size_t>(utf8Length_) + 1, 0);
    std::size_t u16 = 0;
    std::size_t u8 = 0;
    while (u8 < content_.size()) {
        const text::Scalar s = text::scalarAt(content_, u8);
        toUTF8[u16] = static_cast<std::int32_t>(u8);
        if (s.value > 0xFFFF) toUTF8[u16 + 1] = static_cast<std::int32_t>(u8);
        for (std::size_t k = 0; k < s.bytes; ++k) toUTF16[u8 + k] = static_cast<std::int32_t>(u16);
        u16 += s.value > 0xFFFF ? 2 : 1;
        u8 += s.bytes;
    }
    toUTF8[static_cast<std::size_t>(utf16Length_)] = static_cast<std::int32_t>(utf8Length_);
    toUTF16[static_cast<std::size_t>(utf8Length_)] = static_cast<std::int32_t>(utf16Length_);
    utf16OffsetToUTF8_ = std::move(toUTF8);
    utf8OffsetToUTF16_ = std::move(toUTF16);
}

std::int64_t OnigString::convertUTF16OffsetToUTF8(std::int64_t offset) const {
    if (!utf16OffsetToUTF8_) return offset;
    if (offset < 0) return 0;
    if (offset > utf16Length_) return utf8Length_;
    return (*utf16OffsetToUTF8_)[static_cast<std::size_t>(offset)];
}

std::int64_t OnigString::convertUTF8OffsetToUTF16(std::int64_t offset) const {
    if (!utf8OffsetToUTF16_) return offset;
    if (offset < 0) return 0;
    if (offset > utf8Length_) return utf16Length_;
    return (*utf8OffsetToUTF16_)[static_cast<std::size_t>(offset)];
}

}  // namespace zorvik::lumoracore
