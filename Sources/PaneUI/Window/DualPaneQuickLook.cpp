// The window's Quick Look panel: the coordinator made with the window, the panel made over the
// window at its first opening, the window's control of the panel while it is open, and the panel
// closing with the window.

#include "PaneUI/Window/DualPaneViewController.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "Highlighting/Service/Highlighter.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/QuickLookCoordinator.h"
#include "PaneUI/QuickView/QuickLookPanel.h"

#include <QEvent>

namespace zorvik::paneui {

namespace dual_pane_quick_look {

// Hides the panel when the window it stands over closes or hides.
class PanelCloser final : public QObject {
public:
    PanelCloser(QObject* window, QuickLookPanel* panel) : QObject(window), panel_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::Close || type == QEvent::Hide) && panel_ && watched == parent() && panel_->isVisible()) {
            panel_->orderOut();
        }
        return false;
    }

private:
    QPointer<QuickLookPanel> panel_;
};

}  // namespace dual_pane_quick_look


void DualPaneViewController::wireQuickLook() {
    quickLook_ = std::make_unique<QuickLookCoordinator>(workspace_, [this](bool create) { return quickLookPanel(create); });
}

void DualPaneViewController::unwireQuickLook() {
    if (quickLookPanel_) {
        quickLookPanel_->setDataSource(nullptr);
        quickLookPanel_->onOpen = nullptr;
        quickLookPanel_->onClose = nullptr;
        delete quickLookPanel_.data();
    }
    delete quickLookWindowWatch_.data();
    quickLook_.reset();
}

QuickLookPanel* DualPaneViewController::quickLookPanel(bool create) {
    if (quickLookPanel_ || !create) return quickLookPanel_.data();
    QWidget* mainWindow = QWidget::window();
    auto* panel = new QuickLookPanel(workspace_, mainWindow);
    quickLookPanel_ = panel;
    // Coloured as the quick view is, by a highlighter of its own over the window's grammars.
    const std::shared_ptr<filekitcore::Clock> clock(std::shared_ptr<filekitcore::Clock>(),
                                                    &filekitcore::ContinuousClock::shared());
    panel->previewView().setHighlighter(std::make_shared<highlighting::Highlighter>(grammarCatalog_, clock));
    // The window controls the panel while it is open: the coordinator is its data source then.
    panel->onOpen = [this, panel] {
        panel->setDataSource(quickLook_.get());
        quickLook_->beginPanelControl();
    };
    panel->onClose = [this, panel] {
        quickLook_->endPanelControl();
        panel->setDataSource(nullptr);
    };
    panel->setDataSource(quickLook_.get());
    auto* closer = new dual_pane_quick_look::PanelCloser(mainWindow, panel);
    mainWindow->installEventFilter(closer);
    quickLookWindowWatch_ = closer;
    return panel;
}

}  // namespace zorvik::paneui
