#include "RemoteFS/SFTP/ForeignText.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/utf8.h>

namespace zorvik::remotefs {

namespace {

bool isHidden(UChar32 c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string ForeignText::shown(std::string_view input, std::int64_t limit) {
    if (limit <= 0) return {};
    const std::string text = filekitcore::unicode::withReplacementCharacters(input);
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::string kept;
    kept.reserve(text.size());
    std::int64_t i = 0;
    while (i < length) {
        const std::int64_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (!isHidden(c)) kept.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    if (static_cast<std::int64_t>(kept.size()) <= limit) return kept;  // never more characters than bytes
    const auto clusters = filekitcore::unicode::graphemeClusters(kept);
    if (static_cast<std::int64_t>(clusters.size()) <= limit) return kept;
    std::string out;
    for (std::int64_t n = 0; n < limit; ++n) out += clusters[static_cast<std::size_t>(n)];
    return out;
}

}  // namespace zorvik::remotefs
