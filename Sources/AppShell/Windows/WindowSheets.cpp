#include "AppShell/Windows/WindowSheets.h"

#include <QDialog>
#include <QWidget>

namespace zorvik::appshell {

bool hasOpenSheet(const QWidget& window) {
    for (const QDialog* dialog : window.findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal) return true;
    }
    return false;
}

}  // namespace zorvik::appshell
