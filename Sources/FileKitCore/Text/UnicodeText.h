#pragma once
// Unicode helpers for names held as bytes.
//
// Names are byte strings; the rules below apply Unicode semantics to valid UTF-8 and
// fall back to plain bytes for anything else, so a name with bad bytes is still handled
// (and only ever equal to itself).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore::unicode {

bool isASCII(std::string_view text);
// Appends the UTF-8 bytes of one scalar value.
void appendUTF8(std::string& out, char32_t scalar);
bool isValidUTF8(std::string_view text);

// The code points of valid UTF-8; none for any other bytes.
std::optional<std::u32string> codePoints(std::string_view text);

// The NFC form of valid UTF-8; any other bytes are returned unchanged.
std::string nfc(std::string_view text);
// The NFD form (canonical decomposition) of valid UTF-8; any other bytes are returned unchanged.
std::string nfd(std::string_view text);

// Canonical equivalence for valid UTF-8 on both sides (a precomposed and a decomposed
// accented letter are equal; letter case counts); byte equality otherwise.
bool canonicallyEqual(std::string_view a, std::string_view b);

// A hash that agrees with canonicallyEqual.
std::size_t canonicalHash(std::string_view text);

// The full Unicode lower-case form (root locale) of valid UTF-8; other bytes get ASCII letters
// lowered and stay otherwise unchanged.
std::string lowercased(std::string_view text);
// The full Unicode upper-case form ("ß" gives "SS"), by the same rules.
std::string uppercased(std::string_view text);

// Full Unicode case folding (no locale: "Straße" gives "strasse") of valid UTF-8; other bytes
// are returned unchanged.
std::string caseFolded(std::string_view text);

// Number of UTF-16 code units; each byte of an ill-formed sequence counts as one unit.
std::size_t utf16Length(std::string_view text);

// UTF-16 code units as UTF-8; none when they hold an unpaired surrogate.
std::optional<std::string> fromUTF16(std::u16string_view units);

// The text as valid UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string withReplacementCharacters(std::string_view text);

// Splits valid UTF-8 into extended grapheme clusters (user-perceived characters).
// Ill-formed bytes are replaced by U+FFFD first.
std::vector<std::string> graphemeClusters(std::string_view text);

}  // namespace zorvik::filekitcore::unicode
