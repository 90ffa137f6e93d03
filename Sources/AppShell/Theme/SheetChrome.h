#pragma once
// The common frame of every sheet. Narrow: the style's standard margins round the content and
// at least 360 px of width. Wide: at least 640 × 440 px and no margins.

#include <QMargins>

class QLayout;
class QWidget;

namespace zorvik::appshell::SheetChrome {

inline constexpr int narrowMinWidth = 360;
inline constexpr int wideMinWidth = 640;
inline constexpr int wideMinHeight = 440;

// The style's standard margins round a group of controls.
QMargins standardMargins(const QWidget& widget);

// Applies the frame to `sheet`, whose top layout is `content`.
void apply(QWidget& sheet, QLayout& content, bool wide);

}  // namespace zorvik::appshell::SheetChrome
