#pragma once
// Every size, time and depth limit of syntax highlighting, in one place. The grammar engine keeps
// its own limits while it tokenises; these are the service's.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace zorvik::highlighting {

struct HighlightLimits {
    // A request whose byte count is above this is answered with `tooLarge` alone.
    static constexpr std::int64_t maxBytes = 4 * 1024 * 1024;
    // Cap of a request's first line, in UTF-16 units.
    static constexpr std::int64_t firstLineMaxUTF16 = 1024;
    // Time limit of one line, handed to the tokenizer's guard.
    static constexpr std::chrono::milliseconds lineTimeLimit{500};
    // A longer line (UTF-16 units) is not tokenised and gets no runs.
    static constexpr std::int64_t maxTokenizeLineUTF16 = 20'000;
    // Whole-job deadlines: most grammars, and the few slow ones that fileDeadline() names.
    static constexpr std::chrono::seconds defaultFileDeadline{5};
    static constexpr std::chrono::seconds measuredFileDeadline{15};
    // The first block is sent after this many lines at the latest.
    static constexpr std::int64_t firstBlockLines = 200;
    // UTF-16 units of lines and their terminators that trigger every block.
    static constexpr std::int64_t blockBytes = 65'536;
    // UTF-16 units that the preview colours in one slice when it applies received runs.
    static constexpr std::int64_t sliceBytes = 65'536;
    // A job that has not begun this long after it was set up ends its request with `tooSlow`.
    static constexpr std::chrono::milliseconds cancelGrace{500};
    // Stack size of every highlight thread.
    static constexpr std::int64_t jobThreadStackBytes = 16 * 1024 * 1024;

    // The regular-expression engine's process-wide limits.
    static constexpr unsigned long retryLimitInSearch = 10'000'000;
    static constexpr unsigned int matchStackLimit = 1'000'000;
    static constexpr unsigned long subexpCallLimitInSearch = 10'000;
    static constexpr unsigned int parseDepthLimit = 1000;
    // Also the highest capture number a grammar may refer to.
    static constexpr int captureNumLimit = 1000;

    // What a grammar file may be before it is used.
    static constexpr std::int64_t maxGrammarFileBytes = 2 * 1024 * 1024;
    static constexpr std::int64_t maxPatternBytes = 65'536;
    static constexpr std::int64_t maxPatternsPerGrammar = 5000;
    static constexpr std::int64_t maxJSONNestingDepth = 128;
    static constexpr std::int64_t maxPatternNesting = 64;
    static constexpr std::int64_t maxIncludeDepth = 64;
    static constexpr std::int64_t maxRuleStackDepth = 1000;
    // What is taken from the user grammar folder.
    static constexpr std::int64_t maxUserGrammarFiles = 256;
    static constexpr std::int64_t maxUserGrammarBytesTotal = 32 * 1024 * 1024;

    // The whole-job deadline for a grammar: measuredFileDeadline for the four grammars known to be
    // slow (exact scope names), defaultFileDeadline for every other.
    static std::chrono::seconds fileDeadline(std::string_view scopeName);
};

}  // namespace zorvik::highlighting
