#pragma once
// How tokenizing a line fails: the tokenizer's own errors, and the one value a line entry point
// fails with, which is exactly one of the engine's errors or the caller's stop request.

#include "LumoraCore/TextMate/Rules/TextMateRuleError.h"
#include "LumoraCore/TextMate/Scanner/OnigTypes.h"
#include "LumoraCore/TextMate/Scopes/ZorvikPatch.h"

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <string>
#include <variant>

namespace zorvik::lumoracore {

// Broken invariants between a rule table and the stack or scanner results it is used with. The
// description is fixed English text.
struct TextMateTokenizerError final : filekitcore::ErrorOf<TextMateTokenizerError> {
    enum class Kind {
        unexpectedEndRule,          // value: the rule id on top of the stack
        scannerReturnedNoCaptures,  // no value
    };

    Kind kind = Kind::scannerReturnedNoCaptures;
    std::int64_t value = 0;

    static TextMateTokenizerError unexpectedEndRule(std::int64_t ruleID) { return {Kind::unexpectedEndRule, ruleID}; }
    static TextMateTokenizerError scannerReturnedNoCaptures() { return {Kind::scannerReturnedNoCaptures, 0}; }

    TextMateTokenizerError() = default;
    TextMateTokenizerError(Kind k, std::int64_t v) : kind(k), value(v) {}

    std::string describe() const override;
    bool operator==(const TextMateTokenizerError& other) const { return kind == other.kind && value == other.value; }
};

// The caller's stop request ended the line; not an engine failure.
using TokenizeCancelled = filekitcore::CancellationError;

using TokenizeLineError =
    std::variant<TextMateRuleError, TextMateTokenizerError, OnigurumaError, ZorvikPatchError, TokenizeCancelled>;

// The error of a rule, pattern list or scanner operation as a line error. Those operations fail
// only with the rule, scanner and limit errors; anything else would be a scanner error.
TokenizeLineError toTokenizeLineError(const filekitcore::AnyError& error);
filekitcore::AnyError toAnyError(const TokenizeLineError& error);
std::string describe(const TokenizeLineError& error);
inline bool isCancellation(const TokenizeLineError& error) {
    return std::holds_alternative<TokenizeCancelled>(error);
}

}  // namespace zorvik::lumoracore
