#pragma once
// How compiling or searching a rule fails when the rule table or the scanner does not hold what
// the rules expect. Its description is fixed English text.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <string>

namespace zorvik::lumoracore {

struct TextMateRuleError final : filekitcore::ErrorOf<TextMateRuleError> {
    enum class Kind {
        missingRule,                      // value: the rule id
        invalidScannerPatternIndex,       // value: the index the scanner reported
        missingResolvedEndPattern,
        unsupportedCaptureRuleOperation,
        disposedCompiledRule,
    };

    Kind kind = Kind::missingRule;
    std::int64_t value = 0;

    static TextMateRuleError missingRule(std::int64_t id) { return {Kind::missingRule, id}; }
    static TextMateRuleError invalidScannerPatternIndex(std::int64_t index) {
        return {Kind::invalidScannerPatternIndex, index};
    }
    static TextMateRuleError missingResolvedEndPattern() { return {Kind::missingResolvedEndPattern, 0}; }
    static TextMateRuleError unsupportedCaptureRuleOperation() { return {Kind::unsupportedCaptureRuleOperation, 0}; }
    static TextMateRuleError disposedCompiledRule() { return {Kind::disposedCompiledRule, 0}; }

    TextMateRuleError() = default;
    TextMateRuleError(Kind k, std::int64_t v) : kind(k), value(v) {}

    std::string describe() const override;
    bool operator==(const TextMateRuleError& other) const { return kind == other.kind && value == other.value; }
};

}  // namespace zorvik::lumoracore
