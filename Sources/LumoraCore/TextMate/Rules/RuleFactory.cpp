#include "LumoraCore/TextMate/Rules/RuleFactory.h"

#include "LumoraCore/Text/UTF16Order.h"
#include "LumoraCore/TextMate/Rules/ECMAScriptText.h"

#include <algorithm>

namespace zorvik::lumoracore {

namespace {

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// The current repository with the rule's own entries on top.
RawRuleCollection mergeRepositories(const RawRuleCollection& current, const RawRuleCollection& own) {
    RawRuleCollection::Rules rules = current.rules();
    for (const auto& [key, rule] : own.rules()) rules.insert_or_assign(key, rule);
    return RawRuleCollection(std::move(rules), own.location() ? own.location() : current.location());
}

}  // namespace

IncludeReference parseInclude(std::string_view text) {
    if (text == "$base") return IncludeReference::base();
    if (text == "$self") return IncludeReference::selfReference();
    const std::size_t hash = text.find('#');
    if (hash == std::string_view::npos) return IncludeReference::topLevel(std::string(text));
    if (hash == 0) return IncludeReference::relative(std::string(text.substr(1)));
    return IncludeReference::topLevelRepository(std::string(text.substr(0, hash)), std::string(text.substr(hash + 1)));
}

RuleID RuleFactory::getCompiledRuleID(const RawRule& raw, TextMateRuleFactoryHelper& helper,
                                      const RawRuleCollection& repository) {
    const void* identity = raw.identity();
    if (const auto found = cache_.find(identity); found != cache_.end()) return found->second;
    // The id is recorded before the rule's parts are compiled, so a rule that includes itself,
    // directly or through others, meets its own id instead of recursing.
    const Rule* rule = helper.registerRule([&](RuleID id) {
        cache_[identity] = id;
        retainedIdentities_.emplace(identity, raw);
        return compileDescriptor(raw, id, helper, repository);
    });
    return rule->id();
}

void RuleFactory::clear() {
    cache_.clear();
    retainedIdentities_.clear();
    incompletePatternInputs_.clear();
}

CaptureRule* RuleFactory::createCaptureRule(TextMateRuleFactoryHelper& helper,
                                            std::optional<TextMateLocation> location, std::optional<std::string> name,
                                            std::optional<std::string> contentName,
                                            RuleID retokenizeCapturedWithRuleID) {
    Rule* rule = helper.registerRule([&](RuleID id) {
        return std::make_shared<CaptureRule>(std::move(location), id, std::move(name), std::move(contentName),
                                             retokenizeCapturedWithRuleID);
    });
    return static_cast<CaptureRule*>(rule);
}

RulePtr RuleFactory::compileDescriptor(const RawRule& raw, RuleID id, TextMateRuleFactoryHelper& helper,
                                       const RawRuleCollection& repository) {
    if (present(raw.match())) {
        CaptureRuleList captures = compileCaptures(raw.captures(), helper, repository);
        return std::make_shared<MatchRule>(raw.location(), id, raw.name(), *raw.match(), std::move(captures));
    }
    if (raw.begin()) {
        const std::optional<RawRuleCollection>& beginCaptures = raw.beginCaptures() ? raw.beginCaptures() : raw.captures();
        if (present(raw.whilePattern())) {
            CaptureRuleList begin = compileCaptures(beginCaptures, helper, repository);
            CaptureRuleList whileCaptures =
                compileCaptures(raw.whileCaptures() ? raw.whileCaptures() : raw.captures(), helper, repository);
            CompilePatternsResult patterns = compilePatterns(raw.patterns(), helper, repository);
            if (patterns.hasMissingPatterns) incompletePatternInputs_[id] = {raw.patterns(), repository};
            return std::make_shared<BeginWhileRule>(raw.location(), id, raw.name(), raw.contentName(), *raw.begin(),
                                                    std::move(begin), *raw.whilePattern(), std::move(whileCaptures),
                                                    std::move(patterns));
        }
        CaptureRuleList begin = compileCaptures(beginCaptures, helper, repository);
        CaptureRuleList end = compileCaptures(raw.endCaptures() ? raw.endCaptures() : raw.captures(), helper, repository);
        CompilePatternsResult patterns = compilePatterns(raw.patterns(), helper, repository);
        if (patterns.hasMissingPatterns) incompletePatternInputs_[id] = {raw.patterns(), repository};
        std::optional<std::string_view> endText;
        if (raw.end()) endText = *raw.end();
        return std::make_shared<BeginEndRule>(raw.location(), id, raw.name(), raw.contentName(), *raw.begin(),
                                              std::move(begin), endText, std::move(end), raw.applyEndPatternLast(),
                                              std::move(patterns));
    }
    const RawRuleCollection merged = raw.repository() ? mergeRepositories(repository, *raw.repository()) : repository;
    std::optional<std::vector<RawRule>> inputs = raw.patterns();
    if (!inputs && present(raw.include())) {
        RawRule only;
        only.setInclude(raw.include());
        inputs = std::vector<RawRule>{std::move(only)};
    }
    CompilePatternsResult patterns = compilePatterns(inputs, helper, merged);
    if (patterns.hasMissingPatterns) incompletePatternInputs_[id] = {std::move(inputs), merged};
    return std::make_shared<IncludeOnlyRule>(raw.location(), id, raw.name(), raw.contentName(), std::move(patterns));
}

CaptureRuleList RuleFactory::compileCaptures(const std::optional<RawRuleCollection>& captures,
                                             TextMateRuleFactoryHelper& helper, const RawRuleCollection& repository) {
    if (!captures) return {};
    // Array-index keys first by value, then the others by UTF-16 order, as ECMAScript lists the
    // keys of an object.
    std::vector<std::string> keys = captures->keys();
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        const std::optional<std::uint32_t> ia = arrayIndexValue(a);
        const std::optional<std::uint32_t> ib = arrayIndexValue(b);
        if (ia && ib) return *ia < *ib;
        if (ia || ib) return ia.has_value();
        return text::utf16Less(a, b);
    });
    std::vector<std::pair<std::size_t, const RawRule*>> numbered;
    std::size_t largest = 0;
    for (const std::string& key : keys) {
        const std::optional<std::int64_t> number = parseDecimalInteger(key);
        if (!number || *number < 0) continue;
        const auto group = static_cast<std::size_t>(*number);
        numbered.emplace_back(group, &captures->rules().at(key));
        largest = std::max(largest, group);
    }
    CaptureRuleList list(largest + 1, nullptr);
    for (const auto& [group, rule] : numbered) {
        RuleID retokenize = 0;
        if (rule->patterns()) retokenize = getCompiledRuleID(*rule, helper, repository);
        list[group] = createCaptureRule(helper, rule->location(), rule->name(), rule->contentName(), retokenize);
    }
    return list;
}

CompilePatternsResult RuleFactory::compilePatterns(const std::optional<std::vector<RawRule>>& patterns,
                                                   TextMateRuleFactoryHelper& helper,
                                                   const RawRuleCollection& repository) {
    CompilePatternsResult result;
    if (!patterns) return result;
    for (const RawRule& pattern : *patterns) {
        std::optional<RuleID> id;
        if (!present(pattern.include())) {
            id = getCompiledRuleID(pattern, helper, repository);
        } else {
            const std::string& include = *pattern.include();
            const IncludeReference reference = parseInclude(include);
            switch (reference.kind) {
            case IncludeReference::Kind::base:
            case IncludeReference::Kind::selfReference:
                if (const std::optional<RawRule> entry = repository[include])
                    id = getCompiledRuleID(*entry, helper, repository);
                break;
            case IncludeReference::Kind::relative:
                if (const std::optional<RawRule> entry = repository[reference.ruleName])
                    id = getCompiledRuleID(*entry, helper, repository);
                break;
            case IncludeReference::Kind::topLevel:
            case IncludeReference::Kind::topLevelRepository: {
                const RawGrammar* grammar = helper.externalGrammar(reference.scopeName, repository);
                if (!grammar) break;
                const std::string& entryName =
                    reference.kind == IncludeReference::Kind::topLevel ? std::string("$self") : reference.ruleName;
                if (const std::optional<RawRule> entry = grammar->repository[entryName])
                    id = getCompiledRuleID(*entry, helper, grammar->repository);
                break;
            }
            }
        }
        if (!id) continue;  // an include that does not resolve is left out
        // A rule that is still empty because its own includes are missing adds nothing either.
        if (const auto* withPatterns = dynamic_cast<const RuleWithPatterns*>(helper.rule(*id)))
            if (withPatterns->hasMissingPatterns() && withPatterns->patterns().empty()) continue;
        result.patterns.push_back(*id);
    }
    result.hasMissingPatterns = result.patterns.size() < patterns->size();
    return result;
}

bool RuleFactory::refreshIncompletePatterns(TextMateRuleFactoryHelper& helper) {
    bool changed = false;
    while (!incompletePatternInputs_.empty()) {
        bool passChanged = false;
        std::vector<RuleID> ids;
        ids.reserve(incompletePatternInputs_.size());
        for (const auto& entry : incompletePatternInputs_) ids.push_back(entry.first);
        for (const RuleID id : ids) {
            const auto found = incompletePatternInputs_.find(id);
            if (found == incompletePatternInputs_.end()) continue;
            auto* withPatterns = dynamic_cast<RuleWithPatterns*>(helper.rule(id));
            if (!withPatterns) continue;
            // Compiling may add entries to the map; the inputs are taken out of it first.
            const PatternInputs inputs = found->second;
            CompilePatternsResult result = compilePatterns(inputs.patterns, helper, inputs.repository);
            const bool complete = !result.hasMissingPatterns;
            if (result.patterns != withPatterns->patterns() ||
                result.hasMissingPatterns != withPatterns->hasMissingPatterns()) {
                withPatterns->replacePatterns(std::move(result));
                passChanged = true;
            }
            if (complete) incompletePatternInputs_.erase(id);
        }
        if (!passChanged) break;
        changed = true;
    }
    return changed;
}

}  // namespace zorvik::lumoracore
