#include "LumoraCore/TextMate/Tokenizer/TokenizerError.h"

#include <fmt/format.h>

namespace zorvik::lumoracore {

std::string TextMateTokenizerError::describe() const {
    switch (kind) {
        case Kind::unexpectedEndRule:
            return fmt::format("Synthetic end rule matched while rule {} was not a begin/end rule.", value);
        case Kind::scannerReturnedNoCaptures:
            break;
    }
    return "A TextMate scanner match did not contain its full-match capture.";
}

TokenizeLineError toTokenizeLineError(const filekitcore::AnyError& error) {
    if (const auto* rule = error.as<TextMateRuleError>()) return *rule;
    if (const auto* limit = error.as<ZorvikPatchError>()) return *limit;
    if (const auto* scanner = error.as<OnigurumaError>()) return *scanner;
    if (const auto* tokenizer = error.as<TextMateTokenizerError>()) return *tokenizer;
    if (error.isCancellation()) return TokenizeCancelled();
    return OnigurumaError::searchFailed();
}

filekitcore::AnyError toAnyError(const TokenizeLineError& error) {
    return std::visit([](const auto& value) { return filekitcore::AnyError(value); }, error);
}

std::string describe(const TokenizeLineError& error) {
    return std::visit([](const auto& value) { return value.describe(); }, error);
}

}  // namespace zorvik::lumoracore
