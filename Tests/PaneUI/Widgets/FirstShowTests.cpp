#include "PaneUI/Widgets/FirstShow.h"

#include "PaneUI/PathBar/PathBarView.h"

#include <QApplication>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

// The work runs once, when the widget is first on screen: not while it or its window is hidden,
// not again on a later show, at once for a widget already shown, never for one gone unshown.
TEST(FirstShow, RunsOnceOnTheFirstShow) {
    QWidget window;
    auto* child = new QWidget(&window);
    int runs = 0;
    onFirstShow(*child, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    window.show();
    EXPECT_EQ(runs, 1);
    child->hide();
    child->show();
    window.hide();
    window.show();
    EXPECT_EQ(runs, 1);

    int atOnce = 0;
    onFirstShow(*child, [&] { ++atOnce; });
    EXPECT_EQ(atOnce, 1);

    int never = 0;
    {
        QWidget hidden;
        onFirstShow(hidden, [&] { ++never; });
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(never, 0);
}

// The path bar's archive cancel button carries its symbol once it shows.
TEST(FirstShow, TheArchiveButtonHasItsSymbolWhenShown) {
    auto bar = std::make_unique<PathBarView>();
    bar->resize(640, PathBarView::barHeight);
    bar->show();
    EXPECT_TRUE(bar->archiveCancelButton().icon().isNull());
    const filekitcore::ArchiveID archive;
    bar->update(filekitcore::FSPath(filekitcore::FSEndpoint::archive(archive), "/docs"),
                filekitcore::FSPath::local("/home/anna/a.zip"), {}, commands::ArchiveStatus::indexing(0.5, 10),
                commands::WatcherStatus::events);
    ASSERT_TRUE(bar->archiveCancelButton().isVisible());
    EXPECT_FALSE(bar->archiveCancelButton().icon().isNull());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
