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

bool deadlinePassed(std::uint64_t deadline) { return deadline != 0 && ZorvikPatchClock::uptimeNanoseconds() > deadline; }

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

    const std::string& content() const { return lineText->content(); }
};

struct OpenCapture {
    AttributedScopeStackPtr scopes;
    std::int64_t endPosition;
};

LineResult<void> handleCaptures(LineContext& line, bool isFirstLine, const StateStackPtr& stack,
                            const CaptureRuleList& captures, const std::vector<OnigCaptureIndex>& captureIndices) {
    if (captures.empty() || captureIndices.empty()) return {};
    const std::size_t count = std::min(captures.size(), captureIndices.size());
    const std::int64_t limit = captureIndices[0].end;
    std::vector<OpenCapture> open;
    for (std::size_t i = 0; i < count; ++i) {
        const CaptureRule* capture = captures[i];
        if (!capture) continue;
        const OnigCaptureIndex& group = captureIndices[i];
        if (group.length() == 0) continue;
        if (group.start > limit) break;
        while (!open.empty() && open.back().endPosition <= group.start) {
            line.lineTokens.produceFromScopes(open.back().scopes, open.back().endPosition);
            open.pop_back();
        }
        if (open.empty())
            line.lineTokens.produce(*stack, group.start);
        else
            line.lineTokens.produceFromScopes(open.back().scopes, group.start);

        if (const RuleID retokenize = capture->retokenizeCapturedWithRuleID(); retokenize != 0) {
            const std::optional<std::string> name = capture->getName(line.content(), &captureIndices);
            AttributedScopeStackPtr nameScopes =
                LINE_TRY(pushScopes(stack->contentNameScopesList(), name, line.grammar));
            const std::optional<std::string> contentName = capture->getContentName(line.content(), captureIndices);
            AttributedScopeStackPtr contentScopes = LINE_TRY(pushScopes(nameScopes, contentName, line.grammar));
            StateStackPtr nested = stack->push(retokenize, static_cast<std::int32_t>(group.start), -1, false,
                                               std::nullopt, std::move(nameScopes), std::move(contentScopes));
            const std::shared_ptr<const OnigString> captured =
                line.grammar.createOnigString(javascriptSubstring(line.content(), 0, group.end).text);
            LINE_TRY(tokenizeString(line.grammar, captured, isFirstLine && group.start == 0, group.start,
                                    std::move(nested), line.lineTokens, false, 0, line.deadline, line.shouldStop));
            continue;
        }

        const std::optional<std::string> name = capture->getName(line.content(), &captureIndices);
        if (!name) continue;
        const AttributedScopeStackPtr& base = open.empty() ? stack->contentNameScopesList() : open.back().scopes;
        AttributedScopeStackPtr scopes = LINE_TRY(pushScopes(base, name, line.grammar));
        open.push_back({std::move(scopes), group.end});
    }
    while (!open.empty()) {
        line.lineTokens.produceFromScopes(open.back().scopes, open.back().endPosition);
        open.pop_back();
    }
    return {};
}

struct RuleMatch {
    std::vector<OnigCaptureIndex> captureIndices;
    RuleID ruleID = 0;
};

LineResult<std::optional<RuleMatch>> matchRuleOrInjections(LineContext& line, bool isFirstLine, std::int64_t linePosition,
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
};

LineResult<WhileCheck> checkWhileConditionsForLine(LineContext& line, bool isFirstLine, std::int64_t linePosition,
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
        if (deadlinePassed(line.deadline)) return state;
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
        LINE_TRY(handleCaptures(line, state.isFirstLine, frame->element, frame->rule->whileCaptures(),
                                found->captureIndices));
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

}  // namespace

std::expected<TokenizeStringResult, TokenizeLineError> tokenizeString(
    Grammar& grammar, const std::shared_ptr<const OnigString>& lineText, bool isFirstLine, std::int64_t linePosition,
    StateStackPtr stack, LineTokens& lineTokens, bool checkWhileConditions, std::int64_t timeLimit,
    std::uint64_t deadline, const std::function<bool()>* shouldStop) {
    LineContext line{grammar, lineText, lineTokens, deadline, shouldStop};
    const std::int64_t lineLength = lineText->utf16Length();
    std::int64_t anchorPosition = -1;
    if (checkWhileConditions) {
        WhileCheck checked = LINE_TRY(checkWhileConditionsForLine(line, isFirstLine, linePosition, stack));
        stack = std::move(checked.stack);
        linePosition = checked.linePosition;
        anchorPosition = checked.anchorPosition;
        isFirstLine = checked.isFirstLine;
    }
    const std::uint64_t startTime = timeLimit != 0 ? monotonicNanoseconds() : 0;

    while (true) {
        if (timeLimit != 0) {
            const auto elapsed = static_cast<std::int64_t>((monotonicNanoseconds() - startTime) / 1'000'000u);
            if (elapsed > timeLimit) return TokenizeStringResult{std::move(stack), true};
        }
        if (deadlinePassed(deadline)) return TokenizeStringResult{std::move(stack), true};
        if (stopRequested(shouldStop)) return lineFailure(TokenizeCancelled());

        std::optional<RuleMatch> match =
            LINE_TRY(matchRuleOrInjections(line, isFirstLine, linePosition, *stack, anchorPosition));
        if (!match) {
            lineTokens.produce(*stack, lineLength);
            return TokenizeStringResult{std::move(stack), false};
        }
        if (match->captureIndices.empty()) return lineFailure(TextMateTokenizerError::scannerReturnedNoCaptures());
        const std::vector<OnigCaptureIndex>& captureIndices = match->captureIndices;
        const std::int64_t matchStart = captureIndices[0].start;
        const std::int64_t matchEnd = captureIndices[0].end;
        const bool hasAdvanced = matchEnd > linePosition;

        if (match->ruleID == endRuleID) {
            Rule* current = grammar.rule(stack->ruleID());
            if (!current || current->kind() != RuleKind::beginEnd)
                return lineFailure(TextMateTokenizerError::unexpectedEndRule(stack->ruleID()));
            const auto* beginEnd = static_cast<const BeginEndRule*>(current);
            lineTokens.produce(*stack, matchStart);
            StateStackPtr popped = stack;
            if (stack->nameScopesList()) popped = stack->withContentNameScopesList(stack->nameScopesList());
            LINE_TRY(handleCaptures(line, isFirstLine, popped, beginEnd->endCaptures(), captureIndices));
            lineTokens.produce(*popped, matchEnd);
            if (!popped->parent()) return lineFailure(TextMateTokenizerError::unexpectedEndRule(popped->ruleID()));
            stack = popped->parent();
            anchorPosition = popped->anchorPos();
            if (!hasAdvanced && popped->enterPos() == linePosition) return closeLine(line, std::move(popped));
        } else {
            Rule* rule = LINE_TRY(ruleOf(grammar, match->ruleID));
            lineTokens.produce(*stack, matchStart);
            const StateStackPtr beforePush = stack;
            const std::optional<std::string> name = rule->getName(line.content(), &captureIndices);
            AttributedScopeStackPtr nameScopes = LINE_TRY(pushScopes(stack->contentNameScopesList(), name, grammar));
            stack = stack->push(match->ruleID, static_cast<std::int32_t>(linePosition),
                                static_cast<std::int32_t>(anchorPosition), matchEnd == lineLength, std::nullopt,
                                nameScopes, nameScopes);
            if (stack->depth() > ZorvikPatchLimits::maxRuleStackDepth)
                return lineFailure(ZorvikPatchError::ruleStackTooDeep(stack->depth()));

            switch (rule->kind()) {
                case RuleKind::beginEnd:
                case RuleKind::beginWhile: {
                    const bool isBeginEnd = rule->kind() == RuleKind::beginEnd;
                    const auto* beginEnd = isBeginEnd ? static_cast<const BeginEndRule*>(rule) : nullptr;
                    const auto* beginWhile = isBeginEnd ? nullptr : static_cast<const BeginWhileRule*>(rule);
                    LINE_TRY(handleCaptures(line, isFirstLine, stack,
                                            isBeginEnd ? beginEnd->beginCaptures() : beginWhile->beginCaptures(),
                                            captureIndices));
                    lineTokens.produce(*stack, matchEnd);
                    anchorPosition = matchEnd;
                    const std::optional<std::string> contentName = rule->getContentName(line.content(), captureIndices);
                    AttributedScopeStackPtr contentScopes = LINE_TRY(pushScopes(nameScopes, contentName, grammar));
                    stack = stack->withContentNameScopesList(std::move(contentScopes));
                    if (isBeginEnd && beginEnd->endHasBackReferences()) {
                        std::string end = TOKENIZER_TRY(
                            beginEnd->getEndWithResolvedBackReferences(line.content(), captureIndices));
                        stack = stack->withEndRule(std::move(end));
                    } else if (!isBeginEnd && beginWhile->whileHasBackReferences()) {
                        std::string end = TOKENIZER_TRY(
                            beginWhile->getWhileWithResolvedBackReferences(line.content(), captureIndices));
                        stack = stack->withEndRule(std::move(end));
                    }
                    if (!hasAdvanced && beforePush->hasSameRuleAs(*stack))
                        return closeLine(line, stack->parent());
                    break;
                }
                case RuleKind::match: {
                    const auto* matchRule = static_cast<const MatchRule*>(rule);
                    LINE_TRY(handleCaptures(line, isFirstLine, stack, matchRule->captures(), captureIndices));
                    lineTokens.produce(*stack, matchEnd);
                    stack = stack->parent();
                    if (!hasAdvanced) return closeLine(line, stack->safePop());
                    break;
                }
                case RuleKind::includeOnly:
                case RuleKind::capture:
                    // Pattern lists never name these kinds; applied like a match without captures.
                    lineTokens.produce(*stack, matchEnd);
                    stack = stack->parent();
                    if (!hasAdvanced) return closeLine(line, stack->safePop());
                    break;
            }
        }

        if (hasAdvanced) {
            linePosition = matchEnd;
            isFirstLine = false;
        }
    }
}

#undef TOKENIZER_TRY
#undef LINE_TRY

}  // namespace zorvik::lumoracore
