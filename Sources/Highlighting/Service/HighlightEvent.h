#pragma once
// What the highlighter sends back for a request: blocks of role runs, then at most one ending,
// `finished` or `skipped` with the reason highlighting was given up. Views compare skips to
// decide whether what they show has changed.

#include "Highlighting/SyntaxRole.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zorvik::highlighting {

// A stretch of the request's text in one role, in UTF-16 units from the text's first unit.
// Its length is above 0 and its role is never `plain`.
struct RoleRun {
    std::int64_t location = 0;
    std::int64_t length = 0;
    SyntaxRole role = SyntaxRole::plain;
    bool operator==(const RoleRun&) const = default;
};

// Why highlighting was given up.
struct HighlightSkip {
    // No grammar is known for the file, or its grammar needs user grammars while they are off.
    struct NoGrammar {
        bool operator==(const NoGrammar&) const = default;
    };
    // The request's byte count is above HighlightLimits::maxBytes.
    struct TooLarge {
        bool operator==(const TooLarge&) const = default;
    };
    // The grammar failed to load, compile or run; `userFile` is the user grammar file held
    // responsible, none when no user grammar is involved.
    struct GrammarError {
        std::optional<std::string> userFile;
        bool operator==(const GrammarError&) const = default;
    };
    // The job passed its file deadline, or did not begin in time.
    struct TooSlow {
        bool operator==(const TooSlow&) const = default;
    };
    // The tokenizer's rule or scope stack grew beyond its limit.
    struct TooDeep {
        bool operator==(const TooDeep&) const = default;
    };
    std::variant<NoGrammar, TooLarge, GrammarError, TooSlow, TooDeep> reason;

    static HighlightSkip noGrammar() { return {NoGrammar{}}; }
    static HighlightSkip tooLarge() { return {TooLarge{}}; }
    static HighlightSkip grammarError(std::optional<std::string> userFile = std::nullopt) {
        return {GrammarError{std::move(userFile)}};
    }
    static HighlightSkip tooSlow() { return {TooSlow{}}; }
    static HighlightSkip tooDeep() { return {TooDeep{}}; }
    bool operator==(const HighlightSkip&) const = default;
};

struct HighlightEvent {
    // The runs of consecutive lines, in increasing location order; never empty.
    struct Block {
        std::vector<RoleRun> runs;
        bool operator==(const Block&) const = default;
    };
    // The whole text was processed; all its runs were sent before.
    struct Finished {
        bool operator==(const Finished&) const = default;
    };
    // Highlighting was given up; the runs sent before stay valid.
    struct Skipped {
        HighlightSkip skip;
        bool operator==(const Skipped&) const = default;
    };
    std::variant<Block, Finished, Skipped> value;

    static HighlightEvent block(std::vector<RoleRun> runs) { return {Block{std::move(runs)}}; }
    static HighlightEvent finished() { return {Finished{}}; }
    static HighlightEvent skipped(HighlightSkip skip) { return {Skipped{std::move(skip)}}; }
    bool operator==(const HighlightEvent&) const = default;
};

}  // namespace zorvik::highlighting
