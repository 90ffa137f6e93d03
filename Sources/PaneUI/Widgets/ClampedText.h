#pragma once
// A text wrapped at a width and cut to a number of lines: the last shown line holds the rest of
// the text, cut at the end with an ellipsis when it is longer.

#include <QString>

class QFont;

namespace zorvik::paneui {

struct ClampedText {
    QString shown;
    int lines = 0;  // lines shown, at most the limit
};

ClampedText clampText(const QString& full, const QFont& font, int width, int maxLines);

}  // namespace zorvik::paneui
