#include "Highlighting/Catalog/GrammarGuard.h"

#include "Highlighting/Service/HighlightLimits.h"
#include "LumoraCore/Text/UTF8Scalars.h"
#include "LumoraCore/TextMate/Rules/ECMAScriptText.h"

#include <fmt/format.h>

#include <cstring>
#include <utility>
#include <vector>

namespace zorvik::highlighting {

using lumoracore::RawGrammar;
using lumoracore::RawRule;
using lumoracore::RawRuleCollection;

GrammarGuardError GrammarGuardError::captureIndexTooLarge(std::string key) {
    GrammarGuardError error;
    error.kind = Kind::captureIndexTooLarge;
    error.key = std::move(key);
    return error;
}

GrammarGuardError GrammarGuardError::scopeMismatch(std::string expected, std::string found) {
    GrammarGuardError error;
    error.kind = Kind::scopeMismatch;
    error.expected = std::move(expected);
    error.found = std::move(found);
    return error;
}

std::string GrammarGuardError::describe() const {
    switch (kind) {
    case Kind::fileTooLarge: return fmt::format("grammar file too large ({} bytes)", size);
    case Kind::patternTooLong: return fmt::format("pattern too long ({} bytes)", size);
    case Kind::tooManyPatterns: return fmt::format("too many patterns ({})", size);
    case Kind::captureIndexTooLarge: return fmt::format("capture index too large ({})", key);
    case Kind::scopeMismatch: return fmt::format("scope mismatch (expected {}, found {})", expected, found);
    case Kind::jsonTooDeep: return "JSON nested too deeply";
    case Kind::nestingTooDeep: return "rules nested too deeply";
    }
    return "grammar refused";
}

namespace GrammarGuard {

std::expected<RawGrammar, filekitcore::AnyError> decodeJSON(std::string_view json) {
    if (static_cast<std::int64_t>(json.size()) > HighlightLimits::maxGrammarFileBytes)
        return std::unexpected(GrammarGuardError::fileTooLarge(static_cast<std::int64_t>(json.size())));
    if (auto nesting = checkJSONNesting(json); !nesting) return std::unexpected(std::move(nesting).error());
    auto grammar = RawGrammar::decodePreservingKeyOrder(json);
    if (!grammar) return std::unexpected(std::move(grammar).error());
    if (auto checked = checkDecoded(*grammar); !checked) return std::unexpected(std::move(checked).error());
    return std::move(*grammar);
}

std::expected<void, GrammarGuardError> checkJSONNesting(std::string_view json) {
    std::int64_t depth = 0;
    const char* at = json.data();
    const char* const end = at + json.size();
    while (at < end) {
        switch (*at++) {
        case '"':
            // To the closing quote: the next quote not preceded by an odd run of backslashes.
            for (;;) {
                const auto* quote = static_cast<const char*>(std::memchr(at, '"', static_cast<std::size_t>(end - at)));
                if (quote == nullptr) return {};  // an open string to the end: nothing more nests
                const char* back = quote;
                while (back > at && back[-1] == '\\') --back;
                at = quote + 1;
                if ((quote - back) % 2 == 0) break;
            }
            break;
        case '[':
        case '{':
            if (++depth > HighlightLimits::maxJSONNestingDepth) return std::unexpected(GrammarGuardError::jsonTooDeep());
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return {};
}

namespace {

// The rules are the grammar's own, which outlives the walk: no copy, no count of holders.
struct Item {
    const RawRule* rule;
    std::int64_t depth = 1;
};

void appendValues(std::vector<Item>& work, const RawRuleCollection& collection, std::int64_t depth) {
    for (const auto& [key, rule] : collection.rules()) work.push_back({&rule, depth});
}

}  // namespace

std::expected<void, GrammarGuardError> checkDecoded(const RawGrammar& grammar) {
    std::vector<Item> work;
    for (const RawRule& rule : grammar.patterns) work.push_back({&rule, 1});
    appendValues(work, grammar.repository, 1);
    if (grammar.injections)
        for (const auto& [selector, rule] : *grammar.injections) work.push_back({&rule, 1});

    std::int64_t patterns = 0;
    while (!work.empty()) {
        const Item item = work.back();
        work.pop_back();
        if (item.depth > HighlightLimits::maxPatternNesting) return std::unexpected(GrammarGuardError::nestingTooDeep());
        const RawRule& rule = *item.rule;
        for (const auto* text : {&rule.match(), &rule.begin(), &rule.end(), &rule.whilePattern()}) {
            if (!*text) continue;
            if (++patterns > HighlightLimits::maxPatternsPerGrammar)
                return std::unexpected(GrammarGuardError::tooManyPatterns(patterns));
            const auto bytes = static_cast<std::int64_t>((*text)->size());
            if (bytes > HighlightLimits::maxPatternBytes) return std::unexpected(GrammarGuardError::patternTooLong(bytes));
        }
        for (const auto* captures : {&rule.captures(), &rule.beginCaptures(), &rule.endCaptures(), &rule.whileCaptures()}) {
            if (!*captures) continue;
            for (const auto& [key, capture] : (*captures)->rules()) {
                const std::optional<int> number = captureNumber(key);
                if (number && *number > HighlightLimits::captureNumLimit)
                    return std::unexpected(GrammarGuardError::captureIndexTooLarge(key));
                work.push_back({&capture, item.depth + 1});
            }
        }
        if (rule.patterns())
            for (const RawRule& pattern : *rule.patterns()) work.push_back({&pattern, item.depth + 1});
        if (rule.repository()) appendValues(work, *rule.repository(), item.depth + 1);
    }
    return {};
}

std::optional<int> captureNumber(std::string_view key) {
    std::size_t i = 0;
    while (i < key.size()) {
        const lumoracore::text::Scalar s = lumoracore::text::scalarAt(key, i);
        // A lone ill-formed byte stands for U+FFFD, which is no white space.
        const bool illFormed = s.value == lumoracore::text::replacementCharacter && s.bytes == 1;
        if (illFormed || !lumoracore::isECMAScriptWhiteSpace(s.value)) break;
        i += s.bytes;
    }
    bool negative = false;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) {
        negative = key[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    while (i < key.size() && lumoracore::isASCIIDigit(key[i])) ++i;
    if (i == digitsStart) return std::nullopt;
    std::string_view digits = key.substr(digitsStart, i - digitsStart);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 4) {
        if (negative) return std::nullopt;
        return HighlightLimits::captureNumLimit + 1;
    }
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    if (negative) {
        if (value == 0) return 0;
        return std::nullopt;
    }
    return std::min(value, HighlightLimits::captureNumLimit + 1);
}

std::optional<std::uint32_t> arrayIndex(std::string_view key) { return lumoracore::arrayIndexValue(key); }

}  // namespace GrammarGuard

}  // namespace zorvik::highlighting
