#include "AppShell/Windows/CollapsedFrame.h"

#include <QWidget>

#include <algorithm>

namespace zorvik::appshell {

void repairCollapsedFrame(QWidget& window, int minimumWidth, int minimumHeight) {
    if (window.height() >= 100) return;
    const QSize fitting = window.layout() ? window.sizeHint() : QSize(0, 0);
    window.resize(std::max(minimumWidth, fitting.width()), std::max(minimumHeight, fitting.height()));
}

}  // namespace zorvik::appshell
