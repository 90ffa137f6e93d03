#pragma once
// The decoder and encoder behind the raw grammar model. Only the model's own files include it.

#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zorvik::lumoracore {

struct RawGrammarCoding {
    template <class T>
    using Result = std::expected<T, GrammarDecodingError>;
    using Kind = GrammarDecodingError::Kind;
    using json = nlohmann::json;

    // The key path of the value being decoded, joined only when decoding fails.
    std::vector<std::string> path;
    int depth = 0;

    GrammarDecodingError failure(Kind kind, std::string message) const;
    std::unexpected<GrammarDecodingError> fail(Kind kind, std::string message) const {
        return std::unexpected(failure(kind, std::move(message)));
    }
    std::unexpected<GrammarDecodingError> mismatch(const json& value, const char* expected) const;

    // Enters a nested object or array; fails beyond the decoding depth.
    Result<bool> enter();
    void leave() { --depth; }

    Result<RawGrammar> grammar(const json& value);
    Result<RawRule> rule(const json& value);
    Result<RawRuleCollection> collection(const json& value);
    Result<TextMateLocation> location(const json& value);
    Result<std::vector<RawRule>> ruleList(const json& value);
    Result<std::vector<std::string>> textList(const json& value);
    Result<std::string> text(const json& value);
    Result<std::int64_t> integer(const json& value);

    // A member that counts as absent when missing or null.
    template <class T, class Decode>
    Result<std::optional<T>> optional(const json& object, const char* key, Decode decode) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return std::optional<T>();
        path.emplace_back(key);
        auto value = (this->*decode)(*it);
        if (!value) return std::unexpected(std::move(value).error());
        path.pop_back();
        return std::optional<T>(std::move(*value));
    }
    // A required member: missing is keyNotFound, null is valueNotFound.
    template <class T, class Decode>
    Result<T> required(const json& object, const char* key, Decode decode) {
        const auto it = object.find(key);
        if (it == object.end()) return fail(Kind::keyNotFound, std::string("no value for key \"") + key + "\"");
        path.emplace_back(key);
        if (it->is_null()) return fail(Kind::valueNotFound, "null where a value is required");
        auto value = (this->*decode)(*it);
        if (!value) return std::unexpected(std::move(value).error());
        path.pop_back();
        return std::move(*value);
    }

    static json encodeGrammar(const RawGrammar& grammar);
    static json encodeRule(const RawRule& rule);
    static json encodeCollection(const RawRuleCollection& collection);
    static json encodeLocation(const TextMateLocation& location);
};

}  // namespace zorvik::lumoracore
