#include "LumoraCore/ThemedTokens/AnsiText.h"
#include "LumoraCore/ThemedTokens/TokenPrinting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;

LumoraResolvedTheme theme(std::optional<std::map<std::string, std::string>> colors = std::nullopt,
                          std::map<std::string, std::string> replacements = {}) {
    LumoraResolvedTheme t;
    t.name = "term";
    t.foreground = "#FGFGFG";
    t.background = "#BGBGBG";
    t.colors = std::move(colors);
    t.colorReplacements = std::move(replacements);
    return t;
}

ThemedToken tk(std::string content, std::int64_t offset, std::string color, std::optional<std::string> bg = std::nullopt,
               FontStyle style = FontStyle::none) {
    return ThemedToken{.content = std::move(content), .offset = offset, .color = std::move(color), .bgColor = std::move(bg),
                       .fontStyle = style};
}

TEST(AnsiText, SequencesColoursAndFlagsBecomeTokens) {
    const std::map<std::string, std::string> brightRed{{"terminal.ansiBrightRed", "#ff0001"}, {"terminal.ansiRed", ""}};
    struct Case {
        const char* what;
        std::string text;
        LumoraResolvedTheme theme;
        ThemedTokenLines expected;
        ColorReplacementOverrides overrides = {};
    };
    const Case cases[] = {
        {"empty text", "", theme(), {{}}},
        {"plain lines", "ab\n\ncd", theme(), {{tk("ab", 0, "#FGFGFG")}, {}, {tk("cd", 4, "#FGFGFG")}}},
        {"state carries over lines", "\x1b[31ma\nb\x1b[0mc", theme(),
         {{tk("a", 5, "#cd3131")}, {tk("b", 7, "#cd3131"), tk("c", 12, "#FGFGFG")}}},
        {"empty parameters reset, a lone ; does not", "\x1b[1;31ma\x1b[;mb\x1b[mc", theme(),
         {{tk("a", 7, "#cd3131", {}, FontStyle::bold), tk("b", 12, "#cd3131", {}, FontStyle::bold), tk("c", 16, "#FGFGFG")}}},
        {"31;0 and 0;31", "\x1b[1m\x1b[31;0ma\x1b[1m\x1b[0;31mb", theme(),
         {{tk("a", 11, "#cd3131"), tk("b", 23, "#cd3131")}}},
        {"1;22 keeps bold, clears dim", "\x1b[2m\x1b[1;22ma", theme(), {{tk("a", 11, "#FGFGFG", {}, FontStyle::bold)}}},
        {"table, out of range and rgb", "\x1b[38;5;196ma\x1b[38;5;300mb\x1b[48;2;300;-5;16mc", theme(),
         {{tk("a", 11, "#ff0000"), tk("b", 23, ""), tk("c", 41, "", "#ff0010")}}},
        {"38;5 without an index", "\x1b[38;5ma", theme(), {{tk("a", 7, "#FGFGFG")}}},
        {"38;2;1;2 one short: dim, bold, dim", "\x1b[38;2;1;2ma", theme(),
         {{tk("a", 11, "#FGFGFG", {}, FontStyle::bold)}}},
        {"dim", "\x1b[2;34ma", theme(), {{tk("a", 7, "#2472C880")}}},
        {"inverse without colours", "\x1b[7ma", theme(), {{tk("a", 4, "#BGBGBG", "#FGFGFG")}}},
        {"inverse with colours", "\x1b[7;31;42ma", theme(), {{tk("a", 10, "#0DBC79", "#cd3131")}}},
        {"bright and background", "\x1b[91;104ma\x1b[39;49mb", theme(),
         {{tk("a", 9, "#F14C4C", "#3B8EEA"), tk("b", 18, "#FGFGFG")}}},
        {"theme's bright red; an empty entry keeps the default", "\x1b[91ma\x1b[38;5;9mb\x1b[31mc", theme(brightRed),
         {{tk("a", 5, "#ff0001"), tk("b", 15, "#ff0001"), tk("c", 21, "#cd3131")}}},
        {"font flags; hidden and overline change nothing", "\x1b[3;4;9;8;53ma\x1b[23;24;29mb", theme(),
         {{tk("a", 13, "#FGFGFG", {}, FontStyle{FontStyle::italic, FontStyle::underline, FontStyle::strikethrough}),
           tk("b", 25, "#FGFGFG")}}},
        {"cursor movement dropped", "a\x1b[2Kb\x1b[10;5Hc", theme(),
         {{tk("a", 0, "#FGFGFG"), tk("b", 5, "#FGFGFG"), tk("c", 13, "#FGFGFG")}}},
        {"ESC without [ stays", "a\x1b" "b\x1b[31mc", theme(), {{tk("a\x1b" "b", 0, "#FGFGFG"), tk("c", 8, "#cd3131")}}},
        {"ESC [ and a tab: the rest of the line from the run's start", "\x1b[31mab\x1b[\t1mc\nd", theme(),
         {{tk("ab\x1b[\t1mc", 5, "#cd3131")}, {tk("d", 14, "#cd3131")}}},
        {"unterminated at the end", "a\x1b[31", theme(), {{tk("a\x1b[31", 0, "#FGFGFG")}}},
        {"replacements in lower case apply to upper-case colours, then dim", "\x1b[34ma\x1b[2mb", theme(std::nullopt, {{"#2472c8", "#abcdef"}}),
         {{tk("a", 5, "#abcdef"), tk("b", 10, "#abcdef80")}}},
        {"an upper-case key never matches", "\x1b[34ma", theme(std::nullopt, {{"#2472C8", "#abcdef"}}), {{tk("a", 5, "#2472C8")}}},
        {"option overrides", "a", theme(), {{tk("a", 0, "#00ff00")}},
         {{"#fgfgfg", LumoraColorReplacementOption::color("#00ff00")}}},
        {"astral characters count two units", "\U0001F600\x1b[31mb\r\nc", theme(),
         {{tk("\U0001F600", 0, "#FGFGFG"), tk("b", 7, "#cd3131")}, {tk("c", 10, "#cd3131")}}},
    };
    for (const Case& c : cases) {
        const auto lines = tokenizeAnsiWithTheme(c.text, c.theme, TokenizeWithThemeOptions{.colorReplacements = c.overrides});
        EXPECT_EQ(lines, c.expected) << c.what;
    }
}

TEST(AnsiText, ParameterPieces) {
    AnsiSequenceParser state;
    state.apply("31;+1");
    EXPECT_EQ(state.foreground, AnsiColor::named(1));
    EXPECT_EQ(state.decorations.rawValue, AnsiDecorations::bold);
    state.apply("38:5:1;99999999999999999999;-0");  // no values but -0, which resets
    EXPECT_EQ(state, AnsiSequenceParser{});
    state.apply("48;5;-7;38;2;1;2;3");
    EXPECT_EQ(state.background, AnsiColor::table(-7));
    EXPECT_EQ(state.foreground, AnsiColor::rgb(1, 2, 3));
    state.apply("x");
    EXPECT_EQ(state, AnsiSequenceParser{});
}

TEST(AnsiText, Palette) {
    const AnsiColorPalette palette(theme());
    EXPECT_EQ(palette.table[16], "#000000");
    EXPECT_EQ(palette.table[196], "#ff0000");
    EXPECT_EQ(palette.table[231], "#ffffff");
    EXPECT_EQ(palette.table[232], "#080808");
    EXPECT_EQ(palette.table[255], "#eeeeee");
    EXPECT_EQ(AnsiColorPalette::hex(300, -5, 16), "#ff0010");
}

TEST(AnsiText, DimmedColours) {
    const std::pair<const char*, const char*> cases[] = {
        {"#aBc", "#aaBBcc80"},           {"#abcf", "#aabbcc80"},         {"#abc1", "#aabbcc09"},
        {"#A1B2C3", "#A1B2C380"},        {"#A1B2C3ff", "#A1B2C380"},     {"#A1B2C301", "#A1B2C301"},
        {"#A1B2C3FE", "#A1B2C37f"},      {"x #abc y", "#aabbcc80"},      {"#abcde", "#abcde"},
        {"var(--x-ansi-red)", "var(--x-ansi-red-dim)"}, {"1px var(--p-ansi-bright-red) x", "var(--p-ansi-bright-red-dim)"},
        {"var(--red)", "var(--red)"},    {"red", "red"},                 {"", ""},
    };
    for (const auto& [colour, dimmed] : cases) EXPECT_EQ(dimAnsiColor(colour), dimmed) << colour;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zorvik-ansi-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

const ThemedToken* find(const ThemedTokenLines& lines, const std::string& content) {
    for (const auto& line : lines)
        for (const auto& t : line)
            if (t.content == content) return &t;
    return nullptr;
}

TEST(AnsiText, ReadsRealTerminalOutput) {
    TempFolder folder;
    fs::create_directory(folder.path / "somedir");
    std::ofstream(folder.path / "plain") << "x\n";
    fs::create_symlink("plain", folder.path / "alink");
    std::ofstream(folder.path / "runme") << "#!/bin/sh\n";
    fs::permissions(folder.path / "runme", fs::perms::owner_all);
    std::ofstream(folder.path / "one") << "same\nold\n";
    std::ofstream(folder.path / "two") << "same\nnew\n";

    const std::string quoted = "'" + folder.path.string() + "'";
    const std::string listing = output("env -u LS_COLORS LC_ALL=C ls --color=always -l " + quoted);
    ASSERT_NE(listing.find('\x1b'), std::string::npos) << listing;
    const auto lines = tokenizeAnsiWithTheme(listing, theme(), {});
    struct Expected {
        const char* content;
        const char* colour;
        FontStyle style;
    };
    for (const Expected& e : {Expected{"somedir", "#2472C8", FontStyle::bold}, Expected{"alink", "#11A8CD", FontStyle::bold},
                              Expected{"runme", "#0DBC79", FontStyle::bold}}) {
        const ThemedToken* token = find(lines, e.content);
        ASSERT_NE(token, nullptr) << e.content << " in " << listing;
        EXPECT_EQ(token->color, e.colour) << e.content;
        EXPECT_EQ(token->fontStyle, e.style) << e.content;
        EXPECT_FALSE(token->bgColor) << e.content;
    }
    // Offsets count from the start of the whole output, sequences included (the listing is ASCII,
    // so UTF-16 units and bytes agree).
    for (const auto& line : lines)
        for (const auto& t : line) EXPECT_EQ(listing.compare(static_cast<std::size_t>(t.offset), t.content.size(), t.content), 0) << t.content;

    const std::string diff = output("cd " + quoted + " && diff --color=always -u one two");
    const auto diffLines = tokenizeAnsiWithTheme(diff, theme(), {});
    ASSERT_NE(find(diffLines, "-old"), nullptr) << diff;
    EXPECT_EQ(find(diffLines, "-old")->color, "#cd3131");
    ASSERT_NE(find(diffLines, "+new"), nullptr) << diff;
    EXPECT_EQ(find(diffLines, "+new")->color, "#0DBC79");
    ASSERT_NE(find(diffLines, "@@ -1,2 +1,2 @@"), nullptr) << diff;
    EXPECT_EQ(find(diffLines, "@@ -1,2 +1,2 @@")->color, "#11A8CD");
    EXPECT_EQ(find(diffLines, " same")->color, "#FGFGFG");
    EXPECT_EQ(diffLines[0][0].fontStyle, FontStyle::bold);
}

}  // namespace ZORVIK_UNITY_ID
