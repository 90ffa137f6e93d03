// The window's side of the command palette: the one overlay over the window, the sources it
// opens with, the focus it gives back when it closes, and the window's answers to its hooks.

#include "Commands/TransientStatus.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/Palette/PaletteFolderSource.h"
#include "PaneUI/Palette/PaletteOverlay.h"
#include "PaneUI/Palette/PaletteSource.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>

namespace zorvik::paneui {

void DualPaneViewController::setPaletteSources(std::vector<std::shared_ptr<PaletteSource>> sources) {
    paletteHost_.sources = std::move(sources);
}

std::shared_ptr<PaletteFolderSource> DualPaneViewController::makePaletteFolderSource(
    std::shared_ptr<commands::VisitStore> visits) {
    QPointer<DualPaneViewController> weak(this);
    return std::make_shared<PaletteFolderSource>(std::move(visits), [weak] { return weak.data(); });
}

PaletteOverlay& DualPaneViewController::paletteOverlay() {
    if (paletteHost_.overlay) return *paletteHost_.overlay;
    auto* overlay = new PaletteOverlay(this);
    overlay->setGeometry(rect());
    QPointer<DualPaneViewController> weak(this);
    overlay->onClose = [weak](PaletteCloseReason reason) {
        if (weak) weak->paletteDidClose(reason);
    };
    overlay->onRefused = [weak](const std::string& text) {
        if (weak) weak->workspace_->post({text, false, commands::TransientStatus::defaultDuration});
    };
    overlay->modeRefusal = [weak](PaletteActivation mode) -> std::optional<std::string> {
        if (!weak || mode != PaletteActivation::otherSide) return std::nullopt;
        return weak->paletteOtherSideRefusal();
    };
    paletteHost_.overlay = overlay;
    return *overlay;
}

bool DualPaneViewController::commandPaletteIsOpen() const {
    return paletteHost_.overlay && !paletteHost_.overlay->isHidden();
}

void DualPaneViewController::showCommandPalette() {
    if (leftPane_->table().isRenaming() || rightPane_->table().isRenaming()) return;
    PaletteOverlay& overlay = paletteOverlay();
    if (!overlay.isHidden()) {
        overlay.focusField();
        return;
    }
    paletteHost_.returnFocus = QApplication::focusWidget();
    overlay.setGeometry(rect());
    overlay.open(paletteHost_.sources);
}

void DualPaneViewController::paletteDidClose(PaletteCloseReason reason) {
    QPointer<QWidget> back = paletteHost_.returnFocus;
    paletteHost_.returnFocus.clear();
    if (reason == PaletteCloseReason::focusMovedAway || !QWidget::window()->isVisible()) return;
    if (back && back->window() == QWidget::window() && back->isVisible()) {
        back->setFocus(Qt::OtherFocusReason);
    } else {
        focusActivePane();
    }
}

void DualPaneViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay covers the whole window, whatever its size.
    if (paletteHost_.overlay) paletteHost_.overlay->setGeometry(rect());
}

}  // namespace zorvik::paneui
