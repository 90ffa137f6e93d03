#pragma once
// Button and menu titles read "&" as the mark of a mnemonic. Outside names (volumes, servers,
// folders) go through here so that every "&" stands for itself.

#include <QString>

namespace zorvik::paneui {

inline QString literalTitle(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace zorvik::paneui
