#include "PaneUI/Themes/ThemePalette.h"

#include <cstdio>
#include <cstdlib>

namespace zorvik::paneui {

using highlighting::SyntaxRole;

namespace {

constexpr std::array<ThemeSyntaxRow, 16> defaultSyntaxRows{{
    {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF},  // plain
    {0x5D6C79, 0x7F8C98, 0x3F4A55, 0xA7B3BE},  // comment
    {0x9B2393, 0xFC5FA3, 0x7A1473, 0xFF8FC0},  // keyword
    {0xC41A16, 0xFC6A5D, 0x9E120F, 0xFF9C92},  // string
    {0x1C00CF, 0xD0BF69, 0x1400A0, 0xE6DA9A},  // number
    {0x6C36A9, 0xB281EB, 0x54268A, 0xD4B8FF},  // constant
    {0x0B4F79, 0x5DD8FF, 0x083B5C, 0x9BE7FF},  // type
    {0x326D74, 0x67B7A4, 0x1F4E53, 0x93D6C6},  // function
    {0x815F03, 0xE5A06B, 0x5E4502, 0xF2C49A},  // key
    {0x0F68A0, 0x41A1C0, 0x0A4C78, 0x86CDE6},  // heading
    {0x0E0EFF, 0x6699FF, 0x0000C8, 0xA3BEFF},  // link
    {0xB3261E, 0xFF6B68, 0x9E0000, 0xFF9A98},  // error
    {0x8A5A00, 0xE0A43B, 0x6A4400, 0xF4C77A},  // warning
    {0x1F5FA8, 0x6BB7FF, 0x154A85, 0xA8D4FF},  // info
    {0x5E6670, 0x9AA3AD, 0x444B53, 0xC3C9CF},  // debug
    {0x6B5A9E, 0xA89BD9, 0x4F4178, 0xC9BEF0},  // timestamp
}};

// The terminal colours of the system set and of every palette but nord: they differ only in their
// greens, yellows and blues (2, 3, 4 and the bright 10, 11, 12).
constexpr ThemeAnsiSet ansiWithHues(ThemeAnsiPair green, ThemeAnsiPair yellow, ThemeAnsiPair blue,
                                    ThemeAnsiPair brightGreen, ThemeAnsiPair brightYellow, ThemeAnsiPair brightBlue) {
    return {{
        {0x000000, 0x262626},
        {0xC41A16, 0xFF7B72},
        green,
        yellow,
        blue,
        {0x9B159B, 0xE9A2E9},
        {0x00676B, 0x6FD7D7},
        {0xC7C7C7, 0xC9D1D9},
        {0x5C5C5C, 0x6E7681},
        {0xD35350, 0xFF9C94},
        brightGreen,
        brightYellow,
        brightBlue,
        {0xB046B0, 0xF2C6F2},
        {0x2B8184, 0xB7EBEB},
        {0xFFFFFF, 0xFFFFFF},
    }};
}

const ThemeAnsiSet& systemAnsi() {
    static const ThemeAnsiSet pairs = ansiWithHues({0x007400, 0x7EE787}, {0x7A5C00, 0xE3D26A}, {0x0F3FCC, 0x86B6FF},
                                                   {0x339033, 0xCFF6D3}, {0x91782B, 0xF4EEC6}, {0x3860D5, 0xB0D0FF});
    return pairs;
}

const ThemeAnsiSet& studioAnsi() {
    static const ThemeAnsiSet pairs = ansiWithHues({0x2F7D1E, 0x92E731}, {0x8A6100, 0xE8C468}, {0x0662CA, 0x63CEF2},
                                                   {0x59974B, 0xD9F7B7}, {0xA07F30, 0xF4E2B4}, {0x3881D5, 0xA9E4F8});
    return pairs;
}

const ThemeAnsiSet& warmAnsi() {
    static const ThemeAnsiSet pairs = ansiWithHues({0x4E7A27, 0xA9C27A}, {0x996515, 0xD5A766}, {0x2F5D8A, 0x8FB0D4},
                                                   {0x719552, 0xC9D9AB}, {0xAD8444, 0xE2C397}, {0x4E759C, 0xB1C8E1});
    return pairs;
}

const ThemeAnsiSet& nordAnsi() {
    static const ThemeAnsiSet pairs{{
        {0x3B4252, 0x3B4252},
        {0xA6545C, 0xCF898F},
        {0x4D7638, 0xA3BE8C},
        {0x87681B, 0xEBCB8B},
        {0x506E92, 0x81A1C1},
        {0x7E6379, 0xB690AF},
        {0x50717B, 0x88C0D0},
        {0xE5E9F0, 0xE5E9F0},
        {0x4C566A, 0x4C566A},
        {0xB8767D, 0xDBA5AA},
        {0x6F905E, 0xC3D5B4},
        {0x9E8546, 0xF7E9CE},
        {0x718AA7, 0x9FB8D0},
        {0x978192, 0xC7AAC1},
        {0x708B93, 0xB3D7E1},
        {0xECEFF4, 0xECEFF4},
    }};
    return pairs;
}

const ThemeAnsiSet& graphitAnsi() {
    static const ThemeAnsiSet pairs = ansiWithHues({0x3F7F57, 0x87CB95}, {0x7D6A2A, 0xD6C27A}, {0x3F5F78, 0x9DB6CC},
                                                   {0x659979, 0xB7E0BF}, {0x968652, 0xE8DDB5}, {0x5B768B, 0xBDCEDD});
    return pairs;
}

std::map<SyntaxRole, ThemeSyntaxRow> syntaxRowsWith(void (*change)(std::map<SyntaxRole, ThemeSyntaxRow>&)) {
    std::map<SyntaxRole, ThemeSyntaxRow> rows;
    for (SyntaxRole role : highlighting::allSyntaxRoles) {
        if (role != SyntaxRole::plain) rows[role] = defaultSyntaxRows[static_cast<std::size_t>(role)];
    }
    change(rows);
    return rows;
}

std::map<SyntaxRole, ThemeSyntaxRow> nordSyntax() {
    return syntaxRowsWith([](auto& rows) {
        rows[SyntaxRole::comment].dark = 0x929DA7;
        rows[SyntaxRole::comment].highContrastDark = 0xBAC4CC;
        rows[SyntaxRole::keyword].dark = 0xFC67A8;
        rows[SyntaxRole::keyword].highContrastDark = 0xFFA9CE;
        rows[SyntaxRole::string].dark = 0xFC7063;
        rows[SyntaxRole::string].highContrastDark = 0xFFADA5;
        rows[SyntaxRole::constant].dark = 0xB586EC;
        rows[SyntaxRole::heading].dark = 0x4CA7C4;
        rows[SyntaxRole::link].dark = 0x689AFF;
        rows[SyntaxRole::link].highContrastDark = 0xA9C2FF;
        rows[SyntaxRole::error].dark = 0xFF6C6A;
        rows[SyntaxRole::error].highContrastDark = 0xFFADAC;
    });
}

std::map<SyntaxRole, ThemeSyntaxRow> graphitSyntax() {
    return syntaxRowsWith([](auto& rows) {
        rows[SyntaxRole::comment].dark = 0x84919C;
        rows[SyntaxRole::comment].highContrastDark = 0xA9B5BF;
        rows[SyntaxRole::keyword].highContrastDark = 0xFF91C1;
    });
}

// The colours of the file symbols, alike in every palette but for the neutral one (the palette's
// secondary text) and, in one, the image's.
constexpr ThemeFileSymbolColors fileSymbolsWith(ThemeColor neutral,
                                                ThemeColor image = ThemeColor::rgb(0x009AA5, 0x00D2E0)) {
    return {
        .document = ThemeColor::rgb(0x0088FF, 0x0091FF),
        .pdf = ThemeColor::rgb(0xFF383C, 0xFF4245),
        .image = image,
        .spreadsheet = ThemeColor::rgb(0x279E45, 0x30D158),
        .presentation = ThemeColor::rgb(0xCB6F1E, 0xFF9230),
        .audio = ThemeColor::rgb(0xFF2D55, 0xFF375F),
        .video = ThemeColor::rgb(0xCB30E0, 0xDB34F2),
        .archive = ThemeColor::rgb(0xAC7F5E, 0xB78A66),
        .code = ThemeColor::rgb(0x6155F5, 0x6D7CFF),
        .neutral = neutral,
    };
}

// Generated from the colour tables; keep the order of the slots.
const ThemePalette& studioPalette() {
    static const ThemePalette palette{
        .chrome = ThemeColor::rgb(0xEEEFF4, 0x191C20),
        .toolbarInk = ThemeColor::rgb(0x3A3B48, 0xC8CFDA),
        .tabStrip = ThemeColor::rgb(0xE4E5EE, 0x0F1114),
        .card = ThemeColor::rgb(0xFAFAFC, 0x121517),
        .zebra = ThemeColor::rgb(0xF3F4F8, 0x16191C),
        .listHeader = ThemeColor::rgb(0xF6F6FA, 0x181B1F),
        .text = ThemeColor::rgb(0x22232A, 0xE4EAF3),
        .secondaryText = ThemeColor::rgb(0x606271, 0xA9B2C0),
        .hairline = ThemeColor::rgb(0xCDCDDA, 0x32363C),
        .accent = ThemeColor::rgb(0x7952C7, 0x9269E8),
        .statusLine = ThemeColor::rgb(0xF3F3F8, 0x16191C),
        .pathField = ThemeColor::rgb(0xFFFFFF, 0x1D2024),
        .boundary = ThemeColor::rgb(0x818189, 0x616469),
        .mark = ThemeColor::rgb(0xC31B20, 0xFF6961),
        .warning = ThemeColor::rgb(0xD97822, 0xFF9230),
        .success = ThemeColor::rgb(0x2BA54A, 0x30D158),
        .onAccent = ThemeColor::rgb(0xFFFFFF, 0xFFFFFF),
        .listHeaderText = ThemeColor::rgb(0x22232A, 0xE4EAF3),
        .tertiaryText = ThemeColor::rgb(0xC2C2C5, 0x474A4E),
        .cursorInactive = ThemeColor::rgb(0xEDEEF2, 0x1C1F22),
        .cellHover = ThemeColor::rgb(0xE8E9EE, 0x1F2226),
        .cellPressed = ThemeColor::rgb(0xE4E5EA, 0x23262B),
        .functionTilePressed = ThemeColor::rgb(0xE9E9EB, 0x232629),
        .tabSymbolUnselected = ThemeColor::rgb(0x818189, 0x616469),
        .folderSymbol = ThemeColor::rgb(0x0098B8, 0x3CD3FE),
        .terminalBackground = ThemeColor::rgb(0xFAFAFC, 0x121416),
        .terminalText = ThemeColor::rgb(0x22232A, 0xF2F3F4),
        .terminalSelection = ThemeColor::rgb(0xC4C4C8, 0x4A4C4E),
        .fileSymbols = fileSymbolsWith(ThemeColor::rgb(0x606271, 0xA9B2C0)),
        .accentTintAlpha = 0.12,
        .headerTintAlpha = 0.12,
        .cursorFillAlpha = 0.17,
        .badgeFillAlpha = 0.15,
        .accentEdgeBlend = 0.4,
        .systemAccentEdgeBlend = 0.1,
        .ansi = &studioAnsi(),
        .syntax = std::nullopt,
    };
    return palette;
}

const ThemePalette& warmPalette() {
    static const ThemePalette palette{
        .chrome = ThemeColor::rgb(0xEEE7DB, 0x2B2824),
        .toolbarInk = ThemeColor::rgb(0x4A3F35, 0xE1DCD3),
        .tabStrip = ThemeColor::rgb(0xE5DCCD, 0x1E1C19),
        .card = ThemeColor::rgb(0xFAF7F0, 0x201E1A),
        .zebra = ThemeColor::rgb(0xF4EFE7, 0x262320),
        .listHeader = ThemeColor::rgb(0xF7F3EC, 0x24211D),
        .text = ThemeColor::rgb(0x332C25, 0xEAE3D9),
        .secondaryText = ThemeColor::rgb(0x675B50, 0xBDB4A7),
        .hairline = ThemeColor::rgb(0xD2C6B5, 0x48423B),
        .accent = ThemeColor::rgb(0x996515, 0xD5A766),
        .statusLine = ThemeColor::rgb(0xF4EFE6, 0x24211D),
        .pathField = ThemeColor::rgb(0xFBF8F2, 0x2D2A25),
        .boundary = ThemeColor::rgb(0x827B70, 0x6D6862),
        .mark = ThemeColor::rgb(0xBF1B20, 0xFF776F),
        .warning = ThemeColor::rgb(0xD67622, 0xFF9230),
        .success = ThemeColor::rgb(0x2BA349, 0x30D158),
        .onAccent = ThemeColor::rgb(0xFFFFFF, 0xFFFFFF),
        .listHeaderText = ThemeColor::rgb(0x332C25, 0xEAE3D9),
        .tertiaryText = ThemeColor::rgb(0xC6C2BB, 0x534F4A),
        .cursorInactive = ThemeColor::rgb(0xEEE9E1, 0x2C2926),
        .cellHover = ThemeColor::rgb(0xE8E1D6, 0x312E29),
        .cellPressed = ThemeColor::rgb(0xE5DED2, 0x35312D),
        .functionTilePressed = ThemeColor::rgb(0xEAE7E0, 0x302E29),
        .tabSymbolUnselected = ThemeColor::rgb(0x827B70, 0x6D6862),
        .folderSymbol = ThemeColor::rgb(0x0098B8, 0x3CD3FE),
        .terminalBackground = ThemeColor::rgb(0xFBF7F1, 0x1C1A17),
        .terminalText = ThemeColor::rgb(0x2F2824, 0xF2EEE7),
        .terminalSelection = ThemeColor::rgb(0xC8C3BE, 0x524F4B),
        .fileSymbols = fileSymbolsWith(ThemeColor::rgb(0x675B50, 0xBDB4A7)),
        .accentTintAlpha = 0.12,
        .headerTintAlpha = 0.12,
        .cursorFillAlpha = 0.18,
        .badgeFillAlpha = 0.15,
        .accentEdgeBlend = 0.45,
        .systemAccentEdgeBlend = 0.15,
        .ansi = &warmAnsi(),
        .syntax = std::nullopt,
    };
    return palette;
}

const ThemePalette& nordPalette() {
    static const ThemePalette palette{
        .chrome = ThemeColor::rgb(0xD8DEE9, 0x3B4252),
        .toolbarInk = ThemeColor::rgb(0x3B4252, 0xD8DEE9),
        .tabStrip = ThemeColor::rgb(0xCBD3DF, 0x2A303B),
        .card = ThemeColor::rgb(0xECEFF4, 0x2E3440),
        .zebra = ThemeColor::rgb(0xE5E9F0, 0x333A47),
        .listHeader = ThemeColor::rgb(0xE5E9F0, 0x353C4A),
        .text = ThemeColor::rgb(0x2E3440, 0xECEFF4),
        .secondaryText = ThemeColor::rgb(0x4C566A, 0xB6BFCD),
        .hairline = ThemeColor::rgb(0xB4BECD, 0x4C566A),
        .accent = ThemeColor::rgb(0x5778A0, 0x88C0D0),
        .statusLine = ThemeColor::rgb(0xE5E9F0, 0x3B4252),
        .pathField = ThemeColor::rgb(0xECEFF4, 0x434C5E),
        .boundary = ThemeColor::rgb(0x70767F, 0x757D8C),
        .mark = ThemeColor::rgb(0xB3191E, 0xFFA8A3),
        .warning = ThemeColor::rgb(0xCC7120, 0xFF9230),
        .success = ThemeColor::rgb(0x299D46, 0x30D158),
        .onAccent = ThemeColor::rgb(0xFFFFFF, 0xFFFFFF),
        .listHeaderText = ThemeColor::rgb(0x2E3440, 0xECEFF4),
        .tertiaryText = ThemeColor::rgb(0xBBBEC5, 0x5E636D),
        .cursorInactive = ThemeColor::rgb(0xE0E4EB, 0x393F4C),
        .cellHover = ThemeColor::rgb(0xD3D9E4, 0x404757),
        .cellPressed = ThemeColor::rgb(0xD0D6E1, 0x444B5A),
        .functionTilePressed = ThemeColor::rgb(0xDDE0E6, 0x3D434E),
        .tabSymbolUnselected = ThemeColor::rgb(0x70767F, 0x757D8C),
        .folderSymbol = ThemeColor::rgb(0x0096B6, 0x3CD3FE),
        .terminalBackground = ThemeColor::rgb(0xECEFF4, 0x2E3440),
        .terminalText = ThemeColor::rgb(0x2E3440, 0xD8DEE9),
        .terminalSelection = ThemeColor::rgb(0xBDC0C7, 0x595F6A),
        .fileSymbols = fileSymbolsWith(ThemeColor::rgb(0x4C566A, 0xB6BFCD), ThemeColor::rgb(0x0098A3, 0x00D2E0)),
        .accentTintAlpha = 0.12,
        .headerTintAlpha = 0.12,
        .cursorFillAlpha = 0.2,
        .badgeFillAlpha = 0.15,
        .accentEdgeBlend = 0.6,
        .systemAccentEdgeBlend = 0.25,
        .ansi = &nordAnsi(),
        .syntax = nordSyntax(),
    };
    return palette;
}

const ThemePalette& graphitPalette() {
    static const ThemePalette palette{
        .chrome = ThemeColor::rgb(0xECEDEA, 0x2E3134),
        .toolbarInk = ThemeColor::rgb(0x3E4341, 0xD3D6D9),
        .tabStrip = ThemeColor::rgb(0xE0E2DE, 0x1F2224),
        .card = ThemeColor::rgb(0xF8F8F6, 0x26292B),
        .zebra = ThemeColor::rgb(0xF1F2EF, 0x2B2E31),
        .listHeader = ThemeColor::rgb(0xF4F5F2, 0x2A2D30),
        .text = ThemeColor::rgb(0x242827, 0xE0E2E5),
        .secondaryText = ThemeColor::rgb(0x5C625F, 0xADB0B3),
        .hairline = ThemeColor::rgb(0xC9CEC9, 0x45484B),
        .accent = ThemeColor::rgb(0x5C7768, 0x8FB09E),
        .statusLine = ThemeColor::rgb(0xF1F2EF, 0x272A2D),
        .pathField = ThemeColor::rgb(0xFBFBFA, 0x2B2D30),
        .boundary = ThemeColor::rgb(0x7D807D, 0x707274),
        .mark = ThemeColor::rgb(0xC11B20, 0xFF8982),
        .warning = ThemeColor::rgb(0xD67622, 0xFF9230),
        .success = ThemeColor::rgb(0x2BA349, 0x30D158),
        .onAccent = ThemeColor::rgb(0xFFFFFF, 0xFFFFFF),
        .listHeaderText = ThemeColor::rgb(0x242827, 0xE0E2E5),
        .tertiaryText = ThemeColor::rgb(0xC1C2C0, 0x55575A),
        .cursorInactive = ThemeColor::rgb(0xEBECE9, 0x303336),
        .cellHover = ThemeColor::rgb(0xE6E7E4, 0x333639),
        .cellPressed = ThemeColor::rgb(0xE2E3E0, 0x373A3D),
        .functionTilePressed = ThemeColor::rgb(0xE7E7E5, 0x35383A),
        .tabSymbolUnselected = ThemeColor::rgb(0x7D807D, 0x707274),
        .folderSymbol = ThemeColor::rgb(0x0098B8, 0x3CD3FE),
        .terminalBackground = ThemeColor::rgb(0xF9F9F8, 0x1A1D20),
        .terminalText = ThemeColor::rgb(0x2E2E2F, 0xE2E3E5),
        .terminalSelection = ThemeColor::rgb(0xC6C6C6, 0x4C4F51),
        .fileSymbols = fileSymbolsWith(ThemeColor::rgb(0x5C625F, 0xADB0B3)),
        .accentTintAlpha = 0.12,
        .headerTintAlpha = 0.12,
        .cursorFillAlpha = 0.18,
        .badgeFillAlpha = 0.15,
        .accentEdgeBlend = 0.4,
        .systemAccentEdgeBlend = 0.1,
        .ansi = &graphitAnsi(),
        .syntax = graphitSyntax(),
    };
    return palette;
}

constexpr std::array<std::string_view, 16> ansiNames{"0.schwarz", "1.rot", "2.gruen", "3.gelb", "4.blau", "5.magenta", "6.cyan", "7.weiss", "8.hellschwarz", "9.hellrot", "10.hellgruen", "11.hellgelb", "12.hellblau", "13.hellmagenta", "14.hellcyan", "15.hellweiss"};

// Callers pass 0…15 only; anything else is a programming error.
void requireAnsiIndex(int index) {
    if (index < 0 || index >= 16) {
        std::fprintf(stderr, "terminal colour index %d outside 0...15\n", index);
        std::abort();
    }
}

}  // namespace

std::uint32_t ThemeSyntaxRow::value(SyntaxVariant variant) const {
    switch (variant) {
    case SyntaxVariant::light: return light;
    case SyntaxVariant::dark: return dark;
    case SyntaxVariant::highContrastLight: return highContrastLight;
    case SyntaxVariant::highContrastDark: return highContrastDark;
    }
    return light;
}

const ThemePalette& ThemePalette::studio() { return studioPalette(); }
const ThemePalette& ThemePalette::warm() { return warmPalette(); }
const ThemePalette& ThemePalette::nord() { return nordPalette(); }
const ThemePalette& ThemePalette::graphit() { return graphitPalette(); }

const ThemePalette* ThemePalette::of(ThemeID theme) {
    switch (theme) {
    case ThemeID::system: return nullptr;
    case ThemeID::studio: return &studio();
    case ThemeID::nord: return &nord();
    case ThemeID::warm: return &warm();
    case ThemeID::graphit: return &graphit();
    }
    return nullptr;
}

RGB syntaxRGB(SyntaxRole role, SyntaxVariant variant) {
    return RGB::packed(defaultSyntaxRows[static_cast<std::size_t>(role)].value(variant));
}

RGB themeSyntaxRGB(SyntaxRole role, SyntaxVariant variant, ThemeID theme) {
    if (role != SyntaxRole::plain && (theme == ThemeID::nord || theme == ThemeID::graphit)) {
        const auto& syntax = ThemePalette::of(theme)->syntax;
        if (syntax) {
            if (auto row = syntax->find(role); row != syntax->end()) return RGB::packed(row->second.value(variant));
        }
    }
    return syntaxRGB(role, variant);
}

std::string_view ansiColorName(int index) {
    requireAnsiIndex(index);
    return ansiNames[static_cast<std::size_t>(index)];
}

RGB themeAnsiRGB(int index, ThemeID theme, bool dark) {
    requireAnsiIndex(index);
    const ThemeAnsiSet* set = &systemAnsi();
    if (theme == ThemeID::studio) set = &studioAnsi();
    else if (theme == ThemeID::warm) set = &warmAnsi();
    else if (const ThemePalette* palette = ThemePalette::of(theme); palette && palette->ansi) set = palette->ansi;
    const ThemeAnsiPair& pair = (*set)[static_cast<std::size_t>(index)];
    return RGB::packed(dark ? pair.dark : pair.light);
}

}  // namespace zorvik::paneui
