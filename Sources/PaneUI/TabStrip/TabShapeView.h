#pragma once
// The body of one tab: a filled shape with a rounded top and two small outward flares where the
// tab meets the content below, an outline along the sides and the top (never along the bottom),
// and an optional strip along the bottom that marks a write-protected tab. Tab buttons, the tab
// strip's add button and the terminal drawer's tab heads draw it. It never takes the mouse.
// Colours come from theme roles at each paint. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/Themes/ContrastReapplying.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QPainterPath>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace zorvik::paneui {

class TabShapeView final : public QWidget, public ContrastReapplying {
public:
    enum class Outline : std::uint8_t { hairline, neutral, accent };

    static constexpr double cornerRadius = 6;
    static constexpr double flare = 4;

    explicit TabShapeView(QWidget* parent = nullptr);
    ~TabShapeView() override;

    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    Outline outline() const { return outline_; }
    void setOutline(Outline outline);
    bool showsWriteProtectedEdge() const { return showsWriteProtectedEdge_; }
    void setShowsWriteProtectedEdge(bool shows);

    // Asked at every path rebuild; the theme's flag unless replaced.
    std::function<bool()> increaseContrastReader;

    void applyColors();
    void updatePaths();
    void reapplyContrast() override;

    // The open outline for a rectangle, in coordinates with the origin at the lower left and y
    // growing upward (the rectangle's top is bottom() in Qt's terms). Pure.
    static QPainterPath outlinePath(const QRectF& rect, double cornerRadius, double flare);
    static double lineWidth(Outline outline, bool increaseContrast);
    static ThemeRole fillRole(bool selected) {
        return selected ? ThemeRole::cardBackground : ThemeRole::tabStripBackground;
    }
    static ThemeRole strokeRole(Outline outline);

    // What the last rebuild made, in the same upward coordinates.
    const QPainterPath& strokePath() const { return strokePath_; }
    const QPainterPath& fillPath() const { return fillPath_; }
    // Empty while the strip is hidden.
    const QRectF& protectedEdgeRect() const { return protectedEdge_; }
    double currentLineWidth() const { return lineWidth_; }
    // How often colours were applied and paths rebuilt.
    int colorApplications() const { return colorApplications_; }
    int pathBuilds() const { return pathBuilds_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool isSelected_ = false;
    Outline outline_ = Outline::hairline;
    bool showsWriteProtectedEdge_ = false;
    QPainterPath strokePath_;
    QPainterPath fillPath_;
    QRectF protectedEdge_;
    double lineWidth_ = 1;
    int colorApplications_ = 0;
    int pathBuilds_ = 0;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
