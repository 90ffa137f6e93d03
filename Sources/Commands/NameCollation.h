#pragma once
// The order of names as file browsers show it: the locale's collation with letter case
// and character width as the last difference, runs of digits by their numeric value
// ("9" before "10"), and the exact bytes as the final word, so that two different names
// never compare the same. Names that are not valid UTF-8 collate with U+FFFD in place of
// the bad bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::commands::NameCollation {

// A byte string whose plain comparison gives the collation order of `text` (ties between
// different texts that collate alike are not broken).
std::string sortKey(std::string_view text);

// <0, 0 or >0 by collation alone.
int compare(std::string_view a, std::string_view b);

// <0, 0 or >0 by collation, then by bytes: 0 only for identical texts.
int compareStrict(std::string_view a, std::string_view b);

}  // namespace zorvik::commands::NameCollation
