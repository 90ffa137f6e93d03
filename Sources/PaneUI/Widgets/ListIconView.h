#pragma once
// A symbol drawn in one colour, scaled down proportionally (never up) and centred in the widget,
// whose frame is exactly the image area. Delegates that draw rows without widgets draw their
// symbols the same way through paintSymbol().

#include <QColor>
#include <QWidget>

#include <string>
#include <string_view>

class QPainter;

namespace zorvik::paneui {

class ListIconView final : public QWidget {
public:
    explicit ListIconView(QWidget* parent = nullptr);

    // The symbol by its SymbolImages name, drawn at most `side` pixels square; an unknown name
    // draws nothing.
    void setSymbol(std::string_view name, int side);
    const std::string& symbol() const { return symbol_; }
    int symbolSide() const { return side_; }
    void setTint(const QColor& tint);
    const QColor& tint() const { return tint_; }

    QSize sizeHint() const override;

    // The symbol at most `side` square, scaled down to fit `area`, centred in it, in `tint`.
    static void paintSymbol(QPainter& painter, const QRectF& area, std::string_view name, int side, const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    int side_ = 16;
    QColor tint_;
};

}  // namespace zorvik::paneui
