#pragma once
// A view filled with one theme colour at a fixed corner radius: the palette's tint, separators
// and footer band. The colour is a function that is asked again at every refresh(), so the fill
// follows the theme, the appearance and the contrast setting whenever its owner refreshes it.

#include <QColor>
#include <QWidget>

#include <functional>

namespace zorvik::paneui {

using PaletteColor = std::function<QColor()>;

class PaletteFillView final : public QWidget {
public:
    PaletteFillView(PaletteColor fill, qreal cornerRadius, QWidget* parent = nullptr);

    // Replaces the colour; it shows from the next refresh() on.
    void setFill(PaletteColor fill);
    // Resolves the colour again and repaints.
    void refresh();
    const QColor& shownFill() const { return shown_; }
    qreal cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PaletteColor fill_;
    QColor shown_;
    qreal cornerRadius_;
};

}  // namespace zorvik::paneui
