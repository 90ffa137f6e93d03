#pragma once
// The colour roles of the theme: every view asks for its colours by role, never by value.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::paneui {

#define ZORVIK_THEME_ROLES(X) \
    X(accent) X(accentTint) X(cardBackground) X(cardBorder) \
    X(chromeBackground) X(headerBackground) X(marked) X(warning) \
    X(success) X(hidden) X(onAccent) X(paneActiveBorder) \
    X(paneActiveHeaderTint) X(rowAlternate) X(text) X(markColor) \
    X(statusHintSymbol) X(accentEdge) X(boundaryEdge) X(paneInactiveBorder) \
    X(paneInactiveContour) X(tabStripBackground) X(tabSelectedBackground) X(tabEdge) \
    X(tabActiveEdge) X(tabNeutralEdge) X(tabTitle) X(tabSymbol) \
    X(tabSymbolDimmed) X(tabSymbolActive) X(tabSymbolSelected) X(tabSymbolUnselected) \
    X(pathFieldBackground) X(pathFieldEdge) X(pathVolumeSymbol) X(pathVolumeArrow) \
    X(listHeaderBackground) X(listHeaderEdge) X(listHeaderSeparator) X(listHeaderText) \
    X(listHeaderSortIndicator) X(fileSymbolDocument) X(fileSymbolPDF) X(fileSymbolImage) \
    X(fileSymbolSpreadsheet) X(fileSymbolPresentation) X(fileSymbolAudio) X(fileSymbolVideo) \
    X(fileSymbolArchive) X(fileSymbolCode) X(fileSymbolNeutral) X(rowCursorFill) \
    X(rowCursorEdge) X(rowCursorFillInactive) X(rowCursorEdgeInactive) X(statusLineBackground) \
    X(statusLineEdge) X(statusText) X(headButtonSymbol) X(functionTileBackground) \
    X(functionTileEdge) X(functionTilePressedBackground) X(functionBadgeFill) X(functionBadgeEdge) \
    X(functionBadgeText) X(functionTitleText) X(toolbarStripBackground) X(toolbarInk) \
    X(toolbarInkDisabled) X(toolbarCellHoverFill) X(toolbarCellPressedFill) X(toolbarSeparator) \
    X(windowTitleText) X(windowTitlePathText) X(terminalForeground) X(terminalBackground) \
    X(terminalCursor) X(terminalSelection) X(tabWriteProtectedEdge) X(queueRingTrack) \
    X(queueBadgeText)

enum class ThemeRole : std::uint8_t {
#define ZORVIK_ROLE_CASE(name) name,
    ZORVIK_THEME_ROLES(ZORVIK_ROLE_CASE)
#undef ZORVIK_ROLE_CASE
};

inline constexpr std::size_t themeRoleCount = 81;

// Every role, in declaration order.
inline constexpr std::array<ThemeRole, themeRoleCount> allThemeRoles = [] {
    std::array<ThemeRole, themeRoleCount> roles{};
    for (std::size_t i = 0; i < themeRoleCount; ++i) roles[i] = static_cast<ThemeRole>(i);
    return roles;
}();

// The case name ("tabEdge"); colours of a role are named "zorvik." followed by it.
std::string_view themeRoleName(ThemeRole role);
// The role of that exact name, if one has it.
std::optional<ThemeRole> themeRoleFromName(std::string_view name);
// True for the 13 roles whose value comes from the accent colour.
bool carriesAccent(ThemeRole role);

}  // namespace zorvik::paneui
