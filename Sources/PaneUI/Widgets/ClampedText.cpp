#include "PaneUI/Widgets/ClampedText.h"

#include <QFont>
#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace zorvik::paneui {

ClampedText clampText(const QString& full, const QFont& font, int width, int maxLines) {
    QTextLayout layout(full, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QString shown;
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (++count == maxLines) {
            shown += QFontMetrics(font).elidedText(full.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        shown += full.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (count < maxLines) shown = full;
    return {shown, std::min(count, maxLines)};
}

}  // namespace zorvik::paneui
