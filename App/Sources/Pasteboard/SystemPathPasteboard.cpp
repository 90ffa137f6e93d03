#include "App/Pasteboard/SystemPathPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zorvik::app {

SystemPathPasteboard::SystemPathPasteboard() : SystemPathPasteboard(QGuiApplication::clipboard()) {}

SystemPathPasteboard::SystemPathPasteboard(QClipboard* clipboard) : clipboard_(clipboard) {}

void SystemPathPasteboard::write(const std::string& text) {
    clipboard_->clear();
    clipboard_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace zorvik::app
