#pragma once
// A grammar with the registration data of its language, read from one flat object, and the
// grammar configuration (embedded languages, token types, bracket selectors).

#include "LumoraCore/TextMate/Model/EncodedTokenMetadata.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::lumoracore {

struct LanguageRegistration {
    std::string name;
    std::optional<std::string> displayName;
    std::optional<std::vector<std::string>> aliases;
    std::optional<std::vector<std::string>> embeddedLangs;
    std::optional<std::vector<std::string>> embeddedLanguages;
    std::optional<std::vector<std::string>> embeddedLangsLazy;
    std::optional<std::vector<std::string>> balancedBracketSelectors;
    std::optional<std::vector<std::string>> unbalancedBracketSelectors;
    std::optional<std::string> foldingStopMarker;
    std::optional<std::string> foldingStartMarker;
    std::optional<std::vector<std::string>> injectTo;
    RawGrammar grammar;

    // The grammar with its name replaced by the registration's.
    RawGrammar rawGrammar() const;

    const std::string& scopeName() const { return grammar.scopeName; }
    const RawRuleCollection& repository() const { return grammar.repository; }
    const std::vector<RawRule>& patterns() const { return grammar.patterns; }
    const std::optional<std::map<std::string, RawRule>>& injections() const { return grammar.injections; }
    const std::optional<std::string>& injectionSelector() const { return grammar.injectionSelector; }
    const std::optional<std::vector<std::string>>& fileTypes() const { return grammar.fileTypes; }
    const std::optional<std::string>& firstLineMatch() const { return grammar.firstLineMatch; }
    const std::optional<TextMateLocation>& location() const { return grammar.location; }

    static std::expected<LanguageRegistration, GrammarDecodingError> decodeTree(const nlohmann::json& document);
    static std::expected<LanguageRegistration, GrammarDecodingError> decode(std::string_view json);
    static std::expected<LanguageRegistration, GrammarDecodingError> decodePreservingKeyOrder(std::string_view json);
    nlohmann::json encode() const;

    bool operator==(const LanguageRegistration&) const = default;
};

struct GrammarConfiguration {
    std::optional<std::map<std::string, std::int64_t>> embeddedLanguages;  // scope name to language id
    std::optional<std::map<std::string, StandardTokenType>> tokenTypes;    // scope selector to type
    std::optional<std::vector<std::string>> balancedBracketSelectors;
    std::optional<std::vector<std::string>> unbalancedBracketSelectors;

    static std::expected<GrammarConfiguration, GrammarDecodingError> decodeTree(const nlohmann::json& document);
    static std::expected<GrammarConfiguration, GrammarDecodingError> decode(std::string_view json);
    nlohmann::json encode() const;

    bool operator==(const GrammarConfiguration&) const = default;
};

}  // namespace zorvik::lumoracore
