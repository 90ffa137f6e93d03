#pragma once
// The loop that walks one line with a grammar and a rule state stack: it searches from the
// current position for the earliest match among the patterns the rule on top allows and the
// grammar's injections, emits the text before it with the current scopes, and then ends, opens
// or applies a rule. It stops when nothing matches, at a loop that does not advance, at the time
// limit or deadline, at a stop request, or at an error.

#include "LumoraCore/TextMate/Scopes/StateStack.h"
#include "LumoraCore/TextMate/Tokenizer/TokenizerError.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

namespace zorvik::lumoracore {

class Grammar;
class LineTokens;
class OnigString;

struct TokenizeStringResult {
    StateStackPtr stack;
    bool stoppedEarly = false;  // the time limit or the deadline ended the line
};

// Positions in UTF-16 units of the line (which ends with the appended newline). timeLimit in
// milliseconds of the monotonic clock, 0 for none; deadline in ZorvikPatchClock nanoseconds, 0 for
// none, moved on by the time the grammar spends compiling patterns during the walk; shouldStop may
// be null. A capture tokenized again that stops at the deadline stops the whole line there.
std::expected<TokenizeStringResult, TokenizeLineError> tokenizeString(
    Grammar& grammar, const std::shared_ptr<const OnigString>& lineText, bool isFirstLine, std::int64_t linePosition,
    StateStackPtr stack, LineTokens& lineTokens, bool checkWhileConditions, std::int64_t timeLimit,
    std::uint64_t deadline, const std::function<bool()>* shouldStop);

}  // namespace zorvik::lumoracore
