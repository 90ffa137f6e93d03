#pragma once
// The order of names as file browsers show it: the locale's collation with letter case
// and character width as the last difference and runs of digits by their numeric value
// ("9" before "10"). Names that are not valid UTF-8 collate with U+FFFD in place of the
// bad bytes, so callers that need a total order break ties by the bytes.

#include <string>
#include <string_view>

namespace zorvik::commands::NameCollation {

// A byte string whose plain comparison gives the collation order of `text` (ties between
// different texts that collate alike are not broken).
std::string sortKey(std::string_view text);

}  // namespace zorvik::commands::NameCollation
