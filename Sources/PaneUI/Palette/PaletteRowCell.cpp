#include "PaneUI/Palette/PaletteRowCell.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QFont>
#include <QTextCharFormat>

namespace zorvik::paneui::PaletteRowCell {

std::string kindName(PaletteItemKind kind) {
    switch (kind) {
    case PaletteItemKind::command: return paneUIResolved("Befehl");
    case PaletteItemKind::folder: return paneUIResolved("Ordner");
    case PaletteItemKind::setting: return paneUIResolved("Einstellung");
    case PaletteItemKind::serverPlace: return paneUIResolved("Server-Ort");
    }
    return paneUIResolved("Befehl");
}

std::string_view symbolName(PaletteItemKind kind) {
    switch (kind) {
    case PaletteItemKind::command: return "keyboard.fill";
    case PaletteItemKind::folder: return "folder";
    case PaletteItemKind::setting: return "gearshape";
    case PaletteItemKind::serverPlace: return "server.rack";
    }
    return "keyboard.fill";
}

std::string spokenText(const PaletteItem& item) {
    std::string text = kindName(item.kind);
    auto add = [&](const std::string& piece) {
        text += ", ";
        text += piece;
    };
    add(item.title);
    if (item.detail) add(*item.detail);
    if (item.keyHint) add(paneUIResolved("Taste ") + *item.keyHint);
    if (!item.isEnabled && item.reason) add(*item.reason);
    return text;
}

TileTint tileTint(const PaletteItem& item) {
    using ZorvikTheme::color;
    if (!item.isEnabled) {
        const QColor ink = color(ThemeRole::hidden);
        return {ink, ZorvikTheme::paletteTileFill(ink)};
    }
    if (item.kind == PaletteItemKind::folder) {
        const QColor ink = color(ThemeRole::tabSymbolSelected);
        return {ink, ZorvikTheme::paletteTileFill(ink)};
    }
    return {color(ThemeRole::accent), color(ThemeRole::accentTint)};
}

std::optional<std::string> trailingText(const PaletteItem& item) {
    if (!item.isEnabled && item.reason) return item.reason;
    return item.keyHint;
}

ThemeRole inkRole(const PaletteItem& item) { return item.isEnabled ? ThemeRole::text : ThemeRole::hidden; }

QList<QTextLayout::FormatRange> highlighted(std::string_view title, const std::vector<PaletteTextRange>& ranges,
                                            const QColor& ink, const QFont& regular, const QFont& bold) {
    using filekitcore::unicode::utf16Length;
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat base;
    base.setFont(regular);
    base.setForeground(ink);
    formats.append({0, static_cast<int>(utf16Length(title)), base});
    QTextCharFormat strong = base;
    strong.setFont(bold);
    for (const PaletteTextRange& range : ranges) {
        if (range.end > title.size() || range.start >= range.end) continue;
        const auto start = static_cast<int>(utf16Length(title.substr(0, range.start)));
        const auto length = static_cast<int>(utf16Length(title.substr(range.start, range.end - range.start)));
        formats.append({start, length, strong});
    }
    return formats;
}

namespace {
QFont sized(double size, bool bold) {
    QFont font = ZorvikTheme::bodyFont();
    font.setPointSizeF(font.pointSizeF() * size / 12.0);
    font.setBold(bold);
    return font;
}
}  // namespace

QFont titleFont(bool bold) { return sized(13, bold); }
QFont secondaryFont() { return sized(12, false); }

}  // namespace zorvik::paneui::PaletteRowCell
