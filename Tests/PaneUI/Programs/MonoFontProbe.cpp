// Prints the family of the desktop's fixed font and of the theme's monospaced font, each with
// whether Qt lays it out at a fixed pitch: "desktop <family> <0|1>" and "mono <family> <0|1>".
// The theme tests run it under a font configuration of their own.

#include "PaneUI/Themes/ThemeFonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const QFontInfo desktop(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontInfo mono(zorvik::paneui::ZorvikTheme::monoFont());
    std::printf("desktop %s %d\nmono %s %d\n", desktop.family().toUtf8().constData(), desktop.fixedPitch() ? 1 : 0,
                mono.family().toUtf8().constData(), mono.fixedPitch() ? 1 : 0);
    return 0;
}
