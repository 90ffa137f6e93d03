#include "PaneUI/Themes/ApplicationLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zorvik::paneui {

QLocale applicationLocale() {
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::German) return system;
    return QLocale(QLocale::German, QLocale::Germany);
}

bool installApplicationLocale(const QString& translations) {
    const QLocale locale = applicationLocale();
    QLocale::setDefault(locale);
    // Made once and kept for the life of the application.
    static QTranslator* qtTexts = nullptr;
    if (qtTexts) return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = translations.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : translations;
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    qtTexts = translator;
    return true;
}

}  // namespace zorvik::paneui
