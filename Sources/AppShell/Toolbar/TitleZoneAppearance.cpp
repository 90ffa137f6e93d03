#include "AppShell/Toolbar/TitleZoneAppearance.h"

#include "PaneUI/Themes/ZorvikTheme.h"

#include <QPalette>
#include <QWidget>

namespace zorvik::appshell::TitleZoneAppearance {

void apply(QWidget& window) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, paneui::ZorvikTheme::chromeBackground());
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

}  // namespace zorvik::appshell::TitleZoneAppearance
