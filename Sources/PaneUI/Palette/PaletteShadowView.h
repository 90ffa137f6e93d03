#pragma once
// The palette card's drop shadow. A child widget cannot draw outside its parent, so the shadow
// is a sibling of the card, laid under it and reaching the shadow margin beyond it on every side.
// It draws a blurred image of the card's rounded rectangle, moved down, cut away wherever the
// card lies so that nothing darkens the card's translucent tint. It never takes a click.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

namespace zorvik::paneui {

class PaletteShadowView final : public QWidget {
public:
    explicit PaletteShadowView(QWidget* parent = nullptr);

    // Follows the card, given in the parent's coordinates.
    void placeAround(const QRect& card);
    const QRect& card() const { return card_; }
    // Reads the shadow colour again and repaints.
    void refresh();
    const QColor& shownColor() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildImage();

    QRect card_;
    QColor color_;
    QSize maskSize_;
    QImage mask_;    // the blurred card in alpha, for maskSize_
    QImage shadow_;  // the mask in color_
};

}  // namespace zorvik::paneui
