#pragma once
// The tokens of one line as the tokenizer walks it. The tokenizer only says where the current
// token ends and with which scopes; this decides whether that makes a token, applies the
// grammar's token-type overrides and bracket selectors to the metadata word, merges neighbours
// of equal metadata in the compact form, and fixes up the end of the line.

#include "LumoraCore/TextMate/Model/EncodedTokenMetadata.h"
#include "LumoraCore/TextMate/Scopes/AttributedScopeStack.h"
#include "LumoraCore/TextMate/Scopes/ScopeSelector.h"
#include "LumoraCore/TextMate/Scopes/StateStack.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

// Offsets in UTF-16 units of the line with its appended newline; scopes outermost first.
struct TextMateToken {
    std::int64_t startIndex = 0;
    std::int64_t endIndex = 0;
    std::vector<std::string> scopes;

    bool operator==(const TextMateToken&) const = default;
};

// A scope-list predicate and the standard token type it imposes on matching tokens.
struct TokenTypeMatcher {
    std::function<bool(const ScopeList&)> matcher;
    StandardTokenType type = StandardTokenType::other;
};

class LineTokens {
public:
    // The overrides and selectors belong to the grammar and must outlive the line; the line text
    // is not used.
    LineTokens(bool emitBinaryTokens, std::string_view lineText, std::span<const TokenTypeMatcher> tokenTypeOverrides,
               const BalancedBracketSelectors* balancedBracketSelectors);

    // Closes the current token at the end index with the state's content scopes.
    void produce(const StateStackImpl& stack, std::int64_t endIndex) {
        produceFromScopes(stack.contentNameScopesList(), endIndex);
    }
    // Nothing when the end is not beyond the last token's end.
    void produceFromScopes(const AttributedScopeStackPtr& scopes, std::int64_t endIndex);
    void produceFromScopes(const std::vector<std::string>& scopeNames, std::uint32_t tokenAttributes,
                           std::int64_t endIndex);

    // The line's tokens; a newline alone in the last token is dropped, and a line without
    // tokens gets one over its whole length with the state's content scopes.
    std::vector<TextMateToken> getResult(const StateStackImpl& stack, std::int64_t lineLength);
    // Pairs of start offset and metadata word, the same fix-ups applied.
    std::vector<std::uint32_t> getBinaryResult(const StateStackImpl& stack, std::int64_t lineLength);
    std::vector<TextMateToken> getResult(const std::vector<std::string>& fallbackScopeNames,
                                         std::uint32_t fallbackTokenAttributes, std::int64_t lineLength);
    std::vector<std::uint32_t> getBinaryResult(const std::vector<std::string>& fallbackScopeNames,
                                               std::uint32_t fallbackTokenAttributes, std::int64_t lineLength);

    bool emitBinaryTokens() const { return emitBinaryTokens_; }
    std::int64_t lastTokenEndIndex() const { return lastTokenEndIndex_; }
    bool binaryNeedsScopeNames() const { return binaryNeedsScopeNames_; }
    bool alwaysContainsBalancedBrackets() const { return alwaysContainsBalancedBrackets_; }

private:
    void produceBinary(const std::vector<std::string>& names, std::uint32_t word, std::int64_t endIndex);
    // True when the last token covered only the newline and was removed, or tokens remain.
    bool trimNewlineToken(std::int64_t lineLength);
    bool trimNewlinePair(std::int64_t lineLength);

    bool emitBinaryTokens_;
    std::vector<TextMateToken> tokens_;
    std::vector<std::uint32_t> binaryTokens_;
    std::int64_t lastTokenEndIndex_ = 0;
    std::span<const TokenTypeMatcher> tokenTypeOverrides_;
    const BalancedBracketSelectors* balancedBracketSelectors_;
    bool binaryNeedsScopeNames_;
    bool alwaysContainsBalancedBrackets_;
};

}  // namespace zorvik::lumoracore
