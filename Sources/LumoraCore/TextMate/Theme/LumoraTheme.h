#pragma once
// A colour theme as written (TextMate style, with its JSON form) and the resolved theme that
// normalisation makes of it: a type, a rule list whose first rule carries the default colours,
// the default colours themselves, and hex stand-ins for colours given by name.

#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"

#include "FileKitCore/AnyError.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::lumoracore {

class Theme;
struct TextMateThemeError;

struct LumoraThemeType {
    std::string rawValue;

    LumoraThemeType() = default;
    LumoraThemeType(std::string raw) : rawValue(std::move(raw)) {}  // NOLINT: from a literal or raw value
    LumoraThemeType(const char* raw) : rawValue(raw) {}              // NOLINT
    static LumoraThemeType light() { return {"light"}; }
    static LumoraThemeType dark() { return {"dark"}; }
    bool isLight() const { return rawValue == "light"; }
    bool operator==(const LumoraThemeType&) const = default;
};

// One selector text, or a list of them.
struct LumoraThemeScope {
    std::variant<std::string, std::vector<std::string>> value;

    LumoraThemeScope() = default;
    LumoraThemeScope(std::string text) : value(std::move(text)) {}               // NOLINT
    LumoraThemeScope(const char* text) : value(std::string(text)) {}             // NOLINT
    LumoraThemeScope(std::vector<std::string> list) : value(std::move(list)) {}  // NOLINT
    bool isString() const { return std::holds_alternative<std::string>(value); }
    const std::string* string() const { return std::get_if<std::string>(&value); }
    // The list form: one element for a single text.
    std::vector<std::string> values() const;
    bool operator==(const LumoraThemeScope&) const = default;
};

struct LumoraThemeTokenSettings {
    std::optional<std::string> fontStyle;  // words separated by spaces
    std::optional<std::string> foreground;
    std::optional<std::string> background;
    bool operator==(const LumoraThemeTokenSettings&) const = default;
};

struct LumoraThemeRule {
    std::optional<std::string> name;
    std::optional<LumoraThemeScope> scope;
    std::optional<LumoraThemeTokenSettings> settings;
    bool operator==(const LumoraThemeRule&) const = default;
};

// A rule as the theme's JSON writes it: name, scope and settings, absent members left out.
nlohmann::ordered_json encodeThemeRule(const LumoraThemeRule& rule);

struct LumoraSemanticTokenSettings {
    std::optional<std::string> foreground;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> strikethrough;
    bool operator==(const LumoraSemanticTokenSettings&) const = default;
};

using LumoraSemanticTokenColor = std::variant<std::string, LumoraSemanticTokenSettings>;

// Any JSON value; numbers compare as doubles (a NaN equals nothing).
struct LumoraJSONValue {
    using Array = std::vector<LumoraJSONValue>;
    using Object = std::map<std::string, LumoraJSONValue>;
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value = nullptr;
    bool operator==(const LumoraJSONValue&) const = default;
};

// Why a theme document did not decode: the kind of failure and the key path at fault.
struct ThemeDecodingError final : filekitcore::ErrorOf<ThemeDecodingError> {
    enum class Kind { dataCorrupted, typeMismatch, keyNotFound, valueNotFound, tooDeep };

    Kind kind = Kind::dataCorrupted;
    std::string codingPath;  // for example "settings.2.scope"; empty for the top level
    std::string message;

    ThemeDecodingError() = default;
    ThemeDecodingError(Kind k, std::string path, std::string text)
        : kind(k), codingPath(std::move(path)), message(std::move(text)) {}
    std::string describe() const override;
    bool operator==(const ThemeDecodingError&) const = default;
};

inline constexpr const char* themeScopeTypeMessage = "A theme scope must be a string or an array of strings.";

struct LumoraResolvedTheme;

struct LumoraTheme {
    std::optional<std::string> name;
    std::optional<std::string> displayName;
    std::optional<LumoraThemeType> type;
    std::optional<std::vector<LumoraThemeRule>> settings;
    std::optional<std::vector<LumoraThemeRule>> tokenColors;
    std::optional<std::string> foreground;  // "fg"
    std::optional<std::string> background;  // "bg"
    std::optional<std::map<std::string, std::string>> colorReplacements;
    std::optional<std::map<std::string, std::string>> colors;  // the string members of "colors"
    std::optional<std::map<std::string, LumoraJSONValue>> nonStringColors;  // all other members
    std::optional<std::string> schema;  // "$schema"
    std::optional<std::string> include;
    std::optional<bool> semanticHighlighting;
    std::optional<std::map<std::string, LumoraSemanticTokenColor>> semanticTokenColors;
    JSONKeyOrderHint colorsKeyOrder;  // the member order of "colors" in the text; never compared

    std::optional<std::string>& fg() { return foreground; }
    std::optional<std::string>& bg() { return background; }

    static std::expected<LumoraTheme, ThemeDecodingError> decode(std::string_view json);
    static std::expected<LumoraTheme, ThemeDecodingError> decodeTree(const nlohmann::json& document);
    // Decoding, and the member order of "colors" when the theme has colours.
    static std::expected<LumoraTheme, ThemeDecodingError> decodePreservingKeyOrder(std::string_view json);
    std::string encode() const;  // JSON text

    LumoraResolvedTheme normalized() const;
    bool operator==(const LumoraTheme&) const = default;
};

struct LumoraResolvedTheme {
    std::optional<std::string> name;
    std::optional<std::string> displayName;
    LumoraThemeType type;
    std::vector<LumoraThemeRule> settings;  // the first rule is scopeless and has settings
    std::optional<std::vector<LumoraThemeRule>> tokenColors;
    std::string foreground;
    std::string background;
    std::map<std::string, std::string> colorReplacements;
    std::optional<std::map<std::string, std::string>> colors;
    std::optional<std::map<std::string, LumoraJSONValue>> nonStringColors;
    std::optional<std::string> schema;
    std::optional<std::string> include;
    std::optional<bool> semanticHighlighting;
    std::optional<std::map<std::string, LumoraSemanticTokenColor>> semanticTokenColors;

    std::string& fg() { return foreground; }
    std::string& bg() { return background; }

    // Requires "type", "settings", "fg" and "bg"; a missing "colorReplacements" is empty.
    static std::expected<LumoraResolvedTheme, ThemeDecodingError> decode(std::string_view json);
    std::string encode() const;

    // The compiled theme; colorMap, when given, is the complete list of colours by id.
    std::expected<std::shared_ptr<const Theme>, TextMateThemeError> compile(
        const std::optional<std::vector<std::optional<std::string>>>& colorMap = std::nullopt) const;

    bool operator==(const LumoraResolvedTheme&) const = default;
};

// Never fails: what the theme leaves out is filled in.
LumoraResolvedTheme normalizeTheme(const LumoraTheme& theme);
inline const LumoraResolvedTheme& normalizeTheme(const LumoraResolvedTheme& theme) { return theme; }

}  // namespace zorvik::lumoracore
