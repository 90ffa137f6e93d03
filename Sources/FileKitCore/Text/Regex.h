#pragma once
// The program's one regular-expression engine: ICU's, compiled from UTF-8 and run over UTF-8
// text in place (no UTF-16 copy of the text). Offsets are byte offsets into the UTF-8 text.
//
// Matching works on code points, not on grapheme clusters: "." takes one code point, so a letter
// with a combining accent counts as two, and a case-insensitive match folds code point by code
// point.
//
// A compiled Regex is an immutable value that many threads may use at once; every match works on
// a copy of its own.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {

struct RegexError {
    enum class Kind : std::uint8_t {
        invalidPattern,  // the pattern did not compile
        stopped,         // the stop probe asked the match to end
        matchFailed,     // the engine gave up (its backtracking stack ran out, or another failure)
    };
    Kind kind = Kind::invalidPattern;
    std::string icuName;       // ICU's name of the failure, e.g. "U_REGEX_MISMATCHED_PAREN"
    std::int32_t offset = -1;  // for invalidPattern: where in the pattern ICU found the fault, -1 when unknown

    bool operator==(const RegexError&) const = default;
};

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last byte
    bool operator==(const ByteRange&) const = default;
};

struct RegexMatch {
    ByteRange range;
    // One entry per capture group, in pattern order; none for a group that took no part in the
    // match (an empty range is a group that took part and matched nothing).
    std::vector<std::optional<ByteRange>> groups;
    bool operator==(const RegexMatch&) const = default;
};

class Regex {
public:
    struct Options {
        bool caseInsensitive = false;
    };
    // Asked every few thousand steps of a match; true ends the match with `stopped`.
    using StopProbe = std::function<bool()>;

    static std::expected<Regex, RegexError> compile(std::string_view pattern, Options options);
    static std::expected<Regex, RegexError> compile(std::string_view pattern) { return compile(pattern, Options{}); }

    // Whether the expression matches anywhere in `text`; the first match suffices.
    std::expected<bool, RegexError> findsMatch(std::string_view text, const StopProbe& stop = {}) const;
    // Every non-overlapping match, from the start of the text on.
    std::expected<std::vector<RegexMatch>, RegexError> matches(std::string_view text,
                                                               const StopProbe& stop = {}) const;

    const std::string& pattern() const { return pattern_; }
    bool caseInsensitive() const { return options_.caseInsensitive; }
    std::size_t groupCount() const { return groupCount_; }

private:
    struct Compiled;
    Regex(std::shared_ptr<const Compiled> compiled, std::string pattern, Options options, std::size_t groups)
        : compiled_(std::move(compiled)), pattern_(std::move(pattern)), options_(options), groupCount_(groups) {}

    std::shared_ptr<const Compiled> compiled_;
    std::string pattern_;
    Options options_;
    std::size_t groupCount_ = 0;
};

}  // namespace zorvik::filekitcore
