#pragma once
// The records of themed output: a token is a piece of the source text with the colours and font
// style a theme gives it; a text is a list of lines, each the list of its tokens in text order.
// Texts are UTF-8; every offset and length counts UTF-16 code units of the whole source text.
//
// JSON forms: an absent optional field is not written; a missing or null key reads as absent;
// unknown keys are ignored; a failed read yields no record.

#include "LumoraCore/TextMate/Model/EncodedTokenMetadata.h"
#include "LumoraCore/TextMate/Theme/LumoraTheme.h"

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::lumoracore {

// Why a themed-token JSON text did not read.
struct ThemedTokenDecodingError final : filekitcore::ErrorOf<ThemedTokenDecodingError> {
    enum class Kind { dataCorrupted, typeMismatch, keyNotFound, valueNotFound };

    Kind kind = Kind::dataCorrupted;
    std::string codingPath{};  // for example "tokens.0.2.offset"; empty for the top level
    std::string message{};

    ThemedTokenDecodingError() = default;
    ThemedTokenDecodingError(Kind k, std::string path, std::string text)
        : kind(k), codingPath(std::move(path)), message(std::move(text)) {}
    std::string describe() const override;
    bool operator==(const ThemedTokenDecodingError&) const = default;
};

template <class T>
using ThemedTokenDecoded = std::expected<T, ThemedTokenDecodingError>;

// Property (or custom-property) name to value; also extra HTML attributes.
using TokenStyleMap = std::map<std::string, std::string>;

struct ThemedTokenScopeExplanation {
    std::string scopeName{};
    std::optional<std::vector<LumoraThemeRule>> themeMatches{};  // the theme rules that matched the scope

    std::string encode() const;
    static ThemedTokenDecoded<ThemedTokenScopeExplanation> decode(std::string_view json);
    bool operator==(const ThemedTokenScopeExplanation&) const = default;
};

struct ThemedTokenExplanation {
    std::string content{};  // the text it explains
    std::vector<ThemedTokenScopeExplanation> scopes{};

    std::string encode() const;
    static ThemedTokenDecoded<ThemedTokenExplanation> decode(std::string_view json);
    bool operator==(const ThemedTokenExplanation&) const = default;
};

// The style half of a token: one theme's part of a token with variants, and the input of the CSS
// declarations.
struct TokenStyles {
    std::optional<std::string> color{};
    std::optional<std::string> bgColor{};
    std::optional<FontStyle> fontStyle{};
    std::optional<TokenStyleMap> htmlStyle{};
    std::optional<TokenStyleMap> htmlAttrs{};
    std::optional<StandardTokenType> type{};

    std::string encode() const;
    static ThemedTokenDecoded<TokenStyles> decode(std::string_view json);
    bool operator==(const TokenStyles&) const = default;
};

// The colour-free half of a token.
struct TokenBase {
    std::string content{};
    std::int64_t offset = 0;
    std::optional<StandardTokenType> type{};
    std::optional<std::vector<ThemedTokenExplanation>> explanation{};

    std::string encode() const;
    static ThemedTokenDecoded<TokenBase> decode(std::string_view json);
    bool operator==(const TokenBase&) const = default;
};

struct ThemedToken {
    std::string content{};
    std::int64_t offset = 0;
    std::optional<StandardTokenType> type{};
    std::optional<std::vector<ThemedTokenExplanation>> explanation{};
    std::optional<std::string> color{};
    std::optional<std::string> bgColor{};
    std::optional<FontStyle> fontStyle{};
    std::optional<TokenStyleMap> htmlStyle{};  // CSS declarations
    std::optional<TokenStyleMap> htmlAttrs{};

    // Text, offset, type and explanation from the base, the rest from the styles (whose type is
    // not taken).
    static ThemedToken combining(const TokenBase& base, const TokenStyles& styles);

    TokenStyles styles() const;
    TokenBase base() const;

    std::string encode() const;
    static ThemedTokenDecoded<ThemedToken> decode(std::string_view json);
    bool operator==(const ThemedToken&) const = default;
};

using ThemedTokenLine = std::vector<ThemedToken>;
using ThemedTokenLines = std::vector<ThemedTokenLine>;

// JSON: false, true, "scopeName", "tokenType".
enum class TokenExplanationMode { none, full, scopeName, tokenType };

// The style of the output's root element, or none at all. JSON: the style text, or false.
struct TokenRootStyle {
    struct Disabled {
        bool operator==(const Disabled&) const = default;
    };
    std::variant<std::string, Disabled> value{};

    static TokenRootStyle style(std::string css) { return {std::move(css)}; }
    static TokenRootStyle disabled() { return {Disabled{}}; }
    bool isDisabled() const { return std::holds_alternative<Disabled>(value); }
    const std::string* styleText() const { return std::get_if<std::string>(&value); }
    bool operator==(const TokenRootStyle&) const = default;
};

using ColorReplacementMap = std::map<std::string, std::string>;  // colour to replace -> colour shown

// An override of one tokenization's colours: a replacement colour for every theme (under the
// colour it replaces), or a replacement map for the one theme named by its key.
// JSON: the colour text, or an object of texts.
struct LumoraColorReplacementOption {
    std::variant<std::string, ColorReplacementMap> value{};

    static LumoraColorReplacementOption color(std::string c) { return {std::move(c)}; }
    static LumoraColorReplacementOption theme(ColorReplacementMap m) { return {std::move(m)}; }
    const std::string* colorValue() const { return std::get_if<std::string>(&value); }
    const ColorReplacementMap* themeMap() const { return std::get_if<ColorReplacementMap>(&value); }
    bool operator==(const LumoraColorReplacementOption&) const = default;
};

using ColorReplacementOverrides = std::map<std::string, LumoraColorReplacementOption>;

struct TokenizeWithThemeOptions {
    std::optional<TokenExplanationMode> includeExplanation{};
    std::optional<ColorReplacementOverrides> colorReplacements{};
    std::optional<std::int64_t> tokenizeMaxLineLength{};
    std::optional<std::int64_t> tokenizeTimeLimit{};
    std::optional<std::string> grammarContextCode{};

    TokenExplanationMode resolvedExplanationMode() const {
        return includeExplanation.value_or(TokenExplanationMode::none);
    }
    std::int64_t resolvedMaxLineLength() const { return tokenizeMaxLineLength.value_or(0); }
    std::int64_t resolvedTimeLimit() const { return tokenizeTimeLimit.value_or(500); }

    std::string encode() const;
    static ThemedTokenDecoded<TokenizeWithThemeOptions> decode(std::string_view json);
    bool operator==(const TokenizeWithThemeOptions&) const = default;
};

// The grammar state after a text; immutable once made, so it may be shared between threads.
class GrammarState {
public:
    virtual ~GrammarState() = default;
    virtual std::string lang() const = 0;
    virtual std::string theme() const = 0;
    virtual std::vector<std::string> themes() const = 0;
    virtual std::vector<std::string> scopes() const = 0;
    virtual std::vector<std::string> getScopes(const std::optional<std::string>& theme) const = 0;
    std::vector<std::string> getScopes() const { return getScopes(std::nullopt); }
};

// The JSON form of a grammar state.
struct GrammarStateSnapshot {
    std::string lang{};
    std::string theme{};
    std::vector<std::string> themes{};
    std::vector<std::string> scopes{};

    std::string encode() const;
    static ThemedTokenDecoded<GrammarStateSnapshot> decode(std::string_view json);
    bool operator==(const GrammarStateSnapshot&) const = default;
};

// A grammar state as read back from JSON.
class DecodedGrammarState final : public GrammarState {
public:
    explicit DecodedGrammarState(GrammarStateSnapshot values) : values_(std::move(values)) {}
    std::string lang() const override { return values_.lang; }
    std::string theme() const override { return values_.theme; }
    std::vector<std::string> themes() const override { return values_.themes; }
    std::vector<std::string> scopes() const override { return values_.scopes; }
    // The scopes for no theme or for exactly its own theme name; none for any other name.
    std::vector<std::string> getScopes(const std::optional<std::string>& theme) const override;
    using GrammarState::getScopes;

private:
    GrammarStateSnapshot values_;
};

struct TokensResult {
    ThemedTokenLines tokens{};
    std::optional<std::string> fg{};
    std::optional<std::string> bg{};
    std::optional<std::string> themeName{};
    std::optional<TokenRootStyle> rootStyle{};
    std::shared_ptr<const GrammarState> grammarState;  // null when absent; shared between copies

    std::string encode() const;
    static ThemedTokenDecoded<TokensResult> decode(std::string_view json);
    // Grammar states compare by their four values, not by identity.
    bool operator==(const TokensResult& other) const;
};

}  // namespace zorvik::lumoracore
