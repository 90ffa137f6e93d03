#include "Preview/DelimitedTextReader.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::preview;

using Rows = std::vector<std::vector<std::string>>;

std::string repeat(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
}

TEST(DelimitedTextReader, DetectsTheDelimiter) {
    struct Case {
        const char* name;
        std::string sample;
        const char* extension;
        Delimiter expected;
    };
    const std::vector<Case> cases = {
        {"TSV in capitals wins over commas", repeat("a,b,c\n", 5), "TSV", Delimiter::tab},
        {"tab extension", "a,b\n", "tab", Delimiter::tab},
        {"tie of comma and semicolon goes to semicolon", repeat("a,b,c;d\n", 5), "txt", Delimiter::semicolon},
        {"tab beats commas", repeat("a\tb,c,d\n", 5), "", Delimiter::tab},
        {"no candidate", "plain words\nmore words\n", "", Delimiter::comma},
        {"empty sample", "", "csv", Delimiter::comma},
        {"quoted commas are not counted", repeat("\"a,b,c\";x;y\n", 4), "", Delimiter::semicolon},
        {"a quoted line break does not end a record", "\"a\nb\";c\n\"d\ne\";f\n", "", Delimiter::semicolon},
        {"CR LF and blank lines count for nothing", "a;b\r\n\r\n\r\nc;d\r\ne,f,g,h\r\n", "", Delimiter::semicolon},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DelimitedTextReader::detectDelimiter(c.sample, c.extension), c.expected) << c.name;
    EXPECT_EQ(DelimitedTextReader::consistentLines({0, 0, 0, 2, 2}), 0);
    EXPECT_EQ(DelimitedTextReader::consistentLines({0, 0, 2, 2}), 2);
    EXPECT_EQ(DelimitedTextReader::consistentLines({}), 0);
}

TEST(DelimitedTextReader, ParsesEachEdgeCase) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t maxRows;
        std::expected<DelimitedTable, DelimitedParseFailure> expected;
    };
    const auto table = [](Rows rows, std::optional<std::int64_t> total, bool truncated) {
        DelimitedTable t;
        t.shownRows = static_cast<std::int64_t>(rows.size());
        t.rows = std::move(rows);
        t.delimiter = Delimiter::comma;
        t.totalRows = total;
        t.truncated = truncated;
        return t;
    };
    const auto fail = [](DelimitedParseFailure f) { return std::unexpected(f); };
    std::string wide = "x";
    for (int i = 1; i < 1001; ++i) wide += ",x";
    std::string tenRows = repeat("a,b,c\n", 8) + repeat("a,b,c,d\n", 2);
    std::string tooRagged = repeat("a,b,c\n", 7) + repeat("a,b,c,d\n", 3);
    const std::vector<Case> cases = {
        {"trailing delimiter at the end adds an empty field", "a,b,c\n1,2,", 100,
         table({{"a", "b", "c"}, {"1", "2", ""}}, 2, false)},
        {"doubled quote and text after the closing quote", "\"say \"\"hi\"\"\",\"ab\"cd\n", 100,
         table({{"say \"hi\"", "abcd"}}, 1, false)},
        {"quoted line break and delimiter are content", "\"a\nb,c\",d\r\ne,f\r\n", 100,
         table({{"a\nb,c", "d"}, {"e", "f"}}, 2, false)},
        {"BOM is skipped", "\xEF\xBB\xBF" "a,b\n", 100, table({{"a", "b"}}, 1, false)},
        {"blank lines at the end are no records", "a,b\n\n\n\n", 100, table({{"a", "b"}}, 1, false)},
        {"a blank line in the middle is a row", "a,b\n\nc,d\n", 100, table({{"a", "b"}, {""}, {"c", "d"}}, 3, false)},
        {"row limit keeps counting", "a,b\nc,d\ne\nf,g\nh,i\n", 2, table({{"a", "b"}, {"c", "d"}}, 5, true)},
        {"a short last kept row is not excused under the limit", "a,b,c\nd\ne,f,g\n", 2,
         fail(DelimitedParseFailure::inconsistentColumns)},
        {"a short last row at the end of the text is excused", "a,b,c\nd,e,f\ng", 100,
         table({{"a", "b", "c"}, {"d", "e", "f"}, {"g"}}, 3, false)},
        {"open quote after the row limit", "a,b\nc,d\n\"e,f\ng,h\ni,j\n", 2,
         table({{"a", "b"}, {"c", "d"}}, std::nullopt, true)},
        {"open quote within the limit", "a,b\nc,d\n\"e,f\ng,h\ni,j\n", 10, fail(DelimitedParseFailure::unbalancedQuotes)},
        {"open quote at the very end", "a,b\n\"", 10, fail(DelimitedParseFailure::unbalancedQuotes)},
        {"20 percent ragged passes", tenRows, 100,
         table({{"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c"},
                {"a", "b", "c"}, {"a", "b", "c"}, {"a", "b", "c", "d"}, {"a", "b", "c", "d"}},
               10, false)},
        {"30 percent ragged fails", tooRagged, 100, fail(DelimitedParseFailure::inconsistentColumns)},
        {"1001 columns fail", wide + "\n" + repeat("a\n", 20), 100, fail(DelimitedParseFailure::inconsistentColumns)},
        {"negative row limit keeps nothing", "a,b\nc,d\n", -3, table({}, 2, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DelimitedTextReader::parse(c.text, Delimiter::comma, c.maxRows), c.expected);
    }
    auto parsed = DelimitedTextReader::parse("a,b\nc,d,\n", Delimiter::comma, 100);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->columnCount(), 3);
    EXPECT_EQ(delimiterFromRaw('\t'), Delimiter::tab);
    EXPECT_EQ(delimiterFromRaw('|'), std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
