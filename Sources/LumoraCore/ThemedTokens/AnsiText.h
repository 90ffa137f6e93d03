#pragma once
// Reading terminal output with ANSI select-graphic-rendition sequences into lines of themed
// tokens, coloured from a theme's terminal palette: the 16 named colours, the 256-colour table and
// 24-bit colours, with bold, dim, italic, underline, strikethrough and inverse.

#include "LumoraCore/ThemedTokens/ThemedToken.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zorvik::lumoracore {

struct AnsiColor {
    struct Named {
        std::int64_t index = 0;  // 0 to 15
        bool operator==(const Named&) const = default;
    };
    struct Table {
        std::int64_t index = 0;  // as the sequence names it
        bool operator==(const Table&) const = default;
    };
    struct RGB {
        std::int64_t red = 0, green = 0, blue = 0;  // as the sequence names them
        bool operator==(const RGB&) const = default;
    };
    std::variant<Named, Table, RGB> value;

    static AnsiColor named(std::int64_t i) { return {Named{i}}; }
    static AnsiColor table(std::int64_t i) { return {Table{i}}; }
    static AnsiColor rgb(std::int64_t r, std::int64_t g, std::int64_t b) { return {RGB{r, g, b}}; }
    bool operator==(const AnsiColor&) const = default;
};

struct AnsiDecorations {
    std::uint16_t rawValue = 0;

    static constexpr std::uint16_t bold = 0x01;
    static constexpr std::uint16_t dim = 0x02;
    static constexpr std::uint16_t italic = 0x04;
    static constexpr std::uint16_t underline = 0x08;
    static constexpr std::uint16_t inverse = 0x10;
    static constexpr std::uint16_t hidden = 0x20;
    static constexpr std::uint16_t strikethrough = 0x40;
    static constexpr std::uint16_t overline = 0x80;

    bool contains(std::uint16_t flags) const { return (rawValue & flags) == flags; }
    bool operator==(const AnsiDecorations&) const = default;
};

// The rendition state of one reading; it carries over from line to line.
struct AnsiSequenceParser {
    std::optional<AnsiColor> foreground;  // none: the theme's default
    std::optional<AnsiColor> background;  // none: no background
    AnsiDecorations decorations;

    // Changes the state by the parameter text of one sequence (what stands between "ESC [" and
    // "m").
    void apply(std::u16string_view parameters);
    void apply(std::string_view parameters);
    bool operator==(const AnsiSequenceParser&) const = default;
};

struct AnsiColorPalette {
    std::array<std::string, 16> named;
    std::array<std::string, 256> table;

    explicit AnsiColorPalette(const LumoraResolvedTheme& theme);

    // "#" and each component clamped to 0 to 255, as two lower-case hexadecimal digits.
    static std::string hex(std::int64_t red, std::int64_t green, std::int64_t blue);
    // The colour text of a colour; the empty text for a table index outside 0 to 255.
    std::string text(const AnsiColor& colour) const;
};

// The names after "terminal.ansi" in a theme's colours, and their defaults, by index.
extern const std::array<std::string_view, 16> ansiNamedColorKeys;
extern const std::array<std::string_view, 16> ansiDefaultColors;

// The dimmed form of a colour text: half alpha for hexadecimal colours, the "-dim" variable for a
// CSS variable reference to an ANSI colour; anything else unchanged.
std::string dimAnsiColor(const std::string& colour);

// One line of tokens per line of the text (LF or CR LF ends a line); offsets count UTF-16 units
// from the start of the text. Never fails.
ThemedTokenLines tokenizeAnsiWithTheme(std::string_view text, const LumoraResolvedTheme& theme,
                                       const TokenizeWithThemeOptions& options);

}  // namespace zorvik::lumoracore
