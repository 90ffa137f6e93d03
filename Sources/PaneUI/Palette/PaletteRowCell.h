#pragma once
// What one row of the palette's list shows for a match, and how it is read aloud: the kind's
// symbol on a tinted tile, the title with the matched parts bold, the detail and, at the right
// edge, the key hint or, for a disabled item, the reason it cannot run.

#include "PaneUI/Palette/PaletteItem.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QFont;

namespace zorvik::paneui::PaletteRowCell {

// The localised kind name ("Befehl", "Ordner", "Einstellung", "Server-Ort").
std::string kindName(PaletteItemKind kind);
// The SymbolImages name of the kind's symbol.
std::string_view symbolName(PaletteItemKind kind);
// Kind name, title, detail, "Taste " with the key hint and the reason of a disabled item,
// joined with ", ".
std::string spokenText(const PaletteItem& item);

struct TileTint {
    QColor symbol;
    QColor fill;
};
TileTint tileTint(const PaletteItem& item);

// The text at the row's right edge: the reason of a disabled item that has one, else the key hint.
std::optional<std::string> trailingText(const PaletteItem& item);
// The title's colour: text when enabled, hidden when not.
ThemeRole inkRole(const PaletteItem& item);

// The title's formats for a QTextLayout: all of it in `regular` and `ink`, the highlighted byte
// ranges of the UTF-8 title in `bold`. A range that reaches past the title's end is skipped.
QList<QTextLayout::FormatRange> highlighted(std::string_view title, const std::vector<PaletteTextRange>& ranges,
                                            const QColor& ink, const QFont& regular, const QFont& bold);

// Fonts of a row: the title at 13, detail and trailing text at 12 (system font sizes).
QFont titleFont(bool bold = false);
QFont secondaryFont();

}  // namespace zorvik::paneui::PaletteRowCell
