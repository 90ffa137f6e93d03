#include "LumoraCore/ThemedTokens/AnsiText.h"

#include "LumoraCore/ThemedTokens/ColorReplacements.h"
#include "LumoraCore/ThemedTokens/LineSplitting.h"
#include "LumoraCore/ThemedTokens/TextPatterns.h"
#include "LumoraCore/ThemedTokens/UTF16Units.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zorvik::lumoracore {

const std::array<std::string_view, 16> ansiNamedColorKeys = {
    "Black",       "Red",       "Green",       "Yellow",       "Blue",       "Magenta",       "Cyan",       "White",
    "BrightBlack", "BrightRed", "BrightGreen", "BrightYellow", "BrightBlue", "BrightMagenta", "BrightCyan", "BrightWhite"};

const std::array<std::string_view, 16> ansiDefaultColors = {
    "#000000", "#cd3131", "#0DBC79", "#E5E510", "#2472C8", "#BC3FBC", "#11A8CD", "#E5E5E5",
    "#666666", "#F14C4C", "#23D18B", "#F5F543", "#3B8EEA", "#D670D6", "#29B8DB", "#FFFFFF"};

namespace {

// A decimal integer with an optional sign within the signed 64-bit range; none otherwise.
std::optional<std::int64_t> pieceValue(std::u16string_view piece) {
    std::size_t i = 0;
    bool negative = false;
    if (!piece.empty() && (piece[0] == u'+' || piece[0] == u'-')) {
        negative = piece[0] == u'-';
        i = 1;
    }
    if (i == piece.size()) return std::nullopt;
    // Accumulated as a negative number, which reaches one further than a positive one.
    std::int64_t value = 0;
    for (; i < piece.size(); ++i) {
        const char16_t c = piece[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - u'0', &value))
            return std::nullopt;
    }
    if (negative) return value;
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

std::uint16_t flagOfSetCode(std::int64_t code) {
    switch (code) {
    case 1: return AnsiDecorations::bold;
    case 2: return AnsiDecorations::dim;
    case 3: return AnsiDecorations::italic;
    case 4: return AnsiDecorations::underline;
    case 7: return AnsiDecorations::inverse;
    case 8: return AnsiDecorations::hidden;
    case 9: return AnsiDecorations::strikethrough;
    case 53: return AnsiDecorations::overline;
    default: return 0;
    }
}

std::uint16_t flagsOfClearCode(std::int64_t code) {
    switch (code) {
    case 21: return AnsiDecorations::bold;
    case 22: return AnsiDecorations::bold | AnsiDecorations::dim;
    case 23: return AnsiDecorations::italic;
    case 24: return AnsiDecorations::underline;
    case 27: return AnsiDecorations::inverse;
    case 28: return AnsiDecorations::hidden;
    case 29: return AnsiDecorations::strikethrough;
    case 55: return AnsiDecorations::overline;
    default: return 0;
    }
}

// No change, a colour, or back to the default (an empty colour).
using ColourChange = std::optional<std::optional<AnsiColor>>;

}  // namespace

void AnsiSequenceParser::apply(std::u16string_view parameters) {
    std::vector<std::optional<std::int64_t>> pieces;
    std::size_t from = 0;
    while (true) {
        const std::size_t semicolon = parameters.find(u';', from);
        const std::size_t stop = semicolon == std::u16string_view::npos ? parameters.size() : semicolon;
        pieces.push_back(pieceValue(parameters.substr(from, stop - from)));
        if (semicolon == std::u16string_view::npos) break;
        from = semicolon + 1;
    }

    bool reset = pieces.size() == 1 && !pieces[0];
    ColourChange fore;
    ColourChange back;
    std::uint16_t added = 0;
    std::uint16_t cleared = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i]) continue;
        const std::int64_t code = *pieces[i];
        if (code == 0) {
            reset = true;
        } else if (const std::uint16_t flag = flagOfSetCode(code)) {
            added |= flag;
        } else if (const std::uint16_t flags = flagsOfClearCode(code)) {
            cleared |= flags;
        } else if (code >= 30 && code <= 37) {
            fore = AnsiColor::named(code - 30);
        } else if (code >= 90 && code <= 97) {
            fore = AnsiColor::named(code - 82);
        } else if (code == 39) {
            fore = std::optional<AnsiColor>();
        } else if (code >= 40 && code <= 47) {
            back = AnsiColor::named(code - 40);
        } else if (code >= 100 && code <= 107) {
            back = AnsiColor::named(code - 92);
        } else if (code == 49) {
            back = std::optional<AnsiColor>();
        } else if (code == 38 || code == 48) {
            ColourChange& side = code == 38 ? fore : back;
            const auto at = [&](std::size_t k) { return k < pieces.size() ? pieces[k] : std::nullopt; };
            if (at(i + 1) == 5 && at(i + 2)) {
                side = AnsiColor::table(*at(i + 2));
                i += 2;
            } else if (at(i + 1) == 2 && at(i + 2) && at(i + 3) && at(i + 4)) {
                side = AnsiColor::rgb(*at(i + 2), *at(i + 3), *at(i + 4));
                i += 4;
            }
        }
    }
    if (reset) *this = AnsiSequenceParser{};
    if (fore) foreground = *fore;
    if (back) background = *back;
    decorations.rawValue = static_cast<std::uint16_t>((decorations.rawValue & ~cleared) | added);
}

void AnsiSequenceParser::apply(std::string_view parameters) { apply(utf16Units(parameters)); }

AnsiColorPalette::AnsiColorPalette(const LumoraResolvedTheme& theme) {
    for (std::size_t i = 0; i < 16; ++i) {
        named[i] = std::string(ansiDefaultColors[i]);
        if (theme.colors) {
            const auto it = theme.colors->find("terminal.ansi" + std::string(ansiNamedColorKeys[i]));
            if (it != theme.colors->end() && !it->second.empty()) named[i] = it->second;
        }
        table[i] = named[i];
    }
    static constexpr std::int64_t levels[] = {0, 95, 135, 175, 215, 255};
    std::size_t k = 16;
    for (std::int64_t r : levels)
        for (std::int64_t g : levels)
            for (std::int64_t b : levels) table[k++] = hex(r, g, b);
    for (std::int64_t v = 8; v <= 238; v += 10) table[k++] = hex(v, v, v);
}

std::string AnsiColorPalette::hex(std::int64_t red, std::int64_t green, std::int64_t blue) {
    const auto clamp = [](std::int64_t c) { return static_cast<unsigned>(std::clamp<std::int64_t>(c, 0, 255)); };
    return fmt::format("#{:02x}{:02x}{:02x}", clamp(red), clamp(green), clamp(blue));
}

std::string AnsiColorPalette::text(const AnsiColor& colour) const {
    if (const auto* n = std::get_if<AnsiColor::Named>(&colour.value))
        return n->index >= 0 && n->index < 16 ? named[static_cast<std::size_t>(n->index)] : std::string();
    if (const auto* t = std::get_if<AnsiColor::Table>(&colour.value))
        return t->index >= 0 && t->index < 256 ? table[static_cast<std::size_t>(t->index)] : std::string();
    const auto& c = std::get<AnsiColor::RGB>(colour.value);
    return hex(c.red, c.green, c.blue);
}

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string halfAlpha(std::string_view digits) {
    unsigned value = 0;
    for (char c : digits) {
        if (!isHexDigit(c)) return "00";
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return fmt::format("{:02x}", static_cast<unsigned>(std::lround(value * 0.5)));
}

}  // namespace

std::string dimAnsiColor(const std::string& colour) {
    const std::size_t hash = colour.find('#');
    if (hash != std::string::npos) {
        std::size_t n = 0;
        while (n < 8 && hash + 1 + n < colour.size() && isHexDigit(colour[hash + 1 + n])) ++n;
        const std::string_view d = std::string_view(colour).substr(hash + 1, n);
        switch (n) {
        case 3: return fmt::format("#{0}{0}{1}{1}{2}{2}80", d[0], d[1], d[2]);
        case 4: return fmt::format("#{0}{0}{1}{1}{2}{2}", d[0], d[1], d[2]) + halfAlpha(std::string{d[3], d[3]});
        case 6: return "#" + std::string(d) + "80";
        case 8: return "#" + std::string(d.substr(0, 6)) + halfAlpha(d.substr(6));
        default: break;
        }
    }
    if (colour.find("var(") == std::string::npos) return colour;
    textpatterns::Matcher matcher(textpatterns::PatternID::ansiDimVariable);
    const std::u16string units = utf16Units(colour);
    const auto m = matcher.first(units);
    if (!m) return colour;
    return "var(" + utf8FromUnits(m->group(units, 1)) + "-dim)";
}

namespace {

struct TokenMaker {
    const LumoraResolvedTheme& theme;
    const AnsiColorPalette& palette;
    const std::optional<ColorReplacementMap>& replacements;

    ThemedToken make(std::u16string_view units, std::int64_t offset, const AnsiSequenceParser& state) const {
        std::optional<std::string> fore;
        std::optional<std::string> back;
        if (state.decorations.contains(AnsiDecorations::inverse)) {
            fore = state.background ? palette.text(*state.background) : theme.background;
            back = state.foreground ? palette.text(*state.foreground) : theme.foreground;
        } else {
            fore = state.foreground ? palette.text(*state.foreground) : theme.foreground;
            if (state.background) back = palette.text(*state.background);
        }
        fore = applyColorReplacements(fore, replacements);
        back = applyColorReplacements(back, replacements);
        if (state.decorations.contains(AnsiDecorations::dim)) fore = dimAnsiColor(*fore);
        FontStyle style = FontStyle::none;
        if (state.decorations.contains(AnsiDecorations::bold)) style.insert(FontStyle::bold);
        if (state.decorations.contains(AnsiDecorations::italic)) style.insert(FontStyle::italic);
        if (state.decorations.contains(AnsiDecorations::underline)) style.insert(FontStyle::underline);
        if (state.decorations.contains(AnsiDecorations::strikethrough)) style.insert(FontStyle::strikethrough);
        ThemedToken token;
        token.content = utf8FromUnits(units);
        token.offset = offset;
        token.color = std::move(fore);
        token.bgColor = std::move(back);
        token.fontStyle = style;
        return token;
    }
};

}  // namespace

ThemedTokenLines tokenizeAnsiWithTheme(std::string_view text, const LumoraResolvedTheme& theme,
                                       const TokenizeWithThemeOptions& options) {
    const std::optional<ColorReplacementMap> replacements = resolveColorReplacements(
        theme.name, theme.colorReplacements, options.colorReplacements.value_or(ColorReplacementOverrides{}));
    const AnsiColorPalette palette(theme);
    const TokenMaker maker{theme, palette, replacements};
    AnsiSequenceParser state;

    const std::u16string all = utf16Units(text);
    const std::u16string_view units(all);
    const std::vector<LumoraLineRange> ranges = splitLineRanges(units, false);
    ThemedTokenLines lines;
    lines.reserve(ranges.size());
    for (const LumoraLineRange& range : ranges) {
        const std::u16string_view line = units.substr(range.start, range.end - range.start);
        const auto lineOffset = static_cast<std::int64_t>(range.start);
        ThemedTokenLine tokens;
        const auto run = [&](std::size_t from, std::size_t to) {
            if (to > from)
                tokens.push_back(maker.make(line.substr(from, to - from), lineOffset + static_cast<std::int64_t>(from), state));
        };
        std::size_t pos = 0;
        while (pos < line.size()) {
            std::size_t e = pos;
            while (e + 1 < line.size() && !(line[e] == u'\x1b' && line[e + 1] == u'[')) ++e;
            if (e + 1 >= line.size()) {
                run(pos, line.size());
                break;
            }
            std::size_t k = e + 2;
            while (k < line.size() && line[k] >= 0x20 && line[k] <= 0x3F) ++k;
            if (k >= line.size() || line[k] < 0x40 || line[k] > 0x7E) {
                run(pos, line.size());
                break;
            }
            run(pos, e);
            if (line[k] == u'm') state.apply(line.substr(e + 2, k - e - 2));
            pos = k + 1;
        }
        lines.push_back(std::move(tokens));
    }
    return lines;
}

}  // namespace zorvik::lumoracore
