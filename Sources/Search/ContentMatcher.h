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

    // For a regular expression: false when the text lacks a run of plain characters that every
    // match of the expression contains (its leading literal), so that the expression cannot
    // match; true when it may. Always true for an expression without such a run.
    bool mayMatch(std::string_view text) const;

    // The run of plain ASCII characters with which every match of `pattern` begins (letters,
    // digits and a few marks, after an optional "^"); empty when there is none that is certain,
    // as in any pattern with an alternative.
    static std::string leadingLiteral(std::string_view pattern);

private:
    explicit ContentMatcher(std::variant<Literal, RegularExpression, NeverMatches> kind, std::string needle = {})
        : kind_(std::move(kind)), needle_(std::move(needle)) {}

    std::variant<Literal, RegularExpression, NeverMatches> kind_;
    // A literal: the literal, prepared as the text will be (NFC, folded when case-insensitive). A
    // regular expression: its leading literal (lower case when the expression ignores case).
    std::string needle_;
};

}  // namespace zorvik::search
