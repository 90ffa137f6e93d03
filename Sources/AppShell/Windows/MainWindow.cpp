#include "AppShell/Windows/MainWindow.h"

#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Windows/SymbolStrip.h"
#include "AppShell/Windows/WindowSheets.h"
#include "Commands/Localization.h"

#include <QAction>

#include <algorithm>

namespace zorvik::appshell {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    measureDecoration = [this] { return frameGeometry().size() - geometry().size(); };
}

MainWindow::~MainWindow() = default;

HelpTopic MainWindow::helpTopic() const { return topicProvider ? topicProvider() : HelpTopic::panes; }

void MainWindow::setTitleLocation(const QString& location) {
    if (location == titleLocation_) return;
    titleLocation_ = location;
    Q_EMIT titleLocationChanged(titleLocation_);
}

void MainWindow::setSymbolStrip(const std::weak_ptr<SymbolStrip>& strip) {
    symbolStrip_ = strip;
    updateContentMinSize();
}

void MainWindow::setMinimumFrameSize(std::optional<QSize> size) {
    minimumFrameSize_ = size;
    updateContentMinSize();
}

void MainWindow::updateContentMinSize() {
    if (!minimumFrameSize_) return;
    const QSize decoration = measureDecoration ? measureDecoration() : QSize();
    setMinimumSize(std::max(0, minimumFrameSize_->width() - decoration.width()),
                   std::max(0, minimumFrameSize_->height() - decoration.height()));
}

void MainWindow::toggleToolbarShown() {
    if (auto strip = symbolStrip()) strip->toggleStripShown();
}

void MainWindow::runToolbarCustomizationPalette() {
    if (auto strip = symbolStrip()) strip->showCustomizationSheet(*this);
}

bool MainWindow::validateMenuItem(QAction& item) {
    auto strip = symbolStrip();
    if (!strip) return false;
    const QString kind = item.property(MainMenu::fixedItemProperty).toString();
    if (kind == QLatin1String("toggleToolbar")) {
        const char* title = strip->isStripHidden() ? "Symbolleiste einblenden" : "Symbolleiste ausblenden";
        MainMenu::setItemText(item, commands::localized(title), std::nullopt);
        return true;
    }
    if (kind == QLatin1String("customizeToolbar")) return !hasOpenSheet(*this);
    return false;
}

}  // namespace zorvik::appshell
