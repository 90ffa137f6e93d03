#pragma once
// Tells whether a loaded text is a table of delimited values (comma, semicolon or tab, with
// double-quote quoting), which delimiter it uses, and parses it into rows. Strings only; no I/O.

#include "Preview/DelimitedTable.h"

#include <cstdint>
#include <expected>
#include <string_view>

namespace zorvik::preview {

class DelimitedTextReader {
public:
    static constexpr std::int64_t maxRows = 10000;
    static constexpr std::int64_t maxRaggedPercent = 20;
    static constexpr std::int64_t maxColumns = 1000;

    // From the leading records of `sample`; "tsv" and "tab" (any case) give tab at once.
    static Delimiter detectDelimiter(std::string_view sample, std::string_view fileExtension);
    // Keeps at most `maxRows` rows (a negative count keeps none) and counts all records.
    static std::expected<DelimitedTable, DelimitedParseFailure> parse(std::string_view text, Delimiter delimiter,
                                                                      std::int64_t maxRows);
    // How many records share the most common count, when that count is not zero; else 0.
    static std::int64_t consistentLines(const std::vector<std::int64_t>& counts);
    // Whether the kept rows have the shape of a table.
    static bool checkShape(const std::vector<std::vector<std::string>>& rows, bool lastRecordEndsTheText);
};

}  // namespace zorvik::preview
