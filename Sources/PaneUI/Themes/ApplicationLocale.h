#pragma once
// The application's locale: its texts are German, so the dates, numbers and the texts of Qt's own
// dialogs (the file dialog, standard buttons) are German too, whatever the machine's LANG. A
// German LANG keeps its region (de_AT, de_CH); any other gives de_DE. Main thread.

#include <QLocale>
#include <QString>

namespace zorvik::paneui {

// The locale every date and number the user reads is written in.
QLocale applicationLocale();
// Makes it the default locale (every QLocale() and every widget's) and loads Qt's translations
// for it from `translations` (Qt's own folder when empty); false when they could not be loaded.
// Needs the application object.
bool installApplicationLocale(const QString& translations = QString());

}  // namespace zorvik::paneui
