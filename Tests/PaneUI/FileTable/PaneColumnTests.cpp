#include "PaneUI/FileTable/PaneColumn.h"

#include <QString>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

TEST(SharedWidths, SharesRoomAndPinsMinimums) {
    struct Case {
        std::vector<double> wishes, minimums;
        double room;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{200, 110, 116}, {120, 60, 90}, 500, {225, 135, 140}},
        {{200}, {120}, 300.5, {300}},                 // the half point is not handed out
        {{200, 110, 116}, {120, 60, 90}, 100, {120, 60, 90}},  // every column pinned: wider than the room
        {{200, 110, 116}, {120, 60, 90}, 290, {140, 60, 90}},  // date, then kind pinned; name takes the rest
        {{}, {}, 400, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(sharedWidths(c.wishes, c.minimums, c.room), c.expected);
    }
}

TEST(PaneColumns, OrderTitlesAndKeys) {
    EXPECT_EQ(PaneColumns::columns(false),
              (std::vector<PaneColumn>{PaneColumn::mark, PaneColumn::name, PaneColumn::kind, PaneColumn::ext,
                                       PaneColumn::size, PaneColumn::date}));
    EXPECT_EQ(PaneColumns::columns(true)[2], PaneColumn::path);
    EXPECT_EQ(PaneColumns::title(PaneColumn::size), QStringLiteral("Größe"));
    EXPECT_TRUE(PaneColumns::title(PaneColumn::mark).isEmpty());
    EXPECT_EQ(PaneColumns::headerHint(PaneColumn::mark), QStringLiteral("Markiert"));
    EXPECT_EQ(PaneColumns::sortKey(PaneColumn::mark), std::nullopt);
    EXPECT_EQ(PaneColumns::sortKey(PaneColumn::ext), commands::SortKey::ext);
    EXPECT_EQ(PaneColumns::fromIdentifier("date"), PaneColumn::date);
    EXPECT_EQ(PaneColumns::fromIdentifier("Date"), std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
