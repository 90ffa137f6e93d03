#include "AppShell/Title/WindowTitleLine.h"

#include "Commands/Localization.h"

#include <QWidget>

namespace zorvik::appshell::WindowTitleLine {

QString text(std::string_view location) {
    const QString product = QString::fromStdString(commands::localized(commands::LocalizationValue("Zorvik")));
    if (location.empty()) return product;
    return QString::fromUtf8(location.data(), static_cast<qsizetype>(location.size())) + QStringLiteral(" — ") + product;
}

void apply(QWidget& window, std::string_view location) {
    // A window title reads "[*]" as the place of its modified mark; doubled, it stands for itself.
    QString title = text(location);
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    if (window.windowTitle() != title) window.setWindowTitle(title);
}

}  // namespace zorvik::appshell::WindowTitleLine
