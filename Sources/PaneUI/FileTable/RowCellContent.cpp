#include "PaneUI/FileTable/RowCellContent.h"

#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/Pane/Rows/RowSnapshot.h"
#include "Commands/ShownName.h"

namespace zorvik::paneui::RowCells {

using commands::CommandRowTint;
using commands::RowSnapshot;

QString displayText(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString nameText(std::string_view bytes, QList<int>* symbols) {
    QString text = displayText(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Every control character lies in the basic plane; surrogate halves are never one.
        if (const char32_t picture = commands::controlPicture(text[i].unicode())) {
            text[i] = QChar(static_cast<char16_t>(picture));
            if (symbols) symbols->push_back(static_cast<int>(i));
        }
    }
    return text;
}

ThemeRole colorRole(const RowSnapshot& row) {
    if (row.isMarked) return ThemeRole::markColor;
    if (row.appleDoubleNote() || (row.archive() && row.archive()->isUnsafeName)) return ThemeRole::hidden;
    return ThemeRole::text;
}

CellContent content(const RowSnapshot& row, PaneColumn column) {
    CellContent cell;
    cell.color = colorRole(row);
    switch (column) {
        case PaneColumn::mark:
            cell.color = ThemeRole::markColor;
            cell.showsCheck = row.isMarked;
            if (row.isMarked) cell.accessibleText = QStringLiteral("Markiert");
            break;
        case PaneColumn::name: {
            cell.text = nameText(row.fullName, &cell.symbols);
            cell.font = row.isDirectory ? CellFont::bold : CellFont::regular;
            cell.showsIcon = true;
            cell.showsLock = row.archive() && row.archive()->isEncrypted;
            if (auto word = tintDescription(row.commandTint)) cell.accessibleText = cell.text + QStringLiteral(", ") + *word;
            QStringList lines;
            if (row.archive()) {
                for (const std::string& mark : row.archive()->markTexts) lines << displayText(mark);
            }
            if (row.appleDoubleNote()) lines << displayText(*row.appleDoubleNote());
            cell.toolTip = lines.join(QLatin1Char('\n'));
            break;
        }
        case PaneColumn::kind:
            cell.text = displayText(row.kind().str());
            cell.wholeWords = true;
            break;
        case PaneColumn::ext: cell.text = nameText(row.ext(), &cell.symbols); break;
        case PaneColumn::size:
            cell.text = displayText(row.size());
            cell.font = CellFont::numeric;
            cell.alignRight = true;
            if (row.size() == commands::RowFormatter::sizePlaceholder) {
                cell.accessibleText = QStringLiteral("Größe nicht berechnet");
            }
            if (row.archive() && row.archive()->sizeTooltip && !row.archive()->sizeTooltip->empty()) {
                cell.toolTip = displayText(*row.archive()->sizeTooltip);
            }
            break;
        case PaneColumn::date:
            cell.text = displayText(row.date());
            cell.font = CellFont::numeric;
            cell.alignRight = true;
            break;
        case PaneColumn::path: cell.text = nameText(row.relativePath(), &cell.symbols); break;
    }
    return cell;
}

std::optional<QString> tintDescription(CommandRowTint tint) {
    switch (tint) {
        case CommandRowTint::none: return std::nullopt;
        case CommandRowTint::new_: return QStringLiteral("neu");
        case CommandRowTint::changed: return QStringLiteral("geändert");
    }
    return std::nullopt;
}

std::optional<QString> tintTooltip(CommandRowTint tint, const std::optional<std::string>& command) {
    QString text;
    switch (tint) {
        case CommandRowTint::none: return std::nullopt;
        case CommandRowTint::new_: text = QStringLiteral("Neu durch den letzten Befehl im Terminal"); break;
        case CommandRowTint::changed: text = QStringLiteral("Geändert durch den letzten Befehl im Terminal"); break;
    }
    if (command) text += QStringLiteral(" (") + displayText(*command) + QStringLiteral(")");
    return text;
}

}  // namespace zorvik::paneui::RowCells
