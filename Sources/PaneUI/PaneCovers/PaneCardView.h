#pragma once
// The frame of a pane: a rounded card whose head band carries the tab strip. Its border runs
// round the card below the head band and opens under the selected tab, so that tab and card read
// as one shape; it is thicker and in the accent colour on the active pane, and in a colour of its
// own on the pane the quick view follows. Bars along the bottom of the head band mark the
// write-protected tabs. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/Themes/ContrastReapplying.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zorvik::paneui {

// The border as a pure function of the card's size and state, in the card's coordinates (y grows
// downwards: the head band is at the top, its lower edge has the larger y).
struct PaneCardBorder {
    double lineWidth = 1;
    double left = 0, right = 0, top = 0, bottom = 0;
    double radius = 0;
    // Where the stroke is left out under the selected tab: start and end x.
    std::optional<std::pair<double, double>> opening;
    QPainterPath path;  // empty when the card is too small for a border

    // `bandBottom`: the lower edge of the head band.
    static PaneCardBorder make(const QSizeF& bounds, double bandBottom, const std::optional<QRectF>& selectedTab,
                               bool active, bool source, bool increaseContrast);
    static double lineWidthFor(bool active, bool source, bool increaseContrast);
};

class PaneCardView final : public QWidget, public ContrastReapplying {
public:
    static constexpr double cornerRadius = 8;
    static constexpr int contentInset = 3;

    // `content` goes inside the card; the head band ends at the bottom of `headBottom`, a widget
    // inside the content.
    PaneCardView(QWidget* content, QWidget* headBottom, ThemeRole surface, QWidget* parent = nullptr);
    ~PaneCardView() override;

    bool isActive() const { return isActive_; }
    void setActive(bool active);
    bool isSource() const { return isSource_; }
    void setSource(bool source);
    const std::optional<QRectF>& selectedTabFrame() const { return selectedTabFrame_; }
    void setSelectedTabFrame(std::optional<QRectF> frame);
    // Closed ranges of x where bars go.
    const std::vector<std::pair<double, double>>& protectedEdgeSpans() const { return protectedEdgeSpans_; }
    void setProtectedEdgeSpans(std::vector<std::pair<double, double>> spans);
    void setHeadBottom(QWidget* headBottom);
    QWidget* headBottomView() const { return headBottom_.data(); }

    std::function<bool()> increaseContrastReader;

    // The lower edge of the head band in card coordinates.
    double headBandBottom() const;
    PaneCardBorder border() const;
    std::vector<QRectF> drawnProtectedEdgeRects() const;
    ThemeRole borderRole() const;
    // How often the card re-coloured itself.
    int recolourCount() const { return recolourCount_; }

    void reapplyContrast() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Overlay;
    bool increaseContrast() const;
    void recolour();

    QWidget* content_;
    QPointer<QWidget> headBottom_;
    ThemeRole surface_;
    Overlay* overlay_;
    std::optional<QRectF> selectedTabFrame_;
    std::vector<std::pair<double, double>> protectedEdgeSpans_;
    bool isActive_ = false;
    bool isSource_ = false;
    int recolourCount_ = 0;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
