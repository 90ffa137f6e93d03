#pragma once
// A view filled with one theme colour at a fixed corner radius: the palette's tint, separators
// and footer band. The colour is a function that is asked again at every refresh(), so the fill
// follows the theme, the appearance and the contrast setting whenever its owner refreshes it.

#include <QColor>
#include <QImage>
#include <QPointer>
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
    // A blurred picture of `host` (an ancestor) taken while the fill was hidden: painted under a
    // translucent fill where it lies over that host, so what shows through is blurred, not
    // readable text beside the palette's own. A null image paints none.
    void setBackdrop(QImage blurred, QWidget* host);
    bool hasBackdrop() const { return !backdrop_.isNull() && host_; }
    qreal cornerRadius() const { return cornerRadius_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PaletteColor fill_;
    QColor shown_;
    qreal cornerRadius_;
    QImage backdrop_;
    QPointer<QWidget> host_;
};

}  // namespace zorvik::paneui
