#pragma once
// Fonts and layout constants of every view, and the terminal font. Sizes are in device-independent
// pixels. "System font N" is the desktop's application font scaled by N/12, so the desktop's own
// font size sets the scale of the whole window.

#include <QFont>
#include <QSize>
#include <QSizeF>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zorvik::paneui::ZorvikTheme {

QFont bodyFont();            // 12
QFont bodyBoldFont();        // 12, bold
QFont settingsCalloutFont(); // 12
QFont captionFont();         // 10.5
QFont badgeFont();           // 10, bold
QFont smallFont();           // the small control size, 11
QFont monoFont();            // the desktop's fixed font at 12 (a fixed-pitch family where it is not)
QFont numericFont();         // 12; the desktop's text fonts have tabular digits
QFont digitFont();
QFont toolbarLabelFont();      // 11
QFont toolbarSheetFont();      // 13
QFont toolbarSheetTitleFont(); // 13, bold
QFont calloutFont();           // 12
QFont queueCountFont();        // 9, semibold: the active count in the job queue ring
QFont queueBadgeFont();        // 8, bold: the attention badge of the job queue
QFont flightCountFont();       // 10, semibold: the count on a job's flying chip
QFont windowTitleFont();       // the desktop's title font
QFont windowTitlePathFont();   // the system font at the title font's size
// The function-key tiles at `size` (11 stacked, 12 wide): the title in the system font, the badge
// semibold (the desktop's text fonts have tabular digits).
QFont functionTileTitleFont(double size);
QFont functionTileBadgeFont(double size);

inline constexpr double rowFontSize = 12;
inline constexpr double terminalDefaultFontSize = 13;

namespace Metrics {
inline constexpr double rowHeight = 22;
inline constexpr double headerHeight = 20;
inline constexpr double paneRowMinHeight = 262;
inline constexpr QSize mainWindowMinSize{640, 610};
inline constexpr double cardCornerRadius = 8;
inline constexpr double cardBorderWidth = 1;
inline constexpr double cardSpacing = 8;
inline constexpr double tileCornerRadius = 6;
inline constexpr double disabledTileAlpha = 0.45;
inline constexpr double iconSide = 16;
inline constexpr double cursorEdgeWidth = 3;
inline constexpr double watcherDotSide = 6;
inline constexpr double errorSymbolSize = 28;
inline constexpr double terminalStateCardMinHeight = 168;
inline constexpr double hexOffsetColumnWidth = 72;
inline constexpr double hexBytesColumnWidth = 330;
inline constexpr double hexAsciiColumnWidth = 140;
inline constexpr double toolbarIconSize = 15;
inline constexpr QFont::Weight toolbarIconWeight = QFont::Normal;
inline constexpr double toolbarStripHeight = 68;
inline constexpr double toolbarStripInset = 2;
inline constexpr double toolbarCellWidth = 86;
inline constexpr double toolbarSymbolCenterY = 22;
inline constexpr double toolbarLabelTop = 38;
inline constexpr double toolbarLabelInset = 2;
inline constexpr double toolbarGroupGap = 10;
inline constexpr double toolbarSeparatorHeight = 40;
inline constexpr double toolbarSeparatorWidth = 1;
inline constexpr double toolbarCellCornerRadius = 8;
inline constexpr QSizeF toolbarCellFillInset{10, 2};
inline constexpr double toolbarOverflowWidth = 28;
inline constexpr double toolbarMenuIndicatorPointSize = 9;
inline constexpr double toolbarMenuIndicatorSpacing = 2;
inline constexpr double toolbarSheetInset = 20;
inline constexpr double toolbarSheetRowSpacing = 7;
inline constexpr double toolbarSheetSeparatorThickness = 1;
inline constexpr double toolbarSheetSectionSpacing = 16;
inline constexpr double toolbarSheetSymbolColumn = 28;
inline constexpr double queueRingWidth = 2;
inline constexpr double jobFlightDuration = 0.4;  // seconds
inline constexpr double jobFlightChipSize = 28;
inline constexpr double jobFlightChipCorner = 6;
inline constexpr double jobPulseDuration = 0.35;  // seconds
inline constexpr double jobFlashDuration = 0.25;  // seconds
inline constexpr double settingsSidebarWidth = 180;
inline constexpr double settingsSidebarRowHeight = 28;
inline constexpr double settingsSidebarInset = 10;
inline constexpr double settingsSidebarStylePadding = 10;
inline constexpr double settingsTileSide = 20;
inline constexpr double settingsTileCornerRadius = 5;
inline constexpr double settingsTileSymbolPointSize = 12;
inline constexpr QFont::Weight settingsTileSymbolWeight = QFont::DemiBold;
inline constexpr double settingsTileTitleGap = 8;
inline constexpr double settingsPageWidth = 480;
inline constexpr double settingsThemeTileWidth = 64;
inline constexpr double settingsThemeTileHeight = 44;
inline constexpr double settingsThemePreviewWidth = 416;
inline constexpr double settingsThemePreviewAspect = 45.0 / 28.0;
}  // namespace Metrics

inline constexpr double rowHeight = Metrics::rowHeight;
inline constexpr double headerHeight = Metrics::headerHeight;
inline constexpr double toolbarIconSize = Metrics::toolbarIconSize;

// The row and header metrics above were drawn for a face whose 12-point line is 15 high. On this
// desktop the line comes from the font in use, so the heights of lists keep the air the metrics
// give round the line (7 for a row, 5 for a header) and follow the font's own line height.
inline constexpr double metricsLineHeight = 15;
// A font's line height in whole pixels: ascent + descent + leading, rounded up.
int lineHeight(const QFont& font);
// A list row for text in `font` (the body font by default): the line plus the row's air, and
// never lower than an icon with a pixel above and below it plus the rounded stripe's inset.
int listRowHeight(const QFont& font);
int listRowHeight();
// A list header for text in `font` (the body font by default): the line plus the header's air.
int listHeaderHeight(const QFont& font);
int listHeaderHeight();

// How long a transient status message stays.
std::chrono::nanoseconds statusTransientDuration();

// The terminal font. The cache is set and read on the main thread only.
// The automatic family: the smallest "… Nerd Font Mono" family in string order not starting with
// "Symbols"; none when there is none.
std::optional<QString> terminalFontFamily(const QStringList& installedFamilies);
// The font of a family at a size; the desktop's fixed font where the family is missing, installed
// under another name, proportional, or has no "M" glyph of its own.
QFont terminalFont(const std::optional<QString>& family, double size);
// Sets the cached font; true when it was derived anew (an empty family means automatic).
bool setTerminalFont(std::optional<QString> family, double size);
QFont currentTerminalFont();
// The installed families the terminal can use, in ascending order.
QStringList installedMonospaceFontFamilies();
// Four terminal lines plus the drawer's chrome, at least 168.
double terminalDrawerMinHeight();

}  // namespace zorvik::paneui::ZorvikTheme
