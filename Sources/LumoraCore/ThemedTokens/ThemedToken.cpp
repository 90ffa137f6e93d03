#include "LumoraCore/ThemedTokens/ThemedToken.h"

#include "LumoraCore/Text/DebugLiteral.h"
#include "LumoraCore/ThemedTokens/TokenJSON.h"

#include "FileKitCore/Try.h"

#include <fmt/format.h>

#include <limits>

namespace zorvik::lumoracore {

namespace tokenjson {

ojson write(const TokenStyleMap& map) {
    ojson out = ojson::object();
    for (const auto& [key, value] : map) out[key] = value;
    return out;
}

ojson write(const LumoraThemeRule& rule) { return encodeThemeRule(rule); }

ojson write(TokenExplanationMode mode) {
    switch (mode) {
    case TokenExplanationMode::none: return false;
    case TokenExplanationMode::full: return true;
    case TokenExplanationMode::scopeName: return "scopeName";
    case TokenExplanationMode::tokenType: return "tokenType";
    }
    return false;
}

ojson write(const TokenRootStyle& style) {
    if (const std::string* css = style.styleText()) return *css;
    return false;
}

ojson write(const LumoraColorReplacementOption& option) {
    if (const std::string* colour = option.colorValue()) return *colour;
    return write(*option.themeMap());
}

ojson write(const GrammarStateSnapshot& snapshot) {
    ojson out = ojson::object();
    out["lang"] = snapshot.lang;
    out["theme"] = snapshot.theme;
    out["themes"] = snapshot.themes;
    out["scopes"] = snapshot.scopes;
    return out;
}

ojson write(const TokenizeWithThemeOptions& options) {
    ojson out = ojson::object();
    if (options.includeExplanation) out["includeExplanation"] = write(*options.includeExplanation);
    if (options.colorReplacements) {
        ojson map = ojson::object();
        for (const auto& [key, option] : *options.colorReplacements) map[key] = write(option);
        out["colorReplacements"] = std::move(map);
    }
    if (options.tokenizeMaxLineLength) out["tokenizeMaxLineLength"] = *options.tokenizeMaxLineLength;
    if (options.tokenizeTimeLimit) out["tokenizeTimeLimit"] = *options.tokenizeTimeLimit;
    if (options.grammarContextCode) out["grammarContextCode"] = *options.grammarContextCode;
    return out;
}

ojson write(const TokensResult& result) {
    ojson out = ojson::object();
    out["tokens"] = write(result.tokens);
    if (result.fg) out["fg"] = *result.fg;
    if (result.bg) out["bg"] = *result.bg;
    if (result.themeName) out["themeName"] = *result.themeName;
    if (result.rootStyle) out["rootStyle"] = write(*result.rootStyle);
    if (result.grammarState) {
        const GrammarState& state = *result.grammarState;
        GrammarStateSnapshot snapshot;
        snapshot.lang = state.lang();
        snapshot.theme = state.theme();
        snapshot.themes = state.themes();
        snapshot.scopes = state.scopes();
        out["grammarState"] = write(snapshot);
    }
    return out;
}

namespace {

const char* jsonTypeName(const ojson& v) {
    switch (v.type()) {
    case ojson::value_t::null: return "null";
    case ojson::value_t::boolean: return "a boolean";
    case ojson::value_t::number_integer:
    case ojson::value_t::number_unsigned:
    case ojson::value_t::number_float: return "a number";
    case ojson::value_t::string: return "a string";
    case ojson::value_t::array: return "an array";
    case ojson::value_t::object: return "an object";
    default: return "a value";
    }
}

}  // namespace

ojson write(StandardTokenType type) { return static_cast<std::uint32_t>(type); }

ojson write(const ThemedTokenScopeExplanation& explanation) {
    ojson out = ojson::object();
    out["scopeName"] = explanation.scopeName;
    if (explanation.themeMatches) {
        ojson rules = ojson::array();
        for (const LumoraThemeRule& r : *explanation.themeMatches) rules.push_back(write(r));
        out["themeMatches"] = std::move(rules);
    }
    return out;
}

ojson write(const ThemedTokenExplanation& explanation) {
    ojson out = ojson::object();
    out["content"] = explanation.content;
    ojson scopes = ojson::array();
    for (const auto& s : explanation.scopes) scopes.push_back(write(s));
    out["scopes"] = std::move(scopes);
    return out;
}

ojson write(const std::vector<ThemedTokenExplanation>& explanations) {
    ojson out = ojson::array();
    for (const auto& e : explanations) out.push_back(write(e));
    return out;
}

ojson write(const ThemedToken& token) {
    ojson out = ojson::object();
    out["content"] = token.content;
    out["offset"] = token.offset;
    if (token.type) out["type"] = write(*token.type);
    if (token.explanation) out["explanation"] = write(*token.explanation);
    if (token.color) out["color"] = *token.color;
    if (token.bgColor) out["bgColor"] = *token.bgColor;
    if (token.fontStyle) out["fontStyle"] = token.fontStyle->rawValue;
    if (token.htmlStyle) out["htmlStyle"] = write(*token.htmlStyle);
    if (token.htmlAttrs) out["htmlAttrs"] = write(*token.htmlAttrs);
    return out;
}

ojson write(const TokenBase& base) {
    ojson out = ojson::object();
    out["content"] = base.content;
    out["offset"] = base.offset;
    if (base.type) out["type"] = write(*base.type);
    if (base.explanation) out["explanation"] = write(*base.explanation);
    return out;
}

ojson write(const TokenStyles& styles) {
    ojson out = ojson::object();
    if (styles.color) out["color"] = *styles.color;
    if (styles.bgColor) out["bgColor"] = *styles.bgColor;
    if (styles.fontStyle) out["fontStyle"] = styles.fontStyle->rawValue;
    if (styles.htmlStyle) out["htmlStyle"] = write(*styles.htmlStyle);
    if (styles.htmlAttrs) out["htmlAttrs"] = write(*styles.htmlAttrs);
    if (styles.type) out["type"] = write(*styles.type);
    return out;
}

ojson write(const ThemedTokenLines& lines) {
    ojson out = ojson::array();
    for (const ThemedTokenLine& line : lines) {
        ojson tokens = ojson::array();
        for (const ThemedToken& t : line) tokens.push_back(write(t));
        out.push_back(std::move(tokens));
    }
    return out;
}

std::unexpected<ThemedTokenDecodingError> Reader::fail(Kind kind, std::string message) const {
    std::string joined;
    for (const std::string& key : path_) {
        if (!joined.empty()) joined += '.';
        joined += key;
    }
    return std::unexpected(ThemedTokenDecodingError(kind, std::move(joined), std::move(message)));
}

std::unexpected<ThemedTokenDecodingError> Reader::mismatch(const ojson& value, const char* expected) const {
    return fail(Kind::typeMismatch, fmt::format("Expected {} but found {} instead.", expected, jsonTypeName(value)));
}

Result<bool> Reader::object(const ojson& v) const {
    if (!v.is_object()) return mismatch(v, "an object");
    return true;
}

Result<std::string> Reader::text(const ojson& v) const {
    if (!v.is_string()) return mismatch(v, "a string");
    return v.get<std::string>();
}

Result<bool> Reader::boolean(const ojson& v) const {
    if (!v.is_boolean()) return mismatch(v, "a boolean");
    return v.get<bool>();
}

Result<std::int64_t> Reader::integer(const ojson& v) const {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(Kind::dataCorrupted, fmt::format("Number {} does not fit in a signed 64-bit integer.", n));
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^63 is the first double past the range.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
            static_cast<double>(static_cast<std::int64_t>(d)) == d)
            return static_cast<std::int64_t>(d);
        return fail(Kind::dataCorrupted, fmt::format("Number {} is not an integer in range.", d));
    }
    return mismatch(v, "a number");
}

Result<std::vector<std::string>> Reader::texts(const ojson& v) {
    return list<std::string>(v, [this](const ojson& e) { return text(e); });
}

Result<TokenStyleMap> Reader::textMap(const ojson& v) {
    ZORVIK_TRY(object(v));
    TokenStyleMap out;
    for (auto it = v.begin(); it != v.end(); ++it) {
        path_.push_back(it.key());
        std::string value = ZORVIK_TRY(text(*it));
        path_.pop_back();
        out.insert_or_assign(it.key(), std::move(value));
    }
    return out;
}

Result<StandardTokenType> Reader::tokenType(const ojson& v) const {
    const std::int64_t n = ZORVIK_TRY(integer(v));
    if (n < 0 || n > 3)
        return fail(Kind::dataCorrupted, fmt::format("Cannot initialize StandardTokenType from invalid value {}.", n));
    return *standardTokenTypeFromRaw(static_cast<std::uint32_t>(n));
}

Result<FontStyle> Reader::fontStyle(const ojson& v) const {
    const std::int64_t n = ZORVIK_TRY(integer(v));
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        return fail(Kind::dataCorrupted, fmt::format("Number {} does not fit in a signed 32-bit integer.", n));
    return FontStyle(static_cast<std::int32_t>(n));
}

Result<ThemedTokenScopeExplanation> Reader::scopeExplanation(const ojson& v) {
    ZORVIK_TRY(object(v));
    ThemedTokenScopeExplanation out;
    ZORVIK_TRY(required(v, "scopeName", out.scopeName, [this](const ojson& e) { return text(e); }));
    ZORVIK_TRY(optional(v, "themeMatches", out.themeMatches, [this](const ojson& e) {
        return list<LumoraThemeRule>(e, [this](const ojson& r) { return themeRule(r); });
    }));
    return out;
}

Result<ThemedTokenExplanation> Reader::explanation(const ojson& v) {
    ZORVIK_TRY(object(v));
    ThemedTokenExplanation out;
    ZORVIK_TRY(required(v, "content", out.content, [this](const ojson& e) { return text(e); }));
    ZORVIK_TRY(required(v, "scopes", out.scopes, [this](const ojson& e) {
        return list<ThemedTokenScopeExplanation>(e, [this](const ojson& s) { return scopeExplanation(s); });
    }));
    return out;
}

Result<std::vector<ThemedTokenExplanation>> Reader::explanations(const ojson& v) {
    return list<ThemedTokenExplanation>(v, [this](const ojson& e) { return explanation(e); });
}

Result<TokenBase> Reader::base(const ojson& v) {
    ZORVIK_TRY(object(v));
    TokenBase out;
    ZORVIK_TRY(required(v, "content", out.content, [this](const ojson& e) { return text(e); }));
    ZORVIK_TRY(required(v, "offset", out.offset, [this](const ojson& e) { return integer(e); }));
    ZORVIK_TRY(optional(v, "type", out.type, [this](const ojson& e) { return tokenType(e); }));
    ZORVIK_TRY(optional(v, "explanation", out.explanation, [this](const ojson& e) { return explanations(e); }));
    return out;
}

Result<TokenStyles> Reader::styles(const ojson& v) {
    ZORVIK_TRY(object(v));
    TokenStyles out;
    ZORVIK_TRY(optional(v, "color", out.color, [this](const ojson& e) { return text(e); }));
    ZORVIK_TRY(optional(v, "bgColor", out.bgColor, [this](const ojson& e) { return text(e); }));
    ZORVIK_TRY(optional(v, "fontStyle", out.fontStyle, [this](const ojson& e) { return fontStyle(e); }));
    ZORVIK_TRY(optional(v, "htmlStyle", out.htmlStyle, [this](const ojson& e) { return textMap(e); }));
    ZORVIK_TRY(optional(v, "htmlAttrs", out.htmlAttrs, [this](const ojson& e) { return textMap(e); }));
    ZORVIK_TRY(optional(v, "type", out.type, [this](const ojson& e) { return tokenType(e); }));
    return out;
}

Result<ThemedToken> Reader::token(const ojson& v) {
    const TokenBase b = ZORVIK_TRY(base(v));
    const TokenStyles s = ZORVIK_TRY(styles(v));
    return ThemedToken::combining(b, s);
}

Result<ThemedTokenLines> Reader::lines(const ojson& v) {
    return list<ThemedTokenLine>(v, [this](const ojson& line) {
        return list<ThemedToken>(line, [this](const ojson& t) { return token(t); });
    });
}

static Result<LumoraThemeTokenSettings> ruleSettings(Reader& reader, const ojson& v) {
    ZORVIK_TRY(reader.object(v));
    LumoraThemeTokenSettings s;
    const auto texts = [&reader](const ojson& e) { return reader.text(e); };
    ZORVIK_TRY(reader.optional(v, "fontStyle", s.fontStyle, texts));
    ZORVIK_TRY(reader.optional(v, "foreground", s.foreground, texts));
    ZORVIK_TRY(reader.optional(v, "background", s.background, texts));
    return s;
}

Result<LumoraThemeRule> Reader::themeRule(const ojson& v) {
    ZORVIK_TRY(object(v));
    LumoraThemeRule r;
    ZORVIK_TRY(optional(v, "name", r.name, [this](const ojson& e) { return text(e); }));
    ZORVIK_TRY(optional(v, "scope", r.scope, [this](const ojson& e) -> Result<LumoraThemeScope> {
        if (e.is_string()) return LumoraThemeScope(e.get<std::string>());
        if (e.is_array() && std::all_of(e.begin(), e.end(), [](const ojson& s) { return s.is_string(); }))
            return LumoraThemeScope(e.get<std::vector<std::string>>());
        return fail(Kind::typeMismatch, themeScopeTypeMessage);
    }));
    ZORVIK_TRY(optional(v, "settings", r.settings, [this](const ojson& e) { return ruleSettings(*this, e); }));
    return r;
}

Result<ojson> parse(std::string_view text) {
    ojson tree = ojson::parse(text, nullptr, false);
    if (tree.is_discarded())
        return std::unexpected(ThemedTokenDecodingError(ThemedTokenDecodingError::Kind::dataCorrupted, "",
                                                        "The given data was not valid JSON."));
    return tree;
}

namespace {

struct ResultReader : Reader {
    Result<TokenExplanationMode> explanationMode(const ojson& v) const {
        if (v.is_boolean()) return v.get<bool>() ? TokenExplanationMode::full : TokenExplanationMode::none;
        const std::string s = ZORVIK_TRY(text(v));
        if (s == "scopeName") return TokenExplanationMode::scopeName;
        if (s == "tokenType") return TokenExplanationMode::tokenType;
        return fail(Kind::dataCorrupted, "Unsupported explanation mode " + text::debugLiteral(s) + ".");
    }
    Result<TokenRootStyle> rootStyle(const ojson& v) const {
        if (v.is_string()) return TokenRootStyle::style(v.get<std::string>());
        const bool flag = ZORVIK_TRY(boolean(v));
        if (flag) return fail(Kind::dataCorrupted, "Lumora rootStyle accepts a string or false, but not true.");
        return TokenRootStyle::disabled();
    }
    Result<LumoraColorReplacementOption> replacementOption(const ojson& v) {
        if (v.is_string()) return LumoraColorReplacementOption::color(v.get<std::string>());
        return LumoraColorReplacementOption::theme(ZORVIK_TRY(textMap(v)));
    }
    Result<ColorReplacementOverrides> overrides(const ojson& v) {
        ZORVIK_TRY(object(v));
        ColorReplacementOverrides out;
        for (auto it = v.begin(); it != v.end(); ++it) {
            path_.push_back(it.key());
            LumoraColorReplacementOption option = ZORVIK_TRY(replacementOption(*it));
            path_.pop_back();
            out.insert_or_assign(it.key(), std::move(option));
        }
        return out;
    }
    Result<GrammarStateSnapshot> snapshot(const ojson& v) {
        ZORVIK_TRY(object(v));
        GrammarStateSnapshot out;
        ZORVIK_TRY(required(v, "lang", out.lang, [this](const ojson& e) { return text(e); }));
        ZORVIK_TRY(required(v, "theme", out.theme, [this](const ojson& e) { return text(e); }));
        ZORVIK_TRY(required(v, "themes", out.themes, [this](const ojson& e) { return texts(e); }));
        ZORVIK_TRY(required(v, "scopes", out.scopes, [this](const ojson& e) { return texts(e); }));
        return out;
    }
    Result<TokenizeWithThemeOptions> options(const ojson& v) {
        ZORVIK_TRY(object(v));
        TokenizeWithThemeOptions out;
        ZORVIK_TRY(optional(v, "includeExplanation", out.includeExplanation,
                            [this](const ojson& e) { return explanationMode(e); }));
        ZORVIK_TRY(optional(v, "colorReplacements", out.colorReplacements, [this](const ojson& e) { return overrides(e); }));
        ZORVIK_TRY(optional(v, "tokenizeMaxLineLength", out.tokenizeMaxLineLength,
                            [this](const ojson& e) { return integer(e); }));
        ZORVIK_TRY(optional(v, "tokenizeTimeLimit", out.tokenizeTimeLimit, [this](const ojson& e) { return integer(e); }));
        ZORVIK_TRY(optional(v, "grammarContextCode", out.grammarContextCode, [this](const ojson& e) { return text(e); }));
        return out;
    }
    Result<TokensResult> result(const ojson& v) {
        ZORVIK_TRY(object(v));
        TokensResult out;
        ZORVIK_TRY(required(v, "tokens", out.tokens, [this](const ojson& e) { return lines(e); }));
        ZORVIK_TRY(optional(v, "fg", out.fg, [this](const ojson& e) { return text(e); }));
        ZORVIK_TRY(optional(v, "bg", out.bg, [this](const ojson& e) { return text(e); }));
        ZORVIK_TRY(optional(v, "themeName", out.themeName, [this](const ojson& e) { return text(e); }));
        ZORVIK_TRY(optional(v, "rootStyle", out.rootStyle, [this](const ojson& e) { return rootStyle(e); }));
        std::optional<GrammarStateSnapshot> state;
        ZORVIK_TRY(optional(v, "grammarState", state, [this](const ojson& e) { return snapshot(e); }));
        if (state) out.grammarState = std::make_shared<const DecodedGrammarState>(std::move(*state));
        return out;
    }
};

template <class T, class F>
Result<T> decodeWith(std::string_view text, F read) {
    auto tree = parse(text);
    if (!tree) return std::unexpected(std::move(tree).error());
    ResultReader reader;
    return (reader.*read)(*tree);
}

}  // namespace

}  // namespace tokenjson

std::string ThemedTokenDecodingError::describe() const {
    return codingPath.empty() ? message : fmt::format("{} (at {})", message, codingPath);
}

ThemedToken ThemedToken::combining(const TokenBase& base, const TokenStyles& styles) {
    return ThemedToken{base.content,   base.offset,       base.type,         base.explanation, styles.color,
                       styles.bgColor, styles.fontStyle, styles.htmlStyle, styles.htmlAttrs};
}

TokenStyles ThemedToken::styles() const { return TokenStyles{color, bgColor, fontStyle, htmlStyle, htmlAttrs, type}; }

TokenBase ThemedToken::base() const { return TokenBase{content, offset, type, explanation}; }

std::vector<std::string> DecodedGrammarState::getScopes(const std::optional<std::string>& theme) const {
    if (!theme || *theme == values_.theme) return values_.scopes;
    return {};
}

bool TokensResult::operator==(const TokensResult& other) const {
    if (tokens != other.tokens || fg != other.fg || bg != other.bg || themeName != other.themeName ||
        rootStyle != other.rootStyle)
        return false;
    if (!grammarState || !other.grammarState) return !grammarState && !other.grammarState;
    const GrammarState& a = *grammarState;
    const GrammarState& b = *other.grammarState;
    return a.lang() == b.lang() && a.theme() == b.theme() && a.themes() == b.themes() && a.scopes() == b.scopes();
}

using tokenjson::ResultReader;
using tokenjson::decodeWith;
using tokenjson::dump;

#define ZORVIK_TOKEN_RECORD_JSON(Record, readMember)                                                  \
    std::string Record::encode() const { return dump(tokenjson::write(*this)); }                      \
    ThemedTokenDecoded<Record> Record::decode(std::string_view json) {                                \
        return decodeWith<Record>(json, &ResultReader::readMember);                                  \
    }

ZORVIK_TOKEN_RECORD_JSON(ThemedTokenScopeExplanation, scopeExplanation)
ZORVIK_TOKEN_RECORD_JSON(ThemedTokenExplanation, explanation)
ZORVIK_TOKEN_RECORD_JSON(TokenStyles, styles)
ZORVIK_TOKEN_RECORD_JSON(TokenBase, base)
ZORVIK_TOKEN_RECORD_JSON(ThemedToken, token)
ZORVIK_TOKEN_RECORD_JSON(TokenizeWithThemeOptions, options)
ZORVIK_TOKEN_RECORD_JSON(GrammarStateSnapshot, snapshot)
ZORVIK_TOKEN_RECORD_JSON(TokensResult, result)

#undef ZORVIK_TOKEN_RECORD_JSON

}  // namespace zorvik::lumoracore
