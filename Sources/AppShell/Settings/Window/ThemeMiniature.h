#pragma once
// A small picture of the main window in the colours of one theme: window buttons, toolbar, two
// panes with their rows, the terminal strip and the function keys, all as filled shapes with bars
// for text. Two fixed tables describe it in a design space; a view narrower than 208 takes the
// small tile table, a wider one the preview table, and the picture is stretched to fill the view.
// Main thread only.

#include "PaneUI/Themes/ThemeSelection.h"

#include <QColor>
#include <QSizeF>
#include <QWidget>

#include <array>

class QImage;
class QPainter;

namespace zorvik::appshell {

// The colours one picture needs, resolved once from a theme in one appearance.
struct ThemeMiniatureColors {
    QColor chrome, toolbarInk, tabStrip, card, zebra, listHeader, text, hidden, accentEdge, cursorFill, statusLine,
        pathField, functionTile, badgeFill, terminalBackground, terminalText;
    // Terminal colours 4, 2 and 3 of the theme.
    std::array<QColor, 3> ansiSample;

    ThemeMiniatureColors() = default;
    // `systemAccent` is used where the context takes the accent from the system.
    ThemeMiniatureColors(const paneui::ThemeContext& context, const QColor& systemAccent);
    bool operator==(const ThemeMiniatureColors&) const = default;
};

namespace ThemeMiniature {
// Views narrower than this take the tile table.
inline constexpr double previewTableMinWidth = 208;
inline constexpr QSizeF tileDesignSize{152, 104};
inline constexpr QSizeF previewDesignSize{900, 560};

// Paints the picture filling `size`, starting at the painter's origin.
void paint(QPainter& painter, const ThemeMiniatureColors& colors, QSizeF size);
// The picture on a transparent image of `size` at `scale` device pixels per unit.
QImage render(const ThemeMiniatureColors& colors, QSizeF size, double scale = 1);
}  // namespace ThemeMiniature

class ThemeMiniatureView : public QWidget {
    Q_OBJECT
public:
    ThemeMiniatureView(ThemeMiniatureColors colors, QSizeF size, QWidget* parent = nullptr);

    const ThemeMiniatureColors& colors() const { return colors_; }
    void setColors(const ThemeMiniatureColors& colors);
    QSizeF designatedSize() const { return size_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeMiniatureColors colors_;
    QSizeF size_;
};

}  // namespace zorvik::appshell
