#pragma once
// What the job queue indicator draws for one model, in a fixed 30 × 24 frame: a ring with the
// active count and, when the overall progress is known, an arc from twelve o'clock clockwise;
// an attention badge in the top-right corner. With nothing active only the badge is drawn (the
// item view shows its idle symbol beneath).

#include "Commands/Jobs/QueueModels.h"
#include "PaneUI/Themes/ThemeRole.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <QColor>
#include <QPalette>
#include <QSize>

class QPainter;
class QRectF;

namespace zorvik::appshell {

// The look colours are resolved for: the active theme in the current appearance.
struct IndicatorLook {
    paneui::ThemeContext context;
    QColor systemAccent;
    QPalette desktop;

    static IndicatorLook current();
    QColor color(paneui::ThemeRole role) const;
};

struct QueueIndicatorView {
    static constexpr QSize frameSize{30, 24};
    static constexpr double ringDiameter = 18;

    commands::QueueIndicatorModel model;

    // Draws into `frame` (its size is frameSize), each role colour resolved now for `look`.
    void paint(QPainter& painter, const QRectF& frame, const IndicatorLook& look) const;
    // The badge's capsule in frame coordinates; empty without a badge.
    QRectF badgeRect(const QRectF& frame) const;
};

}  // namespace zorvik::appshell
