#pragma once
// Whether the icon theme in use can answer a name, told from the name indexes the themes ship
// (icon-theme.cache) without asking Qt's icon loader. A name missing from the user's theme makes
// the loader read every theme that theme inherits, down to the fallback theme's long index, which
// costs more than the rest of an icon lookup; a name the indexes show missing need not be asked.
// Main thread only.

#include <QString>

#include <optional>

namespace zorvik::paneui::ThemeIconNames {

// Whether QIcon::hasThemeIcon can hold for the name. False only when every folder of every theme
// the lookup would search has a current index (by the loader's own rule: not older than the theme
// folder and each folder it lists), none of them holds the name, and no fallback icon folder holds
// a file of that name; true otherwise, also whenever anything is unknown. (The loader may still
// find a shorter name, cut at a dash, but then it answers by that name, not this one.)
bool mayHave(const QString& name);

// The picture file the theme lookup picks for the name at `side` pixels and the scale: in each
// theme of the chain, a folder serving that size, else the one closest to it, then the inherited
// themes; then the loose fallback folders. An empty text when the indexes show no theme holds the
// name; none whenever anything is unknown (then only the loader can tell). Read with its format
// given, such a file spares the first read of a picture from asking every image plug-in Qt has
// (which loads them all).
std::optional<QString> file(const QString& name, int side, int scale);

}  // namespace zorvik::paneui::ThemeIconNames
