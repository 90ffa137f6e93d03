#pragma once
// The 1-pixel border of the palette's card in the colour of the role cardBorder, with the card's
// rounded corners. It never takes a click.

#include <QColor>
#include <QWidget>

namespace zorvik::paneui {

class PaletteRimView final : public QWidget {
public:
    explicit PaletteRimView(QWidget* parent = nullptr);

    // Reads the border colour again and repaints.
    void refresh();
    const QColor& shownColor() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor color_;
};

}  // namespace zorvik::paneui
