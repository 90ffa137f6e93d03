#pragma once
// What one cell of the file table shows for a row: the rules of the cells, free of any widget, so
// that the painting delegate only draws what this answers.

#include "Commands/CommandEffect.h"
#include "PaneUI/FileTable/PaneColumn.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace zorvik::commands {
struct RowSnapshot;
}

namespace zorvik::paneui {

enum class CellFont : std::uint8_t { regular, bold, numeric };

struct CellContent {
    QString text;
    ThemeRole color = ThemeRole::text;
    CellFont font = CellFont::regular;
    bool alignRight = false;
    bool showsIcon = false;   // name: the row's icon in front of the text
    bool showsCheck = false;  // mark: the check mark
    bool showsLock = false;   // name: the padlock of an encrypted archive entry
    bool wholeWords = false;  // kind: a description that gives way by whole words, not in a word
    QString accessibleText;   // empty: none
    QString toolTip;          // empty: none
    QList<int> symbols;       // positions in `text` of control characters shown as symbols (dimmed)

    bool operator==(const CellContent&) const = default;
};

namespace RowCells {

// Bytes as text for the eye; bytes that are no UTF-8 show U+FFFD.
QString displayText(std::string_view bytes);
// A name for the eye: as displayText, with every control character shown as its visible symbol
// (commands::controlPicture); the positions of those symbols go to `symbols` where given.
QString nameText(std::string_view bytes, QList<int>* symbols = nullptr);
// Marked beats a side file or unsafe archive name, which beats plain text; nothing else counts.
ThemeRole colorRole(const commands::RowSnapshot& row);
CellContent content(const commands::RowSnapshot& row, PaneColumn column);

// The tint's short word ("neu", "geändert") and tooltip; none for no tint.
std::optional<QString> tintDescription(commands::CommandRowTint tint);
std::optional<QString> tintTooltip(commands::CommandRowTint tint, const std::optional<std::string>& command);

}  // namespace RowCells

}  // namespace zorvik::paneui
