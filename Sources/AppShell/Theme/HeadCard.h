#pragma once
// The card look of head areas (the search criteria, the batch-rename head): the content on a
// rounded card in the system look's header tint with a thin border, 8 px inside and 8 px outside
// the card. Draws again when the theme revision advances.

#include "FileKitCore/Concurrency/Observable.h"

#include <QMargins>
#include <QWidget>

namespace zorvik::appshell {

class HeadCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 8;    // between the card's edge and the content
    static constexpr int outset = 8;   // between the widget's edge and the card
    static constexpr qreal radius = 8;

    // Takes `content` over.
    explicit HeadCard(QWidget* content, QWidget* parent = nullptr);
    // With other outer padding than `outset` on each side (cards side by side share one gap).
    HeadCard(QWidget* content, QMargins outer, QWidget* parent = nullptr);

    // The card's rectangle, inside the outer padding.
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMargins outer_;
    filekitcore::Subscription themeWatch_;
};

}  // namespace zorvik::appshell
