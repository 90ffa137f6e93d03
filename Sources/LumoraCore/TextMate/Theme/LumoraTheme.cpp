#include "LumoraCore/TextMate/Theme/LumoraTheme.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace zorvik::lumoracore {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using ThemeKind = ThemeDecodingError::Kind;
template <class T>
using Result = std::expected<T, ThemeDecodingError>;

// Values nested deeper than this are refused before converting them could run out of stack.
constexpr int maxThemeDecodingDepth = 1000;

struct Decoder {
    std::vector<std::string> path;
    int depth = 0;

    std::unexpected<ThemeDecodingError> fail(ThemeKind kind, std::string message) const {
        std::string joined;
        for (const std::string& key : path) {
            if (!joined.empty()) joined += '.';
            joined += key;
        }
        return std::unexpected(ThemeDecodingError(kind, std::move(joined), std::move(message)));
    }
    std::unexpected<ThemeDecodingError> mismatch(const json& value, const char* expected) const {
        return fail(ThemeKind::typeMismatch, fmt::format("expected {}, found {}", expected, value.type_name()));
    }

    Result<std::string> text(const json& v) {
        if (!v.is_string()) return mismatch(v, "a string");
        return v.get<std::string>();
    }
    Result<bool> boolean(const json& v) {
        if (!v.is_boolean()) return mismatch(v, "a boolean");
        return v.get<bool>();
    }
    Result<LumoraThemeType> type(const json& v) {
        auto t = text(v);
        if (!t) return std::unexpected(t.error());
        return LumoraThemeType(std::move(*t));
    }
    Result<std::vector<std::string>> textList(const json& v) {
        if (!v.is_array()) return mismatch(v, "an array");
        std::vector<std::string> out;
        for (std::size_t i = 0; i < v.size(); ++i) {
            path.push_back(std::to_string(i));
            auto t = text(v[i]);
            if (!t) return std::unexpected(t.error());
            path.pop_back();
            out.push_back(std::move(*t));
        }
        return out;
    }
    Result<LumoraThemeScope> scope(const json& v) {
        if (v.is_string()) return LumoraThemeScope(v.get<std::string>());
        if (v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); }))
            return LumoraThemeScope(v.get<std::vector<std::string>>());
        return fail(ThemeKind::typeMismatch, themeScopeTypeMessage);
    }

    // A member that counts as absent when missing or null.
    template <class T, class F>
    Result<bool> optional(const json& object, const char* key, std::optional<T>& out, F decode) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return true;
        path.emplace_back(key);
        Result<T> value = decode(*it);
        if (!value) return std::unexpected(std::move(value).error());
        path.pop_back();
        out = std::move(*value);
        return true;
    }
    template <class T, class F>
    Result<bool> required(const json& object, const char* key, T& out, F decode) {
        const auto it = object.find(key);
        if (it == object.end()) return fail(ThemeKind::keyNotFound, fmt::format("no value for key \"{}\"", key));
        std::optional<T> value;
        if (it->is_null()) {
            path.emplace_back(key);
            return fail(ThemeKind::valueNotFound, "null where a value is required");
        }
        auto ok = optional(object, key, value, decode);
        if (!ok) return ok;
        out = std::move(*value);
        return true;
    }

    template <class T, class F>
    Result<std::vector<T>> list(const json& v, F element) {
        if (!v.is_array()) return mismatch(v, "an array");
        std::vector<T> out;
        for (std::size_t i = 0; i < v.size(); ++i) {
            path.push_back(std::to_string(i));
            if (v[i].is_null()) return fail(ThemeKind::valueNotFound, "null where a value is required");
            Result<T> e = element(v[i]);
            if (!e) return std::unexpected(std::move(e).error());
            path.pop_back();
            out.push_back(std::move(*e));
        }
        return out;
    }
    template <class T, class F>
    Result<std::map<std::string, T>> map(const json& v, F element) {
        if (!v.is_object()) return mismatch(v, "an object");
        std::map<std::string, T> out;
        for (auto it = v.begin(); it != v.end(); ++it) {
            path.push_back(it.key());
            if (it->is_null()) return fail(ThemeKind::valueNotFound, "null where a value is required");
            Result<T> e = element(*it);
            if (!e) return std::unexpected(std::move(e).error());
            path.pop_back();
            out.emplace(it.key(), std::move(*e));
        }
        return out;
    }

#define ZORVIK_THEME_TRY(expression)                                         \
    do {                                                               \
        auto tried = (expression);                                     \
        if (!tried) return std::unexpected(std::move(tried).error());  \
    } while (false)

    auto texts() {
        return [this](const json& v) { return text(v); };
    }
    auto booleans() {
        return [this](const json& v) { return boolean(v); };
    }

    Result<LumoraThemeTokenSettings> tokenSettings(const json& v) {
        if (!v.is_object()) return mismatch(v, "an object");
        LumoraThemeTokenSettings s;
        ZORVIK_THEME_TRY(optional(v, "fontStyle", s.fontStyle, texts()));
        ZORVIK_THEME_TRY(optional(v, "foreground", s.foreground, texts()));
        ZORVIK_THEME_TRY(optional(v, "background", s.background, texts()));
        return s;
    }
    Result<LumoraThemeRule> rule(const json& v) {
        if (!v.is_object()) return mismatch(v, "an object");
        LumoraThemeRule r;
        ZORVIK_THEME_TRY(optional(v, "name", r.name, texts()));
        ZORVIK_THEME_TRY(optional(v, "scope", r.scope, [this](const json& s) { return scope(s); }));
        ZORVIK_THEME_TRY(optional(v, "settings", r.settings, [this](const json& s) { return tokenSettings(s); }));
        return r;
    }
    Result<std::vector<LumoraThemeRule>> rules(const json& v) {
        return list<LumoraThemeRule>(v, [this](const json& r) { return rule(r); });
    }
    Result<LumoraSemanticTokenColor> semanticColor(const json& v) {
        if (v.is_string()) return LumoraSemanticTokenColor(v.get<std::string>());
        if (!v.is_object()) return mismatch(v, "a string or an object");
        LumoraSemanticTokenSettings s;
        ZORVIK_THEME_TRY(optional(v, "foreground", s.foreground, texts()));
        ZORVIK_THEME_TRY(optional(v, "bold", s.bold, booleans()));
        ZORVIK_THEME_TRY(optional(v, "italic", s.italic, booleans()));
        ZORVIK_THEME_TRY(optional(v, "underline", s.underline, booleans()));
        ZORVIK_THEME_TRY(optional(v, "strikethrough", s.strikethrough, booleans()));
        return LumoraSemanticTokenColor(std::move(s));
    }
    Result<LumoraJSONValue> value(const json& v) {
        switch (v.type()) {
        case json::value_t::null: return LumoraJSONValue{nullptr};
        case json::value_t::boolean: return LumoraJSONValue{v.get<bool>()};
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float: return LumoraJSONValue{v.get<double>()};
        case json::value_t::string: return LumoraJSONValue{v.get<std::string>()};
        case json::value_t::array:
        case json::value_t::object: break;
        default: return mismatch(v, "a JSON value");
        }
        if (++depth > maxThemeDecodingDepth) return fail(ThemeKind::tooDeep, "nested too deeply");
        LumoraJSONValue out;
        if (v.is_array()) {
            LumoraJSONValue::Array items;
            for (std::size_t i = 0; i < v.size(); ++i) {
                path.push_back(std::to_string(i));
                auto e = value(v[i]);
                if (!e) return std::unexpected(std::move(e).error());
                path.pop_back();
                items.push_back(std::move(*e));
            }
            out.value = std::move(items);
        } else {
            LumoraJSONValue::Object members;
            for (auto it = v.begin(); it != v.end(); ++it) {
                path.push_back(it.key());
                auto e = value(*it);
                if (!e) return std::unexpected(std::move(e).error());
                path.pop_back();
                members.emplace(it.key(), std::move(*e));
            }
            out.value = std::move(members);
        }
        --depth;
        return out;
    }

    // The members both theme forms share, but for type, settings, fg, bg and colorReplacements.
    template <class Theme>
    Result<bool> common(const json& v, Theme& theme) {
        if (const auto colors = v.find("colors"); colors != v.end() && !colors->is_null()) {
            path.emplace_back("colors");
            if (!colors->is_object()) return mismatch(*colors, "an object");
            std::map<std::string, std::string> strings;
            std::map<std::string, LumoraJSONValue> others;
            for (auto it = colors->begin(); it != colors->end(); ++it) {
                if (it->is_string()) {
                    strings.emplace(it.key(), it->get<std::string>());
                    continue;
                }
                path.push_back(it.key());
                auto e = value(*it);
                if (!e) return std::unexpected(std::move(e).error());
                path.pop_back();
                others.emplace(it.key(), std::move(*e));
            }
            path.pop_back();
            theme.colors = std::move(strings);
            if (!others.empty()) theme.nonStringColors = std::move(others);
        }
        ZORVIK_THEME_TRY(optional(v, "name", theme.name, texts()));
        ZORVIK_THEME_TRY(optional(v, "displayName", theme.displayName, texts()));
        return true;
    }
    template <class Theme>
    Result<bool> tail(const json& v, Theme& theme) {
        ZORVIK_THEME_TRY(optional(v, "$schema", theme.schema, texts()));
        ZORVIK_THEME_TRY(optional(v, "include", theme.include, texts()));
        ZORVIK_THEME_TRY(optional(v, "semanticHighlighting", theme.semanticHighlighting, booleans()));
        ZORVIK_THEME_TRY(optional(v, "semanticTokenColors", theme.semanticTokenColors, [this](const json& m) {
            return map<LumoraSemanticTokenColor>(m, [this](const json& c) { return semanticColor(c); });
        }));
        return true;
    }
    auto replacements() {
        return [this](const json& m) { return map<std::string>(m, texts()); };
    }

    Result<LumoraTheme> theme(const json& v) {
        if (!v.is_object()) return mismatch(v, "an object");
        LumoraTheme t;
        ZORVIK_THEME_TRY(common(v, t));
        ZORVIK_THEME_TRY(optional(v, "type", t.type, [this](const json& s) { return type(s); }));
        ZORVIK_THEME_TRY(optional(v, "settings", t.settings, [this](const json& r) { return rules(r); }));
        ZORVIK_THEME_TRY(optional(v, "tokenColors", t.tokenColors, [this](const json& r) { return rules(r); }));
        ZORVIK_THEME_TRY(optional(v, "fg", t.foreground, texts()));
        ZORVIK_THEME_TRY(optional(v, "bg", t.background, texts()));
        ZORVIK_THEME_TRY(optional(v, "colorReplacements", t.colorReplacements, replacements()));
        ZORVIK_THEME_TRY(tail(v, t));
        return t;
    }
    Result<LumoraResolvedTheme> resolved(const json& v) {
        if (!v.is_object()) return mismatch(v, "an object");
        LumoraResolvedTheme t;
        ZORVIK_THEME_TRY(common(v, t));
        ZORVIK_THEME_TRY(required(v, "type", t.type, [this](const json& s) { return type(s); }));
        ZORVIK_THEME_TRY(required(v, "settings", t.settings, [this](const json& r) { return rules(r); }));
        ZORVIK_THEME_TRY(optional(v, "tokenColors", t.tokenColors, [this](const json& r) { return rules(r); }));
        ZORVIK_THEME_TRY(required(v, "fg", t.foreground, texts()));
        ZORVIK_THEME_TRY(required(v, "bg", t.background, texts()));
        std::optional<std::map<std::string, std::string>> map;
        ZORVIK_THEME_TRY(optional(v, "colorReplacements", map, replacements()));
        t.colorReplacements = std::move(map).value_or(std::map<std::string, std::string>{});
        ZORVIK_THEME_TRY(tail(v, t));
        return t;
    }
#undef ZORVIK_THEME_TRY
};

Result<json> parse(std::string_view text) {
    json document = json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded())
        return std::unexpected(ThemeDecodingError(ThemeKind::dataCorrupted, "", "the text is not valid JSON"));
    return document;
}

ojson encodeJSONValue(const LumoraJSONValue& v);

struct JSONValueEncoder {
    ojson operator()(std::nullptr_t) const { return nullptr; }
    ojson operator()(bool b) const { return b; }
    ojson operator()(double d) const { return d; }
    ojson operator()(const std::string& s) const { return s; }
    ojson operator()(const LumoraJSONValue::Array& a) const {
        ojson out = ojson::array();
        for (const auto& e : a) out.push_back(encodeJSONValue(e));
        return out;
    }
    ojson operator()(const LumoraJSONValue::Object& o) const {
        ojson out = ojson::object();
        for (const auto& [k, e] : o) out[k] = encodeJSONValue(e);
        return out;
    }
};

ojson encodeJSONValue(const LumoraJSONValue& v) { return std::visit(JSONValueEncoder{}, v.value); }

ojson encodeRules(const std::vector<LumoraThemeRule>& rules) {
    ojson out = ojson::array();
    for (const auto& r : rules) out.push_back(encodeThemeRule(r));
    return out;
}

ojson encodeSemantic(const LumoraSemanticTokenColor& color) {
    if (const auto* s = std::get_if<std::string>(&color)) return *s;
    const auto& settings = std::get<LumoraSemanticTokenSettings>(color);
    ojson out = ojson::object();
    if (settings.foreground) out["foreground"] = *settings.foreground;
    if (settings.bold) out["bold"] = *settings.bold;
    if (settings.italic) out["italic"] = *settings.italic;
    if (settings.underline) out["underline"] = *settings.underline;
    if (settings.strikethrough) out["strikethrough"] = *settings.strikethrough;
    return out;
}

// Writes the members in their fixed order; the optional ones only when present.
template <class Theme>
std::string encodeTheme(const Theme& t, const ojson& type, const ojson& settings, const ojson& fg, const ojson& bg,
                        const ojson& replacements) {
    ojson out = ojson::object();
    if (t.name) out["name"] = *t.name;
    if (t.displayName) out["displayName"] = *t.displayName;
    if (!type.is_null()) out["type"] = type;
    if (!settings.is_null()) out["settings"] = settings;
    if (t.tokenColors) out["tokenColors"] = encodeRules(*t.tokenColors);
    if (!fg.is_null()) out["fg"] = fg;
    if (!bg.is_null()) out["bg"] = bg;
    if (!replacements.is_null()) out["colorReplacements"] = replacements;
    if (t.colors || t.nonStringColors) {
        // The non-string members first; a string member replaces one of the same name.
        ojson colors = ojson::object();
        if (t.nonStringColors)
            for (const auto& [k, v] : *t.nonStringColors) colors[k] = encodeJSONValue(v);
        if (t.colors)
            for (const auto& [k, v] : *t.colors) colors[k] = v;
        out["colors"] = std::move(colors);
    }
    if (t.schema) out["$schema"] = *t.schema;
    if (t.include) out["include"] = *t.include;
    if (t.semanticHighlighting) out["semanticHighlighting"] = *t.semanticHighlighting;
    if (t.semanticTokenColors) {
        ojson colors = ojson::object();
        for (const auto& [k, v] : *t.semanticTokenColors) colors[k] = encodeSemantic(v);
        out["semanticTokenColors"] = std::move(colors);
    }
    return out.dump();
}

ojson encodeMap(const std::map<std::string, std::string>& map) {
    ojson out = ojson::object();
    for (const auto& [k, v] : map) out[k] = v;
    return out;
}

bool presentAndNonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// Stand-in colours for values that are not written in hex, numbered #00000001, #00000002, …
class Replacements {
public:
    explicit Replacements(std::map<std::string, std::string> existing) : map_(std::move(existing)) {}

    std::string replacementFor(const std::string& value) {
        if (const auto it = made_.find(value); it != made_.end()) return it->second;
        std::string candidate;
        do {
            ++counter_;
            candidate = fmt::format("#{:08x}", counter_);
        } while (takenByTheme(candidate));
        made_.emplace(value, candidate);
        map_[candidate] = value;
        return candidate;
    }
    std::map<std::string, std::string> take() { return std::move(map_); }

private:
    bool takenByTheme(const std::string& candidate) const {
        const auto it = map_.find(candidate);
        return it != map_.end() && !it->second.empty();
    }

    std::map<std::string, std::string> map_;
    std::map<std::string, std::string> made_;  // replaced value -> its replacement
    std::uint64_t counter_ = 0;
};

bool needsReplacing(const std::optional<std::string>& colour) {
    return colour && !colour->empty() && (*colour)[0] != '#';
}

}  // namespace

nlohmann::ordered_json encodeThemeRule(const LumoraThemeRule& rule) {
    ojson out = ojson::object();
    if (rule.name) out["name"] = *rule.name;
    if (rule.scope) {
        if (const std::string* s = rule.scope->string())
            out["scope"] = *s;
        else
            out["scope"] = std::get<std::vector<std::string>>(rule.scope->value);
    }
    if (rule.settings) {
        ojson settings = ojson::object();
        if (rule.settings->fontStyle) settings["fontStyle"] = *rule.settings->fontStyle;
        if (rule.settings->foreground) settings["foreground"] = *rule.settings->foreground;
        if (rule.settings->background) settings["background"] = *rule.settings->background;
        out["settings"] = std::move(settings);
    }
    return out;
}

std::string ThemeDecodingError::describe() const {
    return codingPath.empty() ? message : fmt::format("{} (at {})", message, codingPath);
}

std::vector<std::string> LumoraThemeScope::values() const {
    if (const std::string* s = string()) return {*s};
    return std::get<std::vector<std::string>>(value);
}

std::expected<LumoraTheme, ThemeDecodingError> LumoraTheme::decodeTree(const nlohmann::json& document) {
    return Decoder{}.theme(document);
}

std::expected<LumoraTheme, ThemeDecodingError> LumoraTheme::decode(std::string_view text) {
    auto document = parse(text);
    if (!document) return std::unexpected(std::move(document).error());
    return decodeTree(*document);
}

std::expected<LumoraTheme, ThemeDecodingError> LumoraTheme::decodePreservingKeyOrder(std::string_view text) {
    auto theme = decode(text);
    if (theme && theme->colors) theme->colorsKeyOrder = JSONKeyOrderHint(JSONKeyOrder::keys({"colors"}, text));
    return theme;
}

std::string LumoraTheme::encode() const {
    return encodeTheme(*this, type ? ojson(type->rawValue) : ojson(), settings ? encodeRules(*settings) : ojson(),
                       foreground ? ojson(*foreground) : ojson(), background ? ojson(*background) : ojson(),
                       colorReplacements ? encodeMap(*colorReplacements) : ojson());
}

std::expected<LumoraResolvedTheme, ThemeDecodingError> LumoraResolvedTheme::decode(std::string_view text) {
    auto document = parse(text);
    if (!document) return std::unexpected(std::move(document).error());
    return Decoder{}.resolved(*document);
}

std::string LumoraResolvedTheme::encode() const {
    return encodeTheme(*this, ojson(type.rawValue), encodeRules(settings), ojson(foreground), ojson(background),
                       encodeMap(colorReplacements));
}

LumoraResolvedTheme LumoraTheme::normalized() const { return normalizeTheme(*this); }

LumoraResolvedTheme normalizeTheme(const LumoraTheme& theme) {
    // 1. Type.
    const LumoraThemeType type =
        theme.type && !theme.type->rawValue.empty() ? *theme.type : LumoraThemeType::dark();

    // 2. Rules.
    std::vector<LumoraThemeRule> rules;
    std::optional<std::vector<LumoraThemeRule>> tokenColors;
    if (theme.settings) {
        rules = *theme.settings;
        tokenColors = theme.tokenColors;
    } else if (theme.tokenColors) {
        rules = *theme.tokenColors;
    }

    // 3. Default colours.
    std::optional<std::string> foreground = theme.foreground;
    std::optional<std::string> background = theme.background;
    if (!presentAndNonEmpty(foreground) || !presentAndNonEmpty(background)) {
        const auto global = std::find_if(rules.begin(), rules.end(), [](const LumoraThemeRule& rule) {
            const bool unnamed = !presentAndNonEmpty(rule.name);
            const bool scopeless = !rule.scope || (rule.scope->string() && rule.scope->string()->empty());
            return unnamed && scopeless;
        });
        if (global != rules.end() && global->settings) {
            if (presentAndNonEmpty(global->settings->foreground)) foreground = global->settings->foreground;
            if (presentAndNonEmpty(global->settings->background)) background = global->settings->background;
        }
        const auto colour = [&](const char* key) -> std::optional<std::string> {
            if (!theme.colors) return std::nullopt;
            const auto it = theme.colors->find(key);
            if (it == theme.colors->end() || it->second.empty()) return std::nullopt;
            return it->second;
        };
        if (!presentAndNonEmpty(foreground)) foreground = colour("editor.foreground");
        if (!presentAndNonEmpty(background)) background = colour("editor.background");
        if (!presentAndNonEmpty(foreground)) foreground = type.rawValue == "light" ? "#333333" : "#bbbbbb";
        if (!presentAndNonEmpty(background)) background = type.rawValue == "light" ? "#fffffe" : "#1e1e1e";
    }

    // 4. The default rule.
    const bool firstRuleCarriesDefaults = !rules.empty() && rules.front().settings &&
                                          (!rules.front().scope || (rules.front().scope->string() &&
                                                                    rules.front().scope->string()->empty()));
    if (!firstRuleCarriesDefaults)
        rules.insert(rules.begin(), LumoraThemeRule{std::nullopt, std::nullopt,
                                                    LumoraThemeTokenSettings{std::nullopt, foreground, background}});

    // 5. Colour names in rules get hex stand-ins.
    Replacements replacements(theme.colorReplacements.value_or(std::map<std::string, std::string>{}));
    for (LumoraThemeRule& rule : rules) {
        if (!rule.settings) continue;
        LumoraThemeTokenSettings& settings = *rule.settings;
        if (needsReplacing(settings.foreground)) settings.foreground = replacements.replacementFor(*settings.foreground);
        if (needsReplacing(settings.background)) settings.background = replacements.replacementFor(*settings.background);
    }

    // 6. So do the editor's and the terminal's colours.
    std::optional<std::map<std::string, std::string>> colors = theme.colors;
    if (colors) {
        for (const std::string& key : orderedKeys(*colors, theme.colorsKeyOrder.keys)) {
            const bool considered =
                key == "editor.foreground" || key == "editor.background" || key.starts_with("terminal.ansi");
            if (!considered) continue;
            std::string& value = (*colors)[key];
            if (value.empty() || value[0] != '#') value = replacements.replacementFor(value);
        }
    }

    // 7.
    LumoraResolvedTheme resolved;
    resolved.name = theme.name;
    resolved.displayName = theme.displayName;
    resolved.type = type;
    resolved.settings = std::move(rules);
    resolved.tokenColors = std::move(tokenColors);
    resolved.foreground = std::move(*foreground);
    resolved.background = std::move(*background);
    resolved.colorReplacements = replacements.take();
    resolved.colors = std::move(colors);
    resolved.nonStringColors = theme.nonStringColors;
    resolved.schema = theme.schema;
    resolved.include = theme.include;
    resolved.semanticHighlighting = theme.semanticHighlighting;
    resolved.semanticTokenColors = theme.semanticTokenColors;
    return resolved;
}

}  // namespace zorvik::lumoracore
