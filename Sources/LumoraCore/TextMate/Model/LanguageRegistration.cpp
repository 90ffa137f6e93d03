#include "LumoraCore/TextMate/Model/LanguageRegistration.h"

#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"
#include "LumoraCore/TextMate/Model/RawGrammarCoding.h"

namespace zorvik::lumoracore {

namespace {

using json = nlohmann::json;
using Kind = GrammarDecodingError::Kind;

std::expected<json, GrammarDecodingError> parsed(std::string_view text) {
    auto document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded()) return std::unexpected(GrammarDecodingError(Kind::dataCorrupted, "", "not valid JSON"));
    return document;
}

}  // namespace

RawGrammar LanguageRegistration::rawGrammar() const {
    RawGrammar out = grammar;
    out.name = name;
    return out;
}

std::expected<LanguageRegistration, GrammarDecodingError> LanguageRegistration::decodeTree(const nlohmann::json& document) {
    RawGrammarCoding coder;
    auto grammar = coder.grammar(document);
    if (!grammar) return std::unexpected(std::move(grammar).error());
    LanguageRegistration out;
    out.grammar = std::move(*grammar);
    coder = RawGrammarCoding{};
    auto name = coder.required<std::string>(document, "name", &RawGrammarCoding::text);
    if (!name) return std::unexpected(std::move(name).error());
    out.name = std::move(*name);

#define ZORVIK_DECODE(field, Type, decoder)                                          \
    {                                                                                \
        auto decoded = coder.optional<Type>(document, #field, &RawGrammarCoding::decoder); \
        if (!decoded) return std::unexpected(std::move(decoded).error());            \
        out.field = std::move(*decoded);                                             \
    }
    ZORVIK_DECODE(displayName, std::string, text)
    ZORVIK_DECODE(aliases, std::vector<std::string>, textList)
    ZORVIK_DECODE(embeddedLangs, std::vector<std::string>, textList)
    ZORVIK_DECODE(embeddedLanguages, std::vector<std::string>, textList)
    ZORVIK_DECODE(embeddedLangsLazy, std::vector<std::string>, textList)
    ZORVIK_DECODE(balancedBracketSelectors, std::vector<std::string>, textList)
    ZORVIK_DECODE(unbalancedBracketSelectors, std::vector<std::string>, textList)
    ZORVIK_DECODE(foldingStopMarker, std::string, text)
    ZORVIK_DECODE(foldingStartMarker, std::string, text)
    ZORVIK_DECODE(injectTo, std::vector<std::string>, textList)
#undef ZORVIK_DECODE
    return out;
}

std::expected<LanguageRegistration, GrammarDecodingError> LanguageRegistration::decode(std::string_view text) {
    auto document = parsed(text);
    if (!document) return std::unexpected(std::move(document).error());
    return decodeTree(*document);
}

std::expected<LanguageRegistration, GrammarDecodingError> LanguageRegistration::decodePreservingKeyOrder(
    std::string_view text) {
    auto registration = decode(text);
    if (!registration) return registration;
    if (registration->grammar.injections)
        registration->grammar.injectionKeyOrder = JSONKeyOrder::keys({"injections"}, text);
    return registration;
}

nlohmann::json LanguageRegistration::encode() const {
    json out = rawGrammar().encode();
    out["name"] = name;
    if (displayName) out["displayName"] = *displayName;
    if (aliases) out["aliases"] = *aliases;
    if (embeddedLangs) out["embeddedLangs"] = *embeddedLangs;
    if (embeddedLanguages) out["embeddedLanguages"] = *embeddedLanguages;
    if (embeddedLangsLazy) out["embeddedLangsLazy"] = *embeddedLangsLazy;
    if (balancedBracketSelectors) out["balancedBracketSelectors"] = *balancedBracketSelectors;
    if (unbalancedBracketSelectors) out["unbalancedBracketSelectors"] = *unbalancedBracketSelectors;
    if (foldingStopMarker) out["foldingStopMarker"] = *foldingStopMarker;
    if (foldingStartMarker) out["foldingStartMarker"] = *foldingStartMarker;
    if (injectTo) out["injectTo"] = *injectTo;
    return out;
}

std::expected<GrammarConfiguration, GrammarDecodingError> GrammarConfiguration::decodeTree(const nlohmann::json& document) {
    RawGrammarCoding coder;
    if (!document.is_object()) return coder.mismatch(document, "an object");
    GrammarConfiguration out;
    if (const auto it = document.find("embeddedLanguages"); it != document.end() && !it->is_null()) {
        coder.path.emplace_back("embeddedLanguages");
        if (!it->is_object()) return coder.mismatch(*it, "an object");
        std::map<std::string, std::int64_t> languages;
        for (const auto& [scope, value] : it->items()) {
            coder.path.push_back(scope);
            auto id = coder.integer(value);
            if (!id) return std::unexpected(std::move(id).error());
            coder.path.pop_back();
            languages.emplace(scope, *id);
        }
        coder.path.pop_back();
        out.embeddedLanguages = std::move(languages);
    }
    if (const auto it = document.find("tokenTypes"); it != document.end() && !it->is_null()) {
        coder.path.emplace_back("tokenTypes");
        if (!it->is_object()) return coder.mismatch(*it, "an object");
        std::map<std::string, StandardTokenType> types;
        for (const auto& [selector, value] : it->items()) {
            coder.path.push_back(selector);
            auto raw = coder.integer(value);
            if (!raw) return std::unexpected(std::move(raw).error());
            const auto type = *raw >= 0 && *raw <= 3 ? standardTokenTypeFromRaw(static_cast<std::uint32_t>(*raw))
                                                     : std::nullopt;
            if (!type) return coder.fail(Kind::dataCorrupted, "a token type is 0, 1, 2 or 3");
            coder.path.pop_back();
            types.emplace(selector, *type);
        }
        coder.path.pop_back();
        out.tokenTypes = std::move(types);
    }
    auto balanced = coder.optional<std::vector<std::string>>(document, "balancedBracketSelectors", &RawGrammarCoding::textList);
    if (!balanced) return std::unexpected(std::move(balanced).error());
    out.balancedBracketSelectors = std::move(*balanced);
    auto unbalanced =
        coder.optional<std::vector<std::string>>(document, "unbalancedBracketSelectors", &RawGrammarCoding::textList);
    if (!unbalanced) return std::unexpected(std::move(unbalanced).error());
    out.unbalancedBracketSelectors = std::move(*unbalanced);
    return out;
}

std::expected<GrammarConfiguration, GrammarDecodingError> GrammarConfiguration::decode(std::string_view text) {
    auto document = parsed(text);
    if (!document) return std::unexpected(std::move(document).error());
    return decodeTree(*document);
}

nlohmann::json GrammarConfiguration::encode() const {
    json out = json::object();
    if (embeddedLanguages) out["embeddedLanguages"] = *embeddedLanguages;
    if (tokenTypes) {
        json types = json::object();
        for (const auto& [selector, type] : *tokenTypes) types[selector] = static_cast<std::uint32_t>(type);
        out["tokenTypes"] = std::move(types);
    }
    if (balancedBracketSelectors) out["balancedBracketSelectors"] = *balancedBracketSelectors;
    if (unbalancedBracketSelectors) out["unbalancedBracketSelectors"] = *unbalancedBracketSelectors;
    return out;
}

}  // namespace zorvik::lumoracore
