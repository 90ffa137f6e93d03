#pragma once
// A label's text colour set through its palette, and only when it differs: views call this from
// their paint and appearance paths, and an unchanged palette costs no new layout or repaint.

class QColor;
class QLabel;

namespace zorvik::paneui {

void setLabelTextColour(QLabel& label, const QColor& colour);

}  // namespace zorvik::paneui
