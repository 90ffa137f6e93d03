#pragma once
// The values of delimited text read as a table: the delimiter, the parsed table and why a text
// is no table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::preview {

enum class Delimiter : char { comma = ',', semicolon = ';', tab = '\t' };

inline constexpr std::array<Delimiter, 3> allDelimiters{Delimiter::comma, Delimiter::semicolon, Delimiter::tab};

inline constexpr char rawValue(Delimiter d) { return static_cast<char>(d); }
// Exactly the three delimiter characters; none for any other.
inline constexpr std::optional<Delimiter> delimiterFromRaw(char c) {
    for (Delimiter d : allDelimiters)
        if (rawValue(d) == c) return d;
    return std::nullopt;
}

struct DelimitedTable {
    std::vector<std::vector<std::string>> rows;
    Delimiter delimiter = Delimiter::comma;
    std::int64_t shownRows = 0;
    // Records in the whole text; none when the text could not be walked to its end.
    std::optional<std::int64_t> totalRows;
    // Records were left out for the row limit.
    bool truncated = false;

    // The most fields of any row; 0 without rows.
    std::int64_t columnCount() const;
    bool operator==(const DelimitedTable&) const = default;
};

enum class DelimitedParseFailure { unbalancedQuotes, inconsistentColumns };

}  // namespace zorvik::preview
