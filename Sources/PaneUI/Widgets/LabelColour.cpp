#include "PaneUI/Widgets/LabelColour.h"

#include <QLabel>
#include <QPalette>

namespace zorvik::paneui {

void setLabelTextColour(QLabel& label, const QColor& colour) {
    if (label.palette().color(QPalette::WindowText) == colour) return;
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    label.setPalette(palette);
}

}  // namespace zorvik::paneui
