#include "AppShell/Windows/SheetWindow.h"

#include <QVBoxLayout>

namespace zorvik::appshell {

SheetWindow::SheetWindow(QWidget* parent) : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void SheetWindow::setContent(QWidget* content) {
    if (content_) delete content_.data();
    content_ = content;
    if (content != nullptr) layout()->addWidget(content);
}

HelpTopic SheetWindow::helpTopic() const {
    if (!content_) return HelpTopic::fileOperations;
    return appshell::helpTopic(*content_).value_or(HelpTopic::fileOperations);
}

}  // namespace zorvik::appshell
