#pragma once
// The job queue indicator as the toolbar's "jobs" cell holds it: 30 × 24, the idle tray symbol
// while nothing runs, the drawing of QueueIndicatorView above it, and the cue layer on top, on
// which the job launch flight plays its arrival cue. Every model assignment and every appearance
// change rebuilds the drawn view once, without comparing models. Main thread only.

#include "AppShell/Toolbar/QueueIndicatorView.h"
#include "PaneUI/Themes/AppearanceReapplying.h"

#include <QWidget>

#include <cstdint>

namespace zorvik::appshell {

class QueueCueLayer;

class QueueIndicatorItemView final : public QWidget, public paneui::AppearanceReapplying {
public:
    explicit QueueIndicatorItemView(commands::QueueIndicatorModel model, QWidget* parent = nullptr);
    ~QueueIndicatorItemView() override;

    const commands::QueueIndicatorModel& model() const { return view_.model; }
    void setModel(commands::QueueIndicatorModel model);
    void reapplyAppearance() override;

    std::int64_t rootRebuildCountForTesting() const { return rebuilds_; }
    QueueCueLayer& cueLayer() const { return *cueLayer_; }

    // The idle tray symbol: shown exactly while nothing is active, centred on whole pixels, in the
    // ink of an enabled toolbar cell unless the cell that holds the indicator says otherwise.
    bool idleSymbolShown() const { return view_.model.activeCount <= 0; }
    QRect idleSymbolRect() const;
    void setIdleInk(paneui::ThemeRole role);
    paneui::ThemeRole idleInk() const { return idleInk_; }

    QSize sizeHint() const override { return QueueIndicatorView::frameSize; }
    QSize minimumSizeHint() const override { return QueueIndicatorView::frameSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QueueIndicatorView view_;
    std::int64_t rebuilds_ = 0;
    QueueCueLayer* cueLayer_ = nullptr;  // a child object
    paneui::ThemeRole idleInk_ = paneui::ThemeRole::toolbarInk;
};

}  // namespace zorvik::appshell
