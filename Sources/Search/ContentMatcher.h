#pragma once
// The content test of one search run, built once from the query's ContentQuery: a literal text,
// a compiled regular expression, or nothing that can match (a pattern that did not compile).
//
// The literal test compares canonically equivalent spellings as equal (both sides in NFC) and,
// without case sensitivity, folds case fully ("STRASSE" finds "straße"); it does not fold
// diacritics or widths.

#include "FileKitCore/Text/Regex.h"
#include "Search/SearchQuery.h"

#include <string>
#include <string_view>
#include <variant>

namespace zorvik::search {

class ContentMatcher {
public:
    struct Literal {
        std::string text;
        bool caseSensitive = false;
    };
    struct RegularExpression {
        filekitcore::Regex regex;
    };
    struct NeverMatches {};

    static ContentMatcher build(const ContentQuery& query);

    bool isRegex() const { return std::holds_alternative<RegularExpression>(kind_); }
    const std::variant<Literal, RegularExpression, NeverMatches>& kind() const { return kind_; }

    // The matcher's own test of a decoded text. A regular expression's test ends early (false)
    // once `stop` answers true.
    bool test(std::string_view text, const filekitcore::Regex::StopProbe& stop = {}) const;

private:
    explicit ContentMatcher(std::variant<Literal, RegularExpression, NeverMatches> kind, std::string needle = {})
        : kind_(std::move(kind)), needle_(std::move(needle)) {}

    std::variant<Literal, RegularExpression, NeverMatches> kind_;
    std::string needle_;  // the literal, prepared as the text will be (NFC, folded when case-insensitive)
};

}  // namespace zorvik::search
