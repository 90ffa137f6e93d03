#include "LumoraCore/TextMate/Tokenizer/LineTokenizer.h"

#include "LumoraCore/TextMate/Rules/ECMAScriptText.h"
#include "LumoraCore/TextMate/Rules/RegExpSource.h"
#include "LumoraCore/TextMate/Rules/Rule.h"
#include "LumoraCore/TextMate/Scanner/OnigString.h"
#include "LumoraCore/TextMate/Tokenizer/Grammar.h"
#include "LumoraCore/TextMate/Tokenizer/LineTokens.h"

#include <chrono>
#include <limits>

namespace zorvik::lumoracore {

namespace {

template <class T>
using LineResult = std::expected<T, TokenizeLineError>;

std::unexpected<TokenizeLineError> lineFailure(TokenizeLineError error) { return std::unexpected(std::move(error)); }

// Lifts the rule and scanner layer's errors into line errors.
#define TOKENIZER_TRY(expression)                                                  \
    ({                                                                             \
        auto&& tokenizerTryResult_ = (expression);                                 \
        if (!tokenizerTryResult_) return lineFailure(toTokenizeLineError(tokenizerTryResult_.error())); \
        std::move(tokenizerTryResult_).value();                                    \
    })

// As ZORVIK_TRY, for results that already carry line errors.
#define LINE_TRY(expression)                                          \
    ({                                                                \
        auto&& lineTryResult_ = (expression);                         \
        if (!lineTryResult_) return lineFailure(std::move(lineTryResult_).error()); \
        std::move(lineTryResult_).value();                            \
    })

std::uint64_t monotonicNanoseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool stopRequested(const std::function<bool()>* shouldStop) { return shouldStop && (*shouldStop)(); }

// A state built by the grammar always carries scopes; a frame restored without any gets its
// first pushed name as root.
LineResult<AttributedScopeStackPtr> pushScopes(const AttributedScopeStackPtr& base, const std::optional<std::string>& path,
                                           Grammar& grammar) {
    if (!path) return base;
    if (base) {
        auto pushed = base->zorvikPushAttributed(*path, grammar);
        if (!pushed) return lineFailure(pushed.error());
        return *pushed;
    }
    const std::size_t space = path->find(' ');
    AttributedScopeStackPtr root = AttributedScopeStack::createRootAndLookUpScopeName(
        path->substr(0, space), grammar.getDefaultMetadata(), grammar);
    if (space == std::string::npos) return root;
    auto pushed = root->zorvikPushAttributed(std::string_view(*path).substr(space + 1), grammar);
    if (!pushed) return lineFailure(pushed.error());
    return *pushed;
}

LineResult<Rule*> ruleOf(Grammar& grammar, RuleID id) {
    Rule* rule = grammar.rule(id);
    if (!rule) return lineFailure(TextMateRuleError::missingRule(id));
    return rule;
}

struct LineContext {
    Grammar& grammar;
    const std::shared_ptr<const OnigString>& lineText;
    LineTokens& lineTokens;
    std::uint64_t deadline;
    const std::function<bool()>* shouldStop;
    // The grammar's compile time when the walk began: what it compiles since moves the deadline.
    std::uint64_t compiledAtStart;

    const std::string& content() const { return lineText->content(); }
    // The deadline moved by the time spent compiling patterns since the walk began (0: none).
    std::uint64_t compileFreeDeadline() const {
        return deadline == 0 ? 0 : deadline + (grammar.compileNanoseconds() - compiledAtStart);
    }
    bool deadlinePassed() const { return deadline != 0 && ZorvikPatchClock::uptimeNanoseconds() > compileFreeDeadline(); }
};

struct OpenCapture {
    AttributedScopeStackPtr scopes;
    std::int64_t endPosition;
};

// A capture that carries patterns is tokenized again over the line cut at its end. The
// recursion through tokenizeString is bounded by the rule stack's depth; the functions on it keep
// their frames small (the work around each step is done in helpers that return first), so that
// even a capture that retokenizes itself reaches the depth limit long before the thread's stack.
struct NestedLine {
    StateStackPtr stack;
    std::shared_ptr<const OnigString> text;
};

[[gnu::noinline]] LineResult<NestedLine> prepareRetokenizing(LineContext& line, const StateStackPtr& stack,
                                                             const CaptureRule& capture, const OnigCaptureIndex& group,
                                                             const std::vector<OnigCaptureIndex>& captureIndices) {
    const std::optional<std::string> name = capture.getName(line.content(), &captureIndices);
    AttributedScopeStackPtr nameScopes = LINE_TRY(pushScopes(stack->contentNameScopesList(), name, line.grammar));
    const std::optional<std::string> contentName = capture.getContentName(line.content(), captureIndices);
    AttributedScopeStackPtr contentScopes = LINE_TRY(pushScopes(nameScopes, contentName, line.grammar));
    NestedLine nested;
    nested.stack = stack->push(capture.retokenizeCapturedWithRuleID(), static_cast<std::int32_t>(group.start), -1,
                               false, std::nullopt, std::move(nameScopes), std::move(contentScopes));
    nested.text = line.grammar.createOnigString(javascriptSubstring(line.content(), 0, group.end).text);
    return nested;
}

[[gnu::noinline]] LineResult<void> openCaptureScope(LineContext& line, const StateStackPtr& stack,
                                                    const CaptureRule& capture, const OnigCaptureIndex& group,
                                                    const std::vector<OnigCaptureIndex>& captureIndices,
                                                    std::vector<OpenCapture>& open) {
    const std::optional<std::string> name = capture.getName(line.content(), &captureIndices);
    if (!name) return {};
    const AttributedScopeStackPtr& base = open.empty() ? stack->contentNameScopesList() : open.back().scopes;
    AttributedScopeStackPtr scopes = LINE_TRY(pushScopes(base, name, line.grammar));
    open.push_back({std::move(scopes), group.end});
    return {};
}

// Closes the open capture scopes that end at or before the position (all for none), innermost
// first, then produces the text up to the position with the scopes still open.
[[gnu::noinline]] void closeCaptureScopes(LineContext& line, const StateStackImpl& stack,
                                          std::vector<OpenCapture>& open, std::optional<std::int64_t> position) {
    while (!open.empty() && (!position || open.back().endPosition <= *position)) {
        line.lineTokens.produceFromScopes(open.back().scopes, open.back().endPosition);
        open.pop_back();
    }
    if (!position) return;
    if (open.empty())
        line.lineTokens.produce(stack, *position);
    else
        line.lineTokens.produceFromScopes(open.back().scopes, *position);
}

// True when a capture tokenized again stopped early at the deadline: the line ends there, with no
// token after the point it reached.
LineResult<bool> handleCaptures(LineContext& line, bool isFirstLine, const StateStackPtr& stack,
                                const CaptureRuleList& captures, const std::vector<OnigCaptureIndex>& captureIndices) {
    if (captures.empty() || captureIndices.empty()) return false;
    const std::size_t count = std::min(captures.size(), captureIndices.size());
    const std::int64_t limit = captureIndices[0].end;
    std::vector<OpenCapture> open;
    for (std::size_t i = 0; i < count; ++i) {
        const CaptureRule* capture = captures[i];
        if (!capture) continue;
        const OnigCaptureIndex& group = captureIndices[i];
        if (group.length() == 0) continue;
        if (group.start > limit) break;
        closeCaptureScopes(line, *stack, open, group.start);
        if (capture->retokenizeCapturedWithRuleID() != 0) {
            auto nested = prepareRetokenizing(line, stack, *capture, group, captureIndices);
            if (!nested) return lineFailure(std::move(nested).error());
            auto walked = tokenizeString(line.grammar, nested->text, isFirstLine && group.start == 0, group.start,
                                         std::move(nested->stack), line.lineTokens, false, 0,
                                         line.compileFreeDeadline(), line.shouldStop);
            if (!walked) return lineFailure(std::move(walked).error());
            if (walked->stoppedEarly) return true;
            continue;
        }
        auto opened = openCaptureScope(line, stack, *capture, group, captureIndices, open);
        if (!opened) return lineFailure(std::move(opened).error());
    }
    closeCaptureScopes(line, *stack, open, std::nullopt);
    return false;
}

struct RuleMatch {
    std::vector<OnigCaptureIndex> captureIndices;
    RuleID ruleID = 0;
};

[[gnu::noinline]] LineResult<std::optional<RuleMatch>> matchRuleOrInjections(LineContext& line, bool isFirstLine, std::int64_t linePosition,
                                                       const StateStackImpl& stack, std::int64_t anchorPosition) {
    Grammar& grammar = line.grammar;
    Rule* rule = LINE_TRY(ruleOf(grammar, stack.ruleID()));
    const bool allowG = linePosition == anchorPosition;
    std::optional<std::string_view> endRule;
    if (stack.endRule()) endRule = *stack.endRule();
    CompiledRulePtr compiled = TOKENIZER_TRY(rule->compileAG(grammar, endRule, isFirstLine, allowG));
    std::optional<FindNextMatchResult> ruleMatch =
        TOKENIZER_TRY(compiled->findNextMatchSync(line.lineText, linePosition, OnigFindOptions::none));

    const std::vector<Injection>& injections = grammar.getInjections();
    auto answer = [](std::optional<FindNextMatchResult>& found) -> std::optional<RuleMatch> {
        if (!found) return std::nullopt;
        return RuleMatch{std::move(found->captureIndices), static_cast<RuleID>(found->ruleID)};
    };
    if (injections.empty()) return answer(ruleMatch);

    const ScopeList scopes =
        stack.contentNameScopesList() ? stack.contentNameScopesList()->getScopeNames() : ScopeList();
    std::int64_t bestStart = std::numeric_limits<std::int64_t>::max();
    std::optional<FindNextMatchResult> best;
    int bestPriority = 0;
    for (const Injection& injection : injections) {
        if (!injection.matcher(scopes)) continue;
        Rule* injected = LINE_TRY(ruleOf(grammar, injection.ruleID));
        CompiledRulePtr scanner = TOKENIZER_TRY(injected->compileAG(grammar, std::nullopt, isFirstLine, allowG));
        std::optional<FindNextMatchResult> found =
            TOKENIZER_TRY(scanner->findNextMatchSync(line.lineText, linePosition, OnigFindOptions::none));
        if (!found || found->captureIndices.empty()) continue;
        if (found->captureIndices[0].start < bestStart) {
            bestStart = found->captureIndices[0].start;
            best = std::move(found);
            bestPriority = injection.priority;
            if (bestStart == linePosition) break;
        }
    }
    if (!best) return answer(ruleMatch);
    if (!ruleMatch) return answer(best);
    if (ruleMatch->captureIndices.empty()) return lineFailure(TextMateTokenizerError::scannerReturnedNoCaptures());
    const std::int64_t ruleStart = ruleMatch->captureIndices[0].start;
    if (bestStart < ruleStart || (bestStart == ruleStart && bestPriority == -1)) return answer(best);
    return answer(ruleMatch);
}

struct WhileCheck {
    StateStackPtr stack;
    std::int64_t linePosition;
    std::int64_t anchorPosition;
    bool isFirstLine;
    bool stoppedEarly = false;  // a while capture tokenized again stopped at the deadline
};

[[gnu::noinline]] LineResult<WhileCheck> checkWhileConditionsForLine(LineContext& line, bool isFirstLine, std::int64_t linePosition,
                                        StateStackPtr stack) {
    WhileCheck state{stack, linePosition, stack->beginRuleCapturedEOL() ? 0 : -1, isFirstLine};
    struct WhileFrame {
        StateStackPtr element;
        BeginWhileRule* rule;
    };
    std::vector<WhileFrame> frames;
    for (StateStackPtr node = stack; node; node = node->parent()) {
        Rule* rule = line.grammar.rule(node->ruleID());
        if (rule && rule->kind() == RuleKind::beginWhile) frames.push_back({node, static_cast<BeginWhileRule*>(rule)});
    }
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        std::optional<std::string_view> endRule;
        if (frame->element->endRule()) endRule = *frame->element->endRule();
        CompiledRulePtr compiled = TOKENIZER_TRY(frame->rule->compileWhileAG(
            line.grammar, endRule, state.isFirstLine, state.anchorPosition == state.linePosition));
        if (line.deadlinePassed()) return state;
        if (stopRequested(line.shouldStop)) return lineFailure(TokenizeCancelled());
        std::optional<FindNextMatchResult> found =
            TOKENIZER_TRY(compiled->findNextMatchSync(line.lineText, state.linePosition, OnigFindOptions::none));
        if (!found || found->ruleID != whileRuleID) {
            state.stack = frame->element->parent();
            break;
        }
        if (found->captureIndices.empty()) continue;
        const std::int64_t start = found->captureIndices[0].start;
        const std::int64_t end = found->captureIndices[0].end;
        line.lineTokens.produce(*frame->element, start);
        state.stoppedEarly = LINE_TRY(handleCaptures(line, state.isFirstLine, frame->element,
                                                     frame->rule->whileCaptures(), found->captureIndices));
        if (state.stoppedEarly) return state;
        line.lineTokens.produce(*frame->element, end);
        state.anchorPosition = end;
        if (end > state.linePosition) {
            state.linePosition = end;
            state.isFirstLine = false;
        }
    }
    return state;
}

// Ends the line at a loop that does not advance: one token to the end with the stack's scopes.
TokenizeStringResult closeLine(LineContext& line, StateStackPtr stack) {
    line.lineTokens.produce(*stack, line.lineText->utf16Length());
    return {std::move(stack), false};
}

struct LoopState {
    StateStackPtr stack;
    std::int64_t linePosition;
    std::int64_t anchorPosition;
    bool isFirstLine;
};

// What applying a match says: go on with the loop (none), or end the line with this result.
using Applied = LineResult<std::optional<TokenizeStringResult>>;

[[gnu::noinline]] Applied applyEndMatch(LineContext& line, LoopState& state, const RuleMatch& match) {
    Rule* current = line.grammar.rule(state.stack->ruleID());
    if (!current || current->kind() != RuleKind::beginEnd)
        return lineFailure(TextMateTokenizerError::unexpectedEndRule(state.stack->ruleID()));
    const std::int64_t start = match.captureIndices[0].start;
    const std::int64_t end = match.captureIndices[0].end;
    line.lineTokens.produce(*state.stack, start);
    StateStackPtr popped = state.stack;
    if (popped->nameScopesList()) popped = popped->withContentNameScopesList(popped->nameScopesList());
    auto handled = handleCaptures(line, state.isFirstLine, popped, static_cast<const BeginEndRule*>(current)->endCaptures(),
                                  match.captureIndices);
    if (!handled) return lineFailure(std::move(handled).error());
    if (*handled) return std::optional<TokenizeStringResult>(TokenizeStringResult{state.stack, true});
    line.lineTokens.produce(*popped, end);
    if (!popped->parent()) return lineFailure(TextMateTokenizerError::unexpectedEndRule(popped->ruleID()));
    state.stack = popped->parent();
    state.anchorPosition = popped->anchorPos();
    if (end <= state.linePosition && popped->enterPos() == state.linePosition)
        return std::optional<TokenizeStringResult>(closeLine(line, std::move(popped)));
    return std::optional<TokenizeStringResult>();
}

// The element a matched rule pushes, with its name (captures replaced) as scopes.
[[gnu::noinline]] LineResult<StateStackPtr> pushMatchedRule(LineContext& line, const LoopState& state, const Rule& rule,
                                                            const RuleMatch& match) {
    const std::int64_t end = match.captureIndices[0].end;
    const std::optional<std::string> name = rule.getName(line.content(), &match.captureIndices);
    AttributedScopeStackPtr nameScopes = LINE_TRY(pushScopes(state.stack->contentNameScopesList(), name, line.grammar));
    StateStackPtr pushed = state.stack->push(match.ruleID, static_cast<std::int32_t>(state.linePosition),
                                             static_cast<std::int32_t>(state.anchorPosition),
                                             end == line.lineText->utf16Length(), std::nullopt, nameScopes, nameScopes);
    if (pushed->depth() > ZorvikPatchLimits::maxRuleStackDepth)
        return lineFailure(ZorvikPatchError::ruleStackTooDeep(pushed->depth()));
    return pushed;
}

// A begin rule's element after its begin captures: its content name, and its end or while
// pattern completed from the begin match.
[[gnu::noinline]] LineResult<StateStackPtr> finishBegin(LineContext& line, StateStackPtr stack, const Rule& rule,
                                                        const std::vector<OnigCaptureIndex>& captureIndices) {
    const std::optional<std::string> contentName = rule.getContentName(line.content(), captureIndices);
    AttributedScopeStackPtr contentScopes = LINE_TRY(pushScopes(stack->nameScopesList(), contentName, line.grammar));
    stack = stack->withContentNameScopesList(std::move(contentScopes));
    if (rule.kind() == RuleKind::beginEnd) {
        const auto& beginEnd = static_cast<const BeginEndRule&>(rule);
        if (beginEnd.endHasBackReferences()) {
            std::string end = TOKENIZER_TRY(beginEnd.getEndWithResolvedBackReferences(line.content(), captureIndices));
            stack = stack->withEndRule(std::move(end));
        }
    } else {
        const auto& beginWhile = static_cast<const BeginWhileRule&>(rule);
        if (beginWhile.whileHasBackReferences()) {
            std::string end =
                TOKENIZER_TRY(beginWhile.getWhileWithResolvedBackReferences(line.content(), captureIndices));
            stack = stack->withEndRule(std::move(end));
        }
    }
    return stack;
}

[[gnu::noinline]] const CaptureRuleList& capturesOf(const Rule& rule) {
    static const CaptureRuleList none;
    switch (rule.kind()) {
        case RuleKind::beginEnd:
            return static_cast<const BeginEndRule&>(rule).beginCaptures();
        case RuleKind::beginWhile:
            return static_cast<const BeginWhileRule&>(rule).beginCaptures();
        case RuleKind::match:
            return static_cast<const MatchRule&>(rule).captures();
        case RuleKind::includeOnly:
        case RuleKind::capture:
            break;
    }
    return none;
}

[[gnu::noinline]] Applied applyRuleMatch(LineContext& line, LoopState& state, const RuleMatch& match) {
    Rule* rule = line.grammar.rule(match.ruleID);
    if (!rule) return lineFailure(TextMateRuleError::missingRule(match.ruleID));
    const std::int64_t end = match.captureIndices[0].end;
    const bool hasAdvanced = end > state.linePosition;
    line.lineTokens.produce(*state.stack, match.captureIndices[0].start);
    auto pushed = pushMatchedRule(line, state, *rule, match);
    if (!pushed) return lineFailure(std::move(pushed).error());
    auto handled = handleCaptures(line, state.isFirstLine, *pushed, capturesOf(*rule), match.captureIndices);
    if (!handled) return lineFailure(std::move(handled).error());
    if (*handled) return std::optional<TokenizeStringResult>(TokenizeStringResult{state.stack, true});
    line.lineTokens.produce(**pushed, end);

    if (rule->kind() == RuleKind::beginEnd || rule->kind() == RuleKind::beginWhile) {
        state.anchorPosition = end;
        auto finished = finishBegin(line, std::move(*pushed), *rule, match.captureIndices);
        if (!finished) return lineFailure(std::move(finished).error());
        // The same rule pushed again at the same position without advancing: a loop.
        if (!hasAdvanced && state.stack->hasSameRuleAs(**finished))
            return std::optional<TokenizeStringResult>(closeLine(line, (*finished)->parent()));
        state.stack = std::move(*finished);
        return std::optional<TokenizeStringResult>();
    }
    // A match rule (pattern lists hold no other kinds) is pushed and popped within the pass.
    state.stack = (*pushed)->parent();
    if (!hasAdvanced) return std::optional<TokenizeStringResult>(closeLine(line, state.stack->safePop()));
    return std::optional<TokenizeStringResult>();
}

[[gnu::noinline]] bool timeLimitPassed(std::int64_t timeLimit, std::uint64_t startTime) {
    const auto elapsed = static_cast<std::int64_t>((monotonicNanoseconds() - startTime) / 1'000'000u);
    return elapsed > timeLimit;
}

}  // namespace

std::expected<TokenizeStringResult, TokenizeLineError> tokenizeString(
    Grammar& grammar, const std::shared_ptr<const OnigString>& lineText, bool isFirstLine, std::int64_t linePosition,
    StateStackPtr stack, LineTokens& lineTokens, bool checkWhileConditions, std::int64_t timeLimit,
    std::uint64_t deadline, const std::function<bool()>* shouldStop) {
    LineContext line{grammar, lineText, lineTokens, deadline, shouldStop, grammar.compileNanoseconds()};
    LoopState state{std::move(stack), linePosition, -1, isFirstLine};
    if (checkWhileConditions) {
        auto checked = checkWhileConditionsForLine(line, state.isFirstLine, state.linePosition, std::move(state.stack));
        if (!checked) return lineFailure(std::move(checked).error());
        if (checked->stoppedEarly) return TokenizeStringResult{std::move(checked->stack), true};
        state = {std::move(checked->stack), checked->linePosition, checked->anchorPosition, checked->isFirstLine};
    }
    const std::uint64_t startTime = timeLimit != 0 ? monotonicNanoseconds() : 0;

    while (true) {
        if (timeLimit != 0 && timeLimitPassed(timeLimit, startTime))
            return TokenizeStringResult{std::move(state.stack), true};
        if (line.deadlinePassed()) return TokenizeStringResult{std::move(state.stack), true};
        if (stopRequested(shouldStop)) return lineFailure(TokenizeCancelled());

        auto match = matchRuleOrInjections(line, state.isFirstLine, state.linePosition, *state.stack,
                                           state.anchorPosition);
        if (!match) return lineFailure(std::move(match).error());
        if (!*match) {
            lineTokens.produce(*state.stack, lineText->utf16Length());
            return TokenizeStringResult{std::move(state.stack), false};
        }
        if ((*match)->captureIndices.empty()) return lineFailure(TextMateTokenizerError::scannerReturnedNoCaptures());
        const std::int64_t matchEnd = (*match)->captureIndices[0].end;
        auto applied = (*match)->ruleID == endRuleID ? applyEndMatch(line, state, **match)
                                                     : applyRuleMatch(line, state, **match);
        if (!applied) return lineFailure(std::move(applied).error());
        if (*applied) return std::move(**applied);
        if (matchEnd > state.linePosition) {
            state.linePosition = matchEnd;
            state.isFirstLine = false;
        }
    }
}

#undef TOKENIZER_TRY
#undef LINE_TRY

}  // namespace zorvik::lumoracore
