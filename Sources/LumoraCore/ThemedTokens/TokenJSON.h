#pragma once
// The JSON trees behind the themed-token records' encode() and decode(), for the records of this
// folder that nest them. Included only by the sources of this folder.

#include "LumoraCore/ThemedTokens/ThemedToken.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zorvik::lumoracore::tokenjson {

using ojson = nlohmann::ordered_json;
template <class T>
using Result = ThemedTokenDecoded<T>;

ojson write(const ThemedToken& token);
ojson write(const TokenBase& base);
ojson write(const TokenStyles& styles);
ojson write(const ThemedTokenExplanation& explanation);
ojson write(const ThemedTokenScopeExplanation& explanation);
ojson write(const std::vector<ThemedTokenExplanation>& explanations);
ojson write(const ThemedTokenLines& lines);
ojson write(StandardTokenType type);
ojson write(const TokenStyleMap& map);
ojson write(const LumoraThemeRule& rule);
ojson write(TokenExplanationMode mode);
ojson write(const TokenRootStyle& style);
ojson write(const LumoraColorReplacementOption& option);
ojson write(const GrammarStateSnapshot& snapshot);
ojson write(const TokenizeWithThemeOptions& options);
ojson write(const TokensResult& result);

// Reads values while keeping the key path for the error.
class Reader {
public:
    using Kind = ThemedTokenDecodingError::Kind;

    std::unexpected<ThemedTokenDecodingError> fail(Kind kind, std::string message) const;
    std::unexpected<ThemedTokenDecodingError> mismatch(const ojson& value, const char* expected) const;

    Result<std::string> text(const ojson& v) const;
    Result<bool> boolean(const ojson& v) const;
    Result<std::int64_t> integer(const ojson& v) const;
    Result<std::vector<std::string>> texts(const ojson& v);
    Result<TokenStyleMap> textMap(const ojson& v);
    Result<StandardTokenType> tokenType(const ojson& v) const;
    Result<FontStyle> fontStyle(const ojson& v) const;

    Result<ThemedToken> token(const ojson& v);
    Result<TokenBase> base(const ojson& v);
    Result<TokenStyles> styles(const ojson& v);
    Result<ThemedTokenExplanation> explanation(const ojson& v);
    Result<ThemedTokenScopeExplanation> scopeExplanation(const ojson& v);
    Result<std::vector<ThemedTokenExplanation>> explanations(const ojson& v);
    Result<ThemedTokenLines> lines(const ojson& v);
    Result<LumoraThemeRule> themeRule(const ojson& v);

    // The object itself, or a type error.
    Result<bool> object(const ojson& v) const;

    // A member that stays absent when missing or null.
    template <class T, class F>
    Result<bool> optional(const ojson& object, const char* key, std::optional<T>& out, F&& read) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return true;
        path_.emplace_back(key);
        Result<T> value = read(*it);
        if (!value) return std::unexpected(std::move(value).error());
        path_.pop_back();
        out = std::move(*value);
        return true;
    }
    template <class T, class F>
    Result<bool> required(const ojson& object, const char* key, T& out, F&& read) {
        const auto it = object.find(key);
        if (it == object.end()) return fail(Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
        path_.emplace_back(key);
        if (it->is_null()) return fail(Kind::valueNotFound, "Expected a value but found null instead.");
        Result<T> value = read(*it);
        if (!value) return std::unexpected(std::move(value).error());
        path_.pop_back();
        out = std::move(*value);
        return true;
    }
    template <class T, class F>
    Result<std::vector<T>> list(const ojson& v, F&& element) {
        if (!v.is_array()) return mismatch(v, "an array");
        std::vector<T> out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            path_.push_back(std::to_string(i));
            if (v[i].is_null()) return fail(Kind::valueNotFound, "Expected a value but found null instead.");
            Result<T> e = element(v[i]);
            if (!e) return std::unexpected(std::move(e).error());
            path_.pop_back();
            out.push_back(std::move(*e));
        }
        return out;
    }

protected:
    std::vector<std::string> path_;
};

// The tree of a JSON text, or a data-corrupted error.
Result<ojson> parse(std::string_view text);

inline std::string dump(const ojson& tree) { return tree.dump(); }

}  // namespace zorvik::lumoracore::tokenjson
