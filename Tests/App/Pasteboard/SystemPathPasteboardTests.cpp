#include "App/Pasteboard/SystemPathPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

TEST(SystemPathPasteboard, TheLastTextWrittenIsTheOnlyContent) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* rich = new QMimeData;
    rich->setHtml("<b>old</b>");
    clipboard->setMimeData(rich);

    zorvik::app::SystemPathPasteboard pasteboard;
    pasteboard.write("/tmp/first");
    pasteboard.write("/home/me/Fotos 2024/<b>bild</b>.jpg");
    EXPECT_EQ(clipboard->text(), QString("/home/me/Fotos 2024/<b>bild</b>.jpg"));
    EXPECT_FALSE(clipboard->mimeData()->hasHtml());
}

}  // namespace ZORVIK_UNITY_ID
