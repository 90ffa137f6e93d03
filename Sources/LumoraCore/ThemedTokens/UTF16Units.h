#pragma once
// Moving texts between UTF-8 and UTF-16 code units, the unit in which themed-token offsets count.
// A UTF-8 byte outside a well-formed sequence becomes one U+FFFD unit (so the unit count agrees
// with text::utf16Length); an unpaired surrogate becomes U+FFFD on the way back.

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::lumoracore {

std::u16string utf16Units(std::string_view text);
void appendUTF16Units(std::u16string& out, std::string_view text);
std::string utf8FromUnits(std::u16string_view units);
std::int64_t utf16Count(std::string_view text);

}  // namespace zorvik::lumoracore
