#include "LumoraCore/ThemedTokens/MultiThemeTokens.h"

#include "LumoraCore/Text/DebugLiteral.h"
#include "LumoraCore/ThemedTokens/TokenJSON.h"
#include "LumoraCore/ThemedTokens/UTF16Units.h"

#include "FileKitCore/Try.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace zorvik::lumoracore {

using Error = MultiThemeTokenizationError;
using Kind = MultiThemeTokenizationError::Kind;

MultiThemeTokenizationError MultiThemeTokenizationError::duplicateVariantName(std::string name) {
    Error e;
    e.kind = Kind::duplicateVariantName;
    e.name = std::move(name);
    return e;
}
MultiThemeTokenizationError MultiThemeTokenizationError::lineCountMismatch(std::int64_t theme, std::int64_t expected,
                                                                           std::int64_t actual) {
    Error e;
    e.kind = Kind::lineCountMismatch;
    e.theme = theme;
    e.expected = expected;
    e.actual = actual;
    return e;
}
MultiThemeTokenizationError MultiThemeTokenizationError::lineContentMismatch(std::int64_t theme, std::int64_t line) {
    Error e;
    e.kind = Kind::lineContentMismatch;
    e.theme = theme;
    e.line = line;
    return e;
}
MultiThemeTokenizationError MultiThemeTokenizationError::lineStartOffsetMismatch(std::int64_t theme, std::int64_t line,
                                                                                 std::int64_t expected,
                                                                                 std::int64_t actual) {
    Error e = lineContentMismatch(theme, line);
    e.kind = Kind::lineStartOffsetMismatch;
    e.expected = expected;
    e.actual = actual;
    return e;
}
MultiThemeTokenizationError MultiThemeTokenizationError::discontinuousTokenOffset(std::int64_t theme, std::int64_t line,
                                                                                  std::int64_t token,
                                                                                  std::int64_t expected,
                                                                                  std::int64_t actual) {
    Error e = lineStartOffsetMismatch(theme, line, expected, actual);
    e.kind = Kind::discontinuousTokenOffset;
    e.token = token;
    return e;
}
MultiThemeTokenizationError MultiThemeTokenizationError::incompatibleEmptyTokens(std::int64_t theme, std::int64_t line) {
    Error e = lineContentMismatch(theme, line);
    e.kind = Kind::incompatibleEmptyTokens;
    return e;
}
MultiThemeTokenizationError MultiThemeTokenizationError::tokenStreamEndedEarly(std::int64_t theme, std::int64_t line) {
    Error e = lineContentMismatch(theme, line);
    e.kind = Kind::tokenStreamEndedEarly;
    return e;
}
MultiThemeTokenizationError MultiThemeTokenizationError::noThemes() { return Error{}; }

std::string MultiThemeTokenizationError::describe() const {
    switch (kind) {
    case Kind::duplicateVariantName:
        return "Theme variant name " + text::debugLiteral(name) + " occurs more than once.";
    case Kind::lineCountMismatch:
        return fmt::format("Theme {} contains {} lines; expected {}.", theme, actual, expected);
    case Kind::lineContentMismatch:
        return fmt::format("Theme {}, line {} does not contain the same source text as theme 0.", theme, line);
    case Kind::lineStartOffsetMismatch:
        return fmt::format("Theme {}, line {} starts at UTF-16 offset {}; expected {}.", theme, line, actual, expected);
    case Kind::discontinuousTokenOffset:
        return fmt::format("Theme {}, line {}, token {} starts at UTF-16 offset {}; expected {}.", theme, line, token,
                           actual, expected);
    case Kind::incompatibleEmptyTokens:
        return fmt::format("Theme {}, line {} has an empty-token shape incompatible with theme 0.", theme, line);
    case Kind::tokenStreamEndedEarly:
        return fmt::format("Theme {}, line {} ended before the other aligned theme streams.", theme, line);
    case Kind::noThemes: return "At least one theme is required to align theme tokenization.";
    }
    return {};
}

// MARK: - Tokens with variants

ThemedTokenWithVariants::ThemedTokenWithVariants(std::string c, std::int64_t o, std::optional<StandardTokenType> t,
                                                 std::optional<std::vector<ThemedTokenExplanation>> e,
                                                 TokenVariants variants,
                                                 const std::optional<std::vector<std::string>>& variantNames)
    : content(std::move(c)), offset(o), type(t), explanation(std::move(e)), variants_(std::move(variants)) {
    variantNames_ = orderedKeys(variants_, variantNames);
}

ThemedTokenWithVariants::ThemedTokenWithVariants(const TokenBase& base, TokenVariants variants)
    : ThemedTokenWithVariants(base.content, base.offset, base.type, base.explanation, std::move(variants)) {}

void ThemedTokenWithVariants::setVariants(TokenVariants variants) {
    variants_ = std::move(variants);
    variantNames_ = orderedKeys(variants_, variantNames_);
}

std::vector<std::pair<std::string, TokenStyles>> ThemedTokenWithVariants::orderedVariants() const {
    std::vector<std::pair<std::string, TokenStyles>> out;
    out.reserve(variantNames_.size());
    for (const std::string& name : variantNames_) out.emplace_back(name, variants_.at(name));
    return out;
}

std::string ThemedTokenWithVariants::encode() const {
    tokenjson::ojson out = tokenjson::write(base());
    tokenjson::ojson variants = tokenjson::ojson::object();
    for (const std::string& name : variantNames_) variants[name] = tokenjson::write(variants_.at(name));
    out["variants"] = std::move(variants);
    return out.dump();
}

ThemedTokenDecoded<ThemedTokenWithVariants> ThemedTokenWithVariants::decode(std::string_view json) {
    using tokenjson::ojson;
    const ojson tree = ZORVIK_TRY(tokenjson::parse(json));
    struct VariantReader : tokenjson::Reader {
        tokenjson::Result<TokenVariants> variants(const ojson& v) {
            ZORVIK_TRY(object(v));
            TokenVariants out;
            for (auto it = v.begin(); it != v.end(); ++it) {
                path_.push_back(it.key());
                TokenStyles s = ZORVIK_TRY(styles(*it));
                path_.pop_back();
                out.insert_or_assign(it.key(), std::move(s));
            }
            return out;
        }
    } reader;
    const TokenBase base = ZORVIK_TRY(reader.base(tree));
    TokenVariants variants;
    ZORVIK_TRY(reader.required(tree, "variants", variants, [&](const ojson& e) { return reader.variants(e); }));
    return ThemedTokenWithVariants(base, std::move(variants));
}

std::string NamedThemeTokenization::encode() const {
    tokenjson::ojson out = tokenjson::ojson::object();
    out["name"] = name;
    out["tokens"] = tokenjson::write(tokens);
    return out.dump();
}

ThemedTokenDecoded<NamedThemeTokenization> NamedThemeTokenization::decode(std::string_view json) {
    using tokenjson::ojson;
    const ojson tree = ZORVIK_TRY(tokenjson::parse(json));
    tokenjson::Reader reader;
    ZORVIK_TRY(reader.object(tree));
    NamedThemeTokenization out;
    ZORVIK_TRY(reader.required(tree, "name", out.name, [&](const ojson& e) { return reader.text(e); }));
    ZORVIK_TRY(reader.required(tree, "tokens", out.tokens, [&](const ojson& e) { return reader.lines(e); }));
    return out;
}

// MARK: - Validation

std::expected<std::int64_t, MultiThemeTokenizationError> validateOffsets(const ThemedTokenLine& line,
                                                                         std::int64_t themeIndex,
                                                                         std::int64_t lineIndex) {
    if (line.empty()) return 0;
    const std::int64_t first = line.front().offset;
    std::int64_t expected = first;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const ThemedToken& token = line[i];
        const auto index = static_cast<std::int64_t>(i);
        if (token.offset != expected)
            return std::unexpected(Error::discontinuousTokenOffset(themeIndex, lineIndex, index, expected, token.offset));
        // A token whose end lies past the signed 64-bit range cannot be followed: it is refused
        // as out of place rather than wrapping around.
        if (__builtin_add_overflow(expected, utf16Count(token.content), &expected))
            return std::unexpected(
                Error::discontinuousTokenOffset(themeIndex, lineIndex, index, token.offset, token.offset));
    }
    std::int64_t length = 0;
    if (__builtin_sub_overflow(expected, first, &length)) {
        const auto last = static_cast<std::int64_t>(line.size() - 1);
        return std::unexpected(
            Error::discontinuousTokenOffset(themeIndex, lineIndex, last, line.back().offset, line.back().offset));
    }
    return length;
}

namespace {

std::u16string lineUnits(const ThemedTokenLine& line) {
    std::u16string units;
    for (const ThemedToken& token : line) appendUTF16Units(units, token.content);
    return units;
}

}  // namespace

std::expected<void, MultiThemeTokenizationError> validateThemeTokenizations(const std::vector<ThemedTokenLines>& themes) {
    if (themes.empty()) return std::unexpected(Error::noThemes());
    const auto lineCount = static_cast<std::int64_t>(themes[0].size());
    for (std::size_t t = 0; t < themes.size(); ++t)
        if (static_cast<std::int64_t>(themes[t].size()) != lineCount)
            return std::unexpected(Error::lineCountMismatch(static_cast<std::int64_t>(t), lineCount,
                                                            static_cast<std::int64_t>(themes[t].size())));
    for (std::size_t l = 0; l < themes[0].size(); ++l) {
        const auto lineIndex = static_cast<std::int64_t>(l);
        const ThemedTokenLine& base = themes[0][l];
        const std::int64_t baseStart = base.empty() ? 0 : base.front().offset;
        const std::int64_t baseLength = ZORVIK_TRY(validateOffsets(base, 0, lineIndex));
        std::optional<std::u16string> baseUnits;
        for (std::size_t t = 0; t < themes.size(); ++t) {
            const auto themeIndex = static_cast<std::int64_t>(t);
            const ThemedTokenLine& line = themes[t][l];
            if (t != 0) {
                const std::int64_t length = ZORVIK_TRY(validateOffsets(line, themeIndex, lineIndex));
                if (length != baseLength) return std::unexpected(Error::lineContentMismatch(themeIndex, lineIndex));
                if (!baseUnits) baseUnits = lineUnits(base);
                if (lineUnits(line) != *baseUnits)
                    return std::unexpected(Error::lineContentMismatch(themeIndex, lineIndex));
            }
            if (!base.empty() && !line.empty() && line.front().offset != baseStart)
                return std::unexpected(
                    Error::lineStartOffsetMismatch(themeIndex, lineIndex, baseStart, line.front().offset));
            if (baseLength == 0) {
                if (line.size() > 1) return std::unexpected(Error::incompatibleEmptyTokens(themeIndex, lineIndex));
            } else if (std::any_of(line.begin(), line.end(), [](const ThemedToken& tk) { return tk.content.empty(); })) {
                return std::unexpected(Error::incompatibleEmptyTokens(themeIndex, lineIndex));
            }
        }
    }
    return {};
}

// MARK: - Alignment

std::expected<std::vector<ThemedTokenLines>, MultiThemeTokenizationError> alignThemesTokenization(
    const std::vector<ThemedTokenLines>& themes) {
    ZORVIK_TRY(validateThemeTokenizations(themes));
    const std::size_t lineCount = themes[0].size();
    std::vector<ThemedTokenLines> result(themes.size());
    for (ThemedTokenLines& lines : result) lines.reserve(lineCount);

    std::vector<std::vector<std::int64_t>> lengths(themes.size());
    std::vector<std::int64_t> boundaries;
    for (std::size_t l = 0; l < lineCount; ++l) {
        const bool someEmpty =
            std::any_of(themes.begin(), themes.end(), [l](const ThemedTokenLines& theme) { return theme[l].empty(); });
        if (someEmpty) {
            for (ThemedTokenLines& lines : result) lines.emplace_back();
            continue;
        }
        boundaries.clear();
        for (std::size_t t = 0; t < themes.size(); ++t) {
            lengths[t].clear();
            std::int64_t end = 0;
            for (const ThemedToken& token : themes[t][l]) {
                const std::int64_t length = utf16Count(token.content);
                lengths[t].push_back(length);
                end += length;
                boundaries.push_back(end);
            }
        }
        std::sort(boundaries.begin(), boundaries.end());
        boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());

        std::optional<std::u16string> lineText;
        for (std::size_t t = 0; t < themes.size(); ++t) {
            const ThemedTokenLine& line = themes[t][l];
            if (line.size() == boundaries.size()) {
                result[t].push_back(line);
                continue;
            }
            if (!lineText) lineText = lineUnits(themes[0][l]);
            const std::u16string_view units(*lineText);
            ThemedTokenLine cut;
            cut.reserve(boundaries.size());
            std::size_t cursor = 0;
            std::int64_t start = 0;
            for (std::size_t k = 0; k < line.size(); ++k) {
                const ThemedToken& token = line[k];
                const std::int64_t end = start + lengths[t][k];
                if (cursor < boundaries.size() && boundaries[cursor] == end) {
                    cut.push_back(token);
                    ++cursor;
                } else {
                    std::int64_t from = start;
                    while (cursor < boundaries.size() && boundaries[cursor] <= end) {
                        const std::int64_t to = boundaries[cursor];
                        ThemedToken piece = token;
                        piece.content = utf8FromUnits(
                            units.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
                        piece.offset = token.offset + (from - start);
                        cut.push_back(std::move(piece));
                        from = to;
                        ++cursor;
                    }
                }
                start = end;
            }
            result[t].push_back(std::move(cut));
        }
    }
    return result;
}

// MARK: - Merging

std::expected<ThemedTokenWithVariantsLines, MultiThemeTokenizationError> mergeThemesTokenization(
    const std::vector<NamedThemeTokenization>& themes, bool includeExplanation) {
    if (themes.empty()) return std::unexpected(Error::noThemes());
    std::unordered_set<std::string> seen;
    std::vector<std::string> names;
    names.reserve(themes.size());
    for (const NamedThemeTokenization& theme : themes) {
        if (!seen.insert(theme.name).second) return std::unexpected(Error::duplicateVariantName(theme.name));
        names.push_back(theme.name);
    }
    std::vector<ThemedTokenLines> tokenizations;
    tokenizations.reserve(themes.size());
    for (const NamedThemeTokenization& theme : themes) tokenizations.push_back(theme.tokens);
    const std::vector<ThemedTokenLines> aligned = ZORVIK_TRY(alignThemesTokenization(tokenizations));

    const std::optional<std::vector<std::string>> order(std::move(names));
    ThemedTokenWithVariantsLines merged;
    merged.reserve(aligned[0].size());
    for (std::size_t l = 0; l < aligned[0].size(); ++l) {
        std::vector<ThemedTokenWithVariants> line;
        line.reserve(aligned[0][l].size());
        for (std::size_t o = 0; o < aligned[0][l].size(); ++o) {
            TokenVariants variants;
            for (std::size_t t = 0; t < themes.size(); ++t) variants.emplace(themes[t].name, aligned[t][l][o].styles());
            const ThemedToken& reference = aligned[0][l][o];
            line.emplace_back(reference.content, reference.offset, std::nullopt,
                              includeExplanation ? reference.explanation : std::nullopt, std::move(variants), order);
        }
        merged.push_back(std::move(line));
    }
    return merged;
}

}  // namespace zorvik::lumoracore
