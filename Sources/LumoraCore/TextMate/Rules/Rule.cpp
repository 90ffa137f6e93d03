#include "LumoraCore/TextMate/Rules/Rule.h"

#include "LumoraCore/Text/UTF8Scalars.h"
#include "LumoraCore/TextMate/Rules/ECMAScriptText.h"
#include "LumoraCore/TextMate/Rules/TextMateRuleError.h"
#include "LumoraCore/TextMate/Scopes/ZorvikPatch.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/Try.h"

#include <fmt/format.h>

#include <limits>
#include <unordered_set>

namespace zorvik::lumoracore {

namespace {

using filekitcore::AnyError;

// U+FFFF in UTF-8: a pattern that matches nothing a line holds.
constexpr std::string_view neverMatches = "\xEF\xBF\xBF";

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// Decimal digits from i on: the value (none on overflow of a signed 64-bit integer) and the end.
struct Digits {
    std::optional<std::int64_t> value;
    std::size_t end;
};

Digits readDigits(std::string_view text, std::size_t i) {
    std::int64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && isASCIIDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) overflow = true;
        if (!overflow) value = value * 10 + digit;
    }
    return {overflow ? std::nullopt : std::optional<std::int64_t>(value), i};
}

// "${<digits>:/downcase}" or "${<digits>:/upcase}" starting at the dollar sign at i.
struct CaseCommand {
    std::int64_t group;
    bool upcase;
    std::size_t end;  // just after the closing brace
};

std::optional<CaseCommand> caseCommandAt(std::string_view text, std::size_t i) {
    if (i + 1 >= text.size() || text[i + 1] != '{') return std::nullopt;
    const std::size_t first = i + 2;
    if (first >= text.size() || !isASCIIDigit(text[first])) return std::nullopt;
    const Digits digits = readDigits(text, first);
    if (!digits.value) return std::nullopt;
    std::string_view rest = text.substr(digits.end);
    if (!rest.starts_with(":/")) return std::nullopt;
    rest.remove_prefix(2);
    bool upcase = false;
    if (rest.starts_with("downcase")) {
        rest.remove_prefix(8);
    } else if (rest.starts_with("upcase")) {
        rest.remove_prefix(6);
        upcase = true;
    } else {
        return std::nullopt;
    }
    if (!rest.starts_with("}")) return std::nullopt;
    return CaseCommand{*digits.value, upcase, text.size() - rest.size() + 1};
}

// The captured text without its leading full stops (each with the marks it carries).
std::string withoutLeadingFullStops(std::string text) {
    if (!text.starts_with('.')) return text;
    const std::vector<std::string> clusters = filekitcore::unicode::graphemeClusters(text);
    std::size_t dropped = 0;
    std::size_t bytes = 0;
    while (dropped < clusters.size() && clusters[dropped].starts_with('.')) bytes += clusters[dropped++].size();
    return text.substr(bytes);
}

std::string fileBaseName(std::string_view path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

const char* ruleKindName(RuleKind kind) {
    switch (kind) {
    case RuleKind::capture: return "CaptureRule";
    case RuleKind::match: return "MatchRule";
    case RuleKind::includeOnly: return "IncludeOnlyRule";
    case RuleKind::beginEnd: return "BeginEndRule";
    case RuleKind::beginWhile: return "BeginWhileRule";
    }
    return "Rule";
}

std::unexpected<AnyError> failure(TextMateRuleError error) { return std::unexpected(AnyError(error)); }
std::unexpected<AnyError> failure(ZorvikPatchError error) { return std::unexpected(AnyError(error)); }

// The rules a begin/end or begin/while rule lists, gathered into its list: nested include-only
// rules gather through their own guarded walk, every other rule contributes once per list.
std::expected<void, AnyError> collectPatternList(const std::vector<RuleID>& patterns,
                                                 const TextMateRuleRegistry& registry, RegExpSourceList& into) {
    for (const RuleID id : patterns) {
        const Rule* rule = registry.rule(id);
        if (!rule) return failure(TextMateRuleError::missingRule(id));
        if (rule->kind() == RuleKind::includeOnly) {
            ZORVIK_TRY(rule->collectPatterns(registry, into));
            continue;
        }
        if (!into.zorvikCollected.insert(id).second) continue;
        ZORVIK_TRY(rule->collectPatterns(registry, into));
    }
    return {};
}

// The guarded walk over nested include-only rules, with an explicit stack of frames: the rule
// the walk starts from is at depth 0, and a rule may not be met again while it is on the path.
std::expected<void, AnyError> gatherIncludeOnly(const IncludeOnlyRule& start, const TextMateRuleRegistry& registry,
                                                RegExpSourceList& into) {
    struct Frame {
        const IncludeOnlyRule* rule;
        std::size_t next;
    };
    std::vector<Frame> frames;
    std::unordered_set<RuleID> path;
    const auto enter = [&](const IncludeOnlyRule& rule, int depth) -> std::expected<void, AnyError> {
        if (depth > ZorvikPatchLimits::maxIncludeDepth) return failure(ZorvikPatchError::includeTooDeep(depth));
        if (!path.insert(rule.id()).second) return failure(ZorvikPatchError::includeCycle());
        if (!into.zorvikCollected.insert(rule.id()).second) {
            path.erase(rule.id());  // gathered before: it adds nothing a second time
            return {};
        }
        frames.push_back({&rule, 0});
        return {};
    };
    ZORVIK_TRY(enter(start, 0));
    while (!frames.empty()) {
        Frame& frame = frames.back();
        const std::vector<RuleID>& patterns = frame.rule->patterns();
        if (frame.next == patterns.size()) {
            path.erase(frame.rule->id());
            frames.pop_back();
            continue;
        }
        const RuleID id = patterns[frame.next++];
        const Rule* rule = registry.rule(id);
        if (!rule) return failure(TextMateRuleError::missingRule(id));
        if (rule->kind() == RuleKind::includeOnly) {
            const int depth = static_cast<int>(frames.size());
            ZORVIK_TRY(enter(static_cast<const IncludeOnlyRule&>(*rule), depth));
            continue;
        }
        if (!into.zorvikCollected.insert(id).second) continue;
        ZORVIK_TRY(rule->collectPatterns(registry, into));
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Capture references in names

namespace RegexSource {

bool hasCaptures(std::optional<std::string_view> text) {
    if (!text) return false;
    for (std::size_t i = text->find('$'); i != std::string_view::npos; i = text->find('$', i + 1)) {
        if (i + 1 < text->size() && isASCIIDigit((*text)[i + 1])) return true;
        if (caseCommandAt(*text, i)) return true;
    }
    return false;
}

std::string replaceCaptures(std::string_view text, std::string_view captureSource,
                            const std::vector<OnigCaptureIndex>& captureIndices) {
    constexpr std::int64_t limit = ZorvikPatchLimits::maxExpandedScopeNameUTF16;
    ZorvikReplacementCounter* const counter = ZorvikPatchProbe::counter();
    std::string out;
    std::int64_t units = 0;
    std::int64_t replacements = 0;
    bool full = false;  // a character did not fit: nothing more is written

    // Per group: the captured text without leading full stops, then its lower- and upper-case form.
    struct GroupTexts {
        std::optional<std::string> plain, lower, upper;
    };
    std::vector<GroupTexts> groups;
    const auto plainText = [&](std::size_t group) -> const std::string& {
        if (groups.empty()) groups.resize(captureIndices.size());
        GroupTexts& texts = groups[group];
        if (!texts.plain) {
            const OnigCaptureIndex& capture = captureIndices[group];
            Substring cut = javascriptSubstring(captureSource, capture.start, capture.end);
            if (counter) counter->add({.captureStrings = 1, .captureUnits = cut.utf16Length, .references = 0});
            texts.plain = withoutLeadingFullStops(std::move(cut.text));
        }
        return *texts.plain;
    };
    const auto caseText = [&](std::size_t group, bool upcase) -> const std::string& {
        const std::string& plain = plainText(group);
        std::optional<std::string>& mapped = upcase ? groups[group].upper : groups[group].lower;
        if (!mapped)
            mapped = upcase ? filekitcore::unicode::uppercased(plain) : filekitcore::unicode::lowercased(plain);
        return *mapped;
    };
    // Appends whole characters while they fit; a pair that would cross the limit is left out, as
    // is the high surrogate a cut between its halves would leave last.
    const auto append = [&](std::string_view piece) {
        std::size_t i = 0;
        while (i < piece.size() && !full) {
            const text::Scalar s = text::scalarAt(piece, i);
            const std::int64_t width = s.value > 0xFFFF ? 2 : 1;
            if (units + width > limit) {
                full = true;
                break;
            }
            if (s.value == text::replacementCharacter && s.bytes == 1)
                text::appendUTF8(out, text::replacementCharacter);
            else
                out.append(piece.substr(i, s.bytes));
            units += width;
            i += s.bytes;
        }
    };
    const auto replaced = [&](std::string_view piece) {
        append(piece);
        ++replacements;
        if (counter) counter->add({.captureStrings = 0, .captureUnits = 0, .references = 1});
    };

    std::size_t i = 0;
    while (i < text.size() && !full && units < limit && replacements < limit) {
        if (text[i] == '$') {
            if (i + 1 < text.size() && isASCIIDigit(text[i + 1])) {
                const Digits digits = readDigits(text, i + 1);
                if (digits.value && *digits.value < static_cast<std::int64_t>(captureIndices.size())) {
                    replaced(plainText(static_cast<std::size_t>(*digits.value)));
                    i = digits.end;
                    continue;
                }
            } else if (const std::optional<CaseCommand> command = caseCommandAt(text, i)) {
                if (command->group < static_cast<std::int64_t>(captureIndices.size())) {
                    replaced(caseText(static_cast<std::size_t>(command->group), command->upcase));
                    i = command->end;
                    continue;
                }
            }
        }
        const std::size_t bytes = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : text::scalarAt(text, i).bytes;
        append(text.substr(i, bytes));
        i += bytes;
    }
    return out;
}

}  // namespace RegexSource

// ---------------------------------------------------------------------------------------------
// Rule

Rule::Rule(RuleKind kind, std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
           std::optional<std::string> contentName)
    : kind_(kind),
      location_(std::move(location)),
      id_(id),
      name_(nonEmpty(std::move(name))),
      contentName_(nonEmpty(std::move(contentName))) {
    nameIsCapturing_ = RegexSource::hasCaptures(name_);
    contentNameIsCapturing_ = RegexSource::hasCaptures(contentName_);
}

Rule::~Rule() = default;

void Rule::dispose() {
    if (cachedCompiledPatterns_) cachedCompiledPatterns_->dispose();
    cachedCompiledPatterns_.reset();
}

std::expected<CompiledRulePtr, AnyError> Rule::compile(TextMateRuleCompilerContext& context,
                                                       std::optional<std::string_view> endRegexSource) {
    RegExpSourceList* list = ZORVIK_TRY(patternList(context, endRegexSource));
    return list->compile(context);
}

std::expected<CompiledRulePtr, AnyError> Rule::compileAG(TextMateRuleCompilerContext& context,
                                                         std::optional<std::string_view> endRegexSource, bool allowA,
                                                         bool allowG) {
    RegExpSourceList* list = ZORVIK_TRY(patternList(context, endRegexSource));
    return list->compileAG(context, allowA, allowG);
}

std::string Rule::debugName() const {
    std::string where = "unknown";
    if (location_)
        where = fmt::format("{}:{}", location_->filename ? fileBaseName(*location_->filename) : "unknown",
                            location_->line);
    return fmt::format("{}#{} @ {}", ruleKindName(kind_), id_, where);
}

std::optional<std::string> Rule::getName(std::optional<std::string_view> lineText,
                                         const std::vector<OnigCaptureIndex>* captureIndices) const {
    if (!nameIsCapturing_ || !name_ || !lineText || !captureIndices) return name_;
    return RegexSource::replaceCaptures(*name_, *lineText, *captureIndices);
}

std::optional<std::string> Rule::getContentName(std::string_view lineText,
                                                const std::vector<OnigCaptureIndex>& captureIndices) const {
    if (!contentNameIsCapturing_ || !contentName_) return contentName_;
    return RegexSource::replaceCaptures(*contentName_, lineText, captureIndices);
}

// ---------------------------------------------------------------------------------------------
// CaptureRule

CaptureRule::CaptureRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
                         std::optional<std::string> contentName, RuleID retokenizeCapturedWithRuleID)
    : Rule(RuleKind::capture, std::move(location), id, std::move(name), std::move(contentName)),
      retokenizeCapturedWithRuleID_(retokenizeCapturedWithRuleID) {}

std::expected<void, AnyError> CaptureRule::collectPatterns(const TextMateRuleRegistry&, RegExpSourceList&) const {
    return failure(TextMateRuleError::unsupportedCaptureRuleOperation());
}

std::expected<RegExpSourceList*, AnyError> CaptureRule::patternList(TextMateRuleCompilerContext&,
                                                                   std::optional<std::string_view>) {
    return failure(TextMateRuleError::unsupportedCaptureRuleOperation());
}

// ---------------------------------------------------------------------------------------------
// MatchRule

MatchRule::MatchRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
                     std::string_view match, CaptureRuleList captures)
    : Rule(RuleKind::match, std::move(location), id, std::move(name), std::nullopt),
      matchSource_(std::make_shared<RegExpSource>(match, id)),
      captures_(std::move(captures)) {}

std::expected<void, AnyError> MatchRule::collectPatterns(const TextMateRuleRegistry&, RegExpSourceList& into) const {
    into.push(matchSource_);
    return {};
}

std::expected<RegExpSourceList*, AnyError> MatchRule::patternList(TextMateRuleCompilerContext&,
                                                                 std::optional<std::string_view>) {
    if (!cachedCompiledPatterns_) {
        cachedCompiledPatterns_ = std::make_unique<RegExpSourceList>();
        cachedCompiledPatterns_->push(matchSource_);
    }
    return cachedCompiledPatterns_.get();
}

// ---------------------------------------------------------------------------------------------
// IncludeOnlyRule

IncludeOnlyRule::IncludeOnlyRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
                                 std::optional<std::string> contentName, CompilePatternsResult compiledPatterns)
    : Rule(RuleKind::includeOnly, std::move(location), id, std::move(name), std::move(contentName)),
      RuleWithPatterns(std::move(compiledPatterns)) {}

std::expected<void, AnyError> IncludeOnlyRule::collectPatterns(const TextMateRuleRegistry& registry,
                                                               RegExpSourceList& into) const {
    return gatherIncludeOnly(*this, registry, into);
}

std::expected<RegExpSourceList*, AnyError> IncludeOnlyRule::patternList(TextMateRuleCompilerContext& context,
                                                                       std::optional<std::string_view>) {
    if (!cachedCompiledPatterns_) {
        auto list = std::make_unique<RegExpSourceList>();
        ZORVIK_TRY(gatherIncludeOnly(*this, context, *list));
        cachedCompiledPatterns_ = std::move(list);
    }
    return cachedCompiledPatterns_.get();
}

// ---------------------------------------------------------------------------------------------
// BeginEndRule

BeginEndRule::BeginEndRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
                           std::optional<std::string> contentName, std::string_view begin,
                           CaptureRuleList beginCaptures, std::optional<std::string_view> end,
                           CaptureRuleList endCaptures, std::optional<bool> applyEndPatternLast,
                           CompilePatternsResult compiledPatterns)
    : Rule(RuleKind::beginEnd, std::move(location), id, std::move(name), std::move(contentName)),
      RuleWithPatterns(std::move(compiledPatterns)),
      beginSource_(std::make_shared<RegExpSource>(begin, id)),
      beginCaptures_(std::move(beginCaptures)),
      endSource_(std::make_shared<RegExpSource>(end && !end->empty() ? *end : neverMatches, endRuleID)),
      endHasBackReferences_(endSource_->hasBackReferences()),
      endCaptures_(std::move(endCaptures)),
      applyEndPatternLast_(applyEndPatternLast.value_or(false)) {}

std::expected<std::string, AnyError> BeginEndRule::getEndWithResolvedBackReferences(
    std::string_view lineText, const std::vector<OnigCaptureIndex>& captureIndices) const {
    return endSource_->resolveBackReferences(lineText, captureIndices);
}

std::expected<void, AnyError> BeginEndRule::collectPatterns(const TextMateRuleRegistry&, RegExpSourceList& into) const {
    into.push(beginSource_);
    return {};
}

std::expected<RegExpSourceList*, AnyError> BeginEndRule::patternList(TextMateRuleCompilerContext& context,
                                                                     std::optional<std::string_view> endRegexSource) {
    if (!cachedCompiledPatterns_) {
        auto list = std::make_unique<RegExpSourceList>();
        ZORVIK_TRY(collectPatternList(patterns(), context, *list));
        // A source the begin match completes is changed in the list only, never in the rule.
        RegExpSourcePtr end = endHasBackReferences_ ? endSource_->clone() : endSource_;
        if (applyEndPatternLast_)
            list->push(std::move(end));
        else
            list->unshift(std::move(end));
        cachedCompiledPatterns_ = std::move(list);
    }
    RegExpSourceList* list = cachedCompiledPatterns_.get();
    if (endHasBackReferences_) {
        if (!endRegexSource) return failure(TextMateRuleError::missingResolvedEndPattern());
        list->setSource(applyEndPatternLast_ ? list->count() - 1 : 0, *endRegexSource);
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// BeginWhileRule

BeginWhileRule::BeginWhileRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
                               std::optional<std::string> contentName, std::string_view begin,
                               CaptureRuleList beginCaptures, std::string_view whilePattern,
                               CaptureRuleList whileCaptures, CompilePatternsResult compiledPatterns)
    : Rule(RuleKind::beginWhile, std::move(location), id, std::move(name), std::move(contentName)),
      RuleWithPatterns(std::move(compiledPatterns)),
      beginSource_(std::make_shared<RegExpSource>(begin, id)),
      beginCaptures_(std::move(beginCaptures)),
      whileCaptures_(std::move(whileCaptures)),
      whileSource_(std::make_shared<RegExpSource>(whilePattern, whileRuleID)),
      whileHasBackReferences_(whileSource_->hasBackReferences()) {}

std::expected<std::string, AnyError> BeginWhileRule::getWhileWithResolvedBackReferences(
    std::string_view lineText, const std::vector<OnigCaptureIndex>& captureIndices) const {
    return whileSource_->resolveBackReferences(lineText, captureIndices);
}

void BeginWhileRule::dispose() {
    Rule::dispose();
    if (cachedCompiledWhilePatterns_) cachedCompiledWhilePatterns_->dispose();
    cachedCompiledWhilePatterns_.reset();
}

std::expected<void, AnyError> BeginWhileRule::collectPatterns(const TextMateRuleRegistry&,
                                                              RegExpSourceList& into) const {
    into.push(beginSource_);
    return {};
}

std::expected<RegExpSourceList*, AnyError> BeginWhileRule::patternList(TextMateRuleCompilerContext& context,
                                                                       std::optional<std::string_view>) {
    if (!cachedCompiledPatterns_) {
        auto list = std::make_unique<RegExpSourceList>();
        ZORVIK_TRY(collectPatternList(patterns(), context, *list));
        cachedCompiledPatterns_ = std::move(list);
    }
    return cachedCompiledPatterns_.get();
}

RegExpSourceList& BeginWhileRule::preparedWhileList(std::optional<std::string_view> endRegexSource) {
    if (!cachedCompiledWhilePatterns_) {
        cachedCompiledWhilePatterns_ = std::make_unique<RegExpSourceList>();
        cachedCompiledWhilePatterns_->push(whileHasBackReferences_ ? whileSource_->clone() : whileSource_);
    }
    if (whileHasBackReferences_) cachedCompiledWhilePatterns_->setSource(0, endRegexSource.value_or(neverMatches));
    return *cachedCompiledWhilePatterns_;
}

std::expected<CompiledRulePtr, AnyError> BeginWhileRule::compileWhile(TextMateOnigLibrary& library,
                                                                      std::optional<std::string_view> endRegexSource) {
    return preparedWhileList(endRegexSource).compile(library);
}

std::expected<CompiledRulePtr, AnyError> BeginWhileRule::compileWhileAG(TextMateOnigLibrary& library,
                                                                        std::optional<std::string_view> endRegexSource,
                                                                        bool allowA, bool allowG) {
    return preparedWhileList(endRegexSource).compileAG(library, allowA, allowG);
}

}  // namespace zorvik::lumoracore
