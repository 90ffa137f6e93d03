#pragma once
// Which characters of a name a target file system refuses, and the name with them replaced.
// Characters are user-perceived characters (extended grapheme clusters) of valid UTF-8; a name
// with bad bytes is split at its ASCII bytes instead.

#include "FileKitCore/Operations/Conflict.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zorvik::fileops::NameRules {

// Refused by FAT-family volumes in addition to "/", NUL and the control characters.
inline constexpr std::array<std::string_view, 8> fatFamilyPunctuation{":", "\\", "?", "*", "|", "\"", "<", ">"};

// The target's type name is one of the FAT family's, as the mount table gives them (exact).
bool isFatFamily(std::string_view fsTypeName);

// The characters of the name the target does not accept, each once, ordered by their scalar
// values; empty when the name is acceptable.
std::set<std::string> invalidCharacters(std::string_view name, std::string_view fsTypeName);

// The name with every refused character replaced by "_"; unchanged when none is refused.
std::string sanitized(std::string_view name, std::string_view fsTypeName);

// The conflict a name causes at `target` for the row of `source`: nameTooLong (256 or more UTF-16
// units, or more than 255 bytes; the detail is the unit count, or the byte count when only the
// byte limit is broken), else invalidCharacter (the refused characters in scalar order), else none.
std::optional<filekitcore::Conflict> conflict(std::string_view name, const filekitcore::FSPath& source,
                                              const filekitcore::FSPath& target, std::string_view fsTypeName);

}  // namespace zorvik::fileops::NameRules
