#include "PaneUI/Themes/ThemeRole.h"

namespace zorvik::paneui {

namespace {

constexpr std::array<std::string_view, themeRoleCount> roleNames{
#define ZORVIK_ROLE_NAME(name) #name,
    ZORVIK_THEME_ROLES(ZORVIK_ROLE_NAME)
#undef ZORVIK_ROLE_NAME
};

}  // namespace

std::string_view themeRoleName(ThemeRole role) {
    return roleNames[static_cast<std::size_t>(role)];
}

std::optional<ThemeRole> themeRoleFromName(std::string_view name) {
    for (std::size_t i = 0; i < roleNames.size(); ++i) {
        if (roleNames[i] == name) return static_cast<ThemeRole>(i);
    }
    return std::nullopt;
}

bool carriesAccent(ThemeRole role) {
    switch (role) {
    case ThemeRole::accent:
    case ThemeRole::accentTint:
    case ThemeRole::paneActiveBorder:
    case ThemeRole::paneActiveHeaderTint:
    case ThemeRole::statusHintSymbol:
    case ThemeRole::accentEdge:
    case ThemeRole::tabActiveEdge:
    case ThemeRole::tabSymbolActive:
    case ThemeRole::rowCursorFill:
    case ThemeRole::rowCursorEdge:
    case ThemeRole::functionBadgeFill:
    case ThemeRole::functionBadgeEdge:
    case ThemeRole::terminalCursor:
        return true;
    default:
        return false;
    }
}

}  // namespace zorvik::paneui
