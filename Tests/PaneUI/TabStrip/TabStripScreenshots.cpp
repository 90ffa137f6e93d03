// Pictures of the tab strip: active, inactive, locked, write-protected and overflowing tabs, in
// the light, dark and high-contrast looks, for a person to look at.

#include "PaneUI/TabStrip/TabStripFixture.h"

#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

class TabStripPictures : public testing::TabStripFixture {};

TEST_F(TabStripPictures, StripInEveryLook) {
    openStrip(640);
    testing::fillWithChromeBackground(window);
    tabs(4);
    setLocation(1, commands::FSLocation(folder("Projekte")));
    setLocation(2, commands::FSLocation(folder("Fotos 2024 aus dem Urlaub am Meer")));
    setLocation(3, commands::FSLocation(filekitcore::FSPath(
                       filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), "/docs")));
    store->toggleTabLock(store->stack().tabs[1].id);
    store->toggleWriteProtection(store->stack().tabs[0].id);
    store->selectTab(2);

    struct Look {
        const char* name;
        bool dark, contrast;
    };
    for (const Look look : {Look{"light", false, false}, Look{"dark", true, false}, Look{"high-contrast", false, true}}) {
        setDesktopPrefersDark(look.dark);
        overrideIncreaseContrast(look.contrast);
        bar->reapplyContrast();
        testing::fillWithChromeBackground(window);
        // Top: the active pane, with the pointer over the locked tab; below: the same strip inactive,
        // then a narrow strip whose tabs overflow.
        const auto shoot = [&](int width, bool active) {
            window.resize(width, PaneTabBarView::barHeight);
            bar->resize(width, PaneTabBarView::barHeight);
            bar->setPaneActive(active);
            QApplication::processEvents();
            return window.grab().toImage();
        };
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QEvent leave(QEvent::Leave);
        for (PaneTabButton* tab : bar->buttons()) QApplication::sendEvent(tab, &leave);
        const QImage active = shoot(640, true);
        QApplication::sendEvent(bar->buttons()[1], &enter);
        const QImage hovered = shoot(640, true);
        QApplication::sendEvent(bar->buttons()[1], &leave);
        const QImage inactive = shoot(640, false);
        const QImage narrow = shoot(330, true);

        QImage sheet(640, 4 * PaneTabBarView::barHeight + 3 * 6, QImage::Format_ARGB32);
        sheet.fill(ZorvikTheme::chromeBackground());
        QPainter painter(&sheet);
        int y = 0;
        for (const QImage* part : {&active, &hovered, &inactive, &narrow}) {
            painter.drawImage(0, y, *part);
            y += PaneTabBarView::barHeight + 6;
        }
        painter.end();
        EXPECT_TRUE(testing::saveScreenshot(sheet, QStringLiteral("TabStrip-") + QString::fromLatin1(look.name)));
    }
    setDesktopPrefersDark(std::nullopt);
    overrideIncreaseContrast(false);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
