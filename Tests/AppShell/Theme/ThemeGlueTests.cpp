#include "AppShell/Theme/HeadCard.h"
#include "AppShell/Theme/ThemeRevision.h"
#include "PaneUI/Support/Screenshots.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

TEST(ThemeRevision, AdvancingTellsEveryObserverAndAnEqualValueNobody) {
    ThemeRevision revision;
    int told = 0;
    auto watch = revision.observe([&] { ++told; });
    revision.advance();
    revision.advance();
    revision.setValue(2);
    EXPECT_EQ(revision.value(), 2);
    EXPECT_EQ(told, 2);
}

TEST(HeadCard, PadsItsContentEightInsideAndEightOutsideTheCard) {
    auto* content = new QLabel("Kriterien");
    content->setFixedSize(100, 20);
    HeadCard card(content);
    card.resize(card.sizeHint());
    card.show();
    EXPECT_EQ(card.size(), QSize(132, 52));
    EXPECT_EQ(card.cardRect(), QRect(8, 8, 116, 36));
    EXPECT_EQ(content->geometry(), QRect(16, 16, 100, 20));
    paneui::testing::saveScreenshot(card.grab().toImage(), "head-card");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
