#include "LumoraCore/TextMate/Tokenizer/LineTokens.h"

namespace zorvik::lumoracore {

namespace {

constexpr std::uint32_t wordTokenTypeMask = 0x300;
constexpr std::uint32_t balancedBracketsBit = 0x400;

}  // namespace

LineTokens::LineTokens(bool emitBinaryTokens, std::string_view, std::span<const TokenTypeMatcher> tokenTypeOverrides,
                       const BalancedBracketSelectors* balancedBracketSelectors)
    : emitBinaryTokens_(emitBinaryTokens), tokenTypeOverrides_(tokenTypeOverrides),
      balancedBracketSelectors_(balancedBracketSelectors),
      binaryNeedsScopeNames_(!tokenTypeOverrides.empty() ||
                             (balancedBracketSelectors && !balancedBracketSelectors->matchesAlways() &&
                              !balancedBracketSelectors->matchesNever())),
      alwaysContainsBalancedBrackets_(balancedBracketSelectors && balancedBracketSelectors->matchesAlways()) {}

void LineTokens::produceFromScopes(const AttributedScopeStackPtr& scopes, std::int64_t endIndex) {
    if (lastTokenEndIndex_ >= endIndex) return;
    if (emitBinaryTokens_) {
        const std::uint32_t word = scopes ? scopes->tokenAttributes() : 0;
        if (binaryNeedsScopeNames_ && scopes) {
            produceBinary(scopes->getScopeNames(), word, endIndex);
        } else {
            static const std::vector<std::string> none;
            produceBinary(none, word, endIndex);
        }
        return;
    }
    tokens_.push_back({lastTokenEndIndex_, endIndex, scopes ? scopes->getScopeNames() : std::vector<std::string>()});
    lastTokenEndIndex_ = endIndex;
}

void LineTokens::produceFromScopes(const std::vector<std::string>& scopeNames, std::uint32_t tokenAttributes,
                                   std::int64_t endIndex) {
    if (lastTokenEndIndex_ >= endIndex) return;
    if (emitBinaryTokens_) {
        produceBinary(scopeNames, tokenAttributes, endIndex);
        return;
    }
    tokens_.push_back({lastTokenEndIndex_, endIndex, scopeNames});
    lastTokenEndIndex_ = endIndex;
}

void LineTokens::produceBinary(const std::vector<std::string>& names, std::uint32_t word, std::int64_t endIndex) {
    bool brackets = alwaysContainsBalancedBrackets_;
    if (binaryNeedsScopeNames_) {
        for (const TokenTypeMatcher& override : tokenTypeOverrides_) {
            if (override.matcher(names))
                word = (word & ~wordTokenTypeMask) | (static_cast<std::uint32_t>(override.type) << 8);
        }
        if (balancedBracketSelectors_) brackets = balancedBracketSelectors_->match(names);
    }
    if (brackets) word |= balancedBracketsBit;
    if (binaryTokens_.empty() || binaryTokens_.back() != word) {
        binaryTokens_.push_back(static_cast<std::uint32_t>(lastTokenEndIndex_));
        binaryTokens_.push_back(word);
    }
    lastTokenEndIndex_ = endIndex;
}

bool LineTokens::trimNewlineToken(std::int64_t lineLength) {
    if (!tokens_.empty() && tokens_.back().startIndex == lineLength - 1) tokens_.pop_back();
    return !tokens_.empty();
}

bool LineTokens::trimNewlinePair(std::int64_t lineLength) {
    if (binaryTokens_.size() >= 2 &&
        binaryTokens_[binaryTokens_.size() - 2] == static_cast<std::uint32_t>(lineLength - 1)) {
        binaryTokens_.pop_back();
        binaryTokens_.pop_back();
    }
    return !binaryTokens_.empty();
}

std::vector<TextMateToken> LineTokens::getResult(const StateStackImpl& stack, std::int64_t lineLength) {
    if (trimNewlineToken(lineLength)) return tokens_;
    lastTokenEndIndex_ = -1;
    produce(stack, lineLength);
    tokens_.back().startIndex = 0;
    return tokens_;
}

std::vector<std::uint32_t> LineTokens::getBinaryResult(const StateStackImpl& stack, std::int64_t lineLength) {
    if (trimNewlinePair(lineLength)) return binaryTokens_;
    lastTokenEndIndex_ = -1;
    produce(stack, lineLength);
    binaryTokens_[binaryTokens_.size() - 2] = 0;
    return binaryTokens_;
}

std::vector<TextMateToken> LineTokens::getResult(const std::vector<std::string>& fallbackScopeNames,
                                                 std::uint32_t fallbackTokenAttributes, std::int64_t lineLength) {
    if (trimNewlineToken(lineLength)) return tokens_;
    lastTokenEndIndex_ = -1;
    produceFromScopes(fallbackScopeNames, fallbackTokenAttributes, lineLength);
    tokens_.back().startIndex = 0;
    return tokens_;
}

std::vector<std::uint32_t> LineTokens::getBinaryResult(const std::vector<std::string>& fallbackScopeNames,
                                                       std::uint32_t fallbackTokenAttributes, std::int64_t lineLength) {
    if (trimNewlinePair(lineLength)) return binaryTokens_;
    lastTokenEndIndex_ = -1;
    produceFromScopes(fallbackScopeNames, fallbackTokenAttributes, lineLength);
    binaryTokens_[binaryTokens_.size() - 2] = 0;
    return binaryTokens_;
}

}  // namespace zorvik::lumoracore
