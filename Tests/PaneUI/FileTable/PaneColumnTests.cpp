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

// Short of room the columns give way so that the name keeps its width longest and every shown
// column stays in view: first the other flexible columns, then the name down to its minimum, then
// the fixed columns, then the kind and the extension columns leave; the name alone goes lower.
TEST(FitColumnsToRoom, TheNameGivesWayLast) {
    using C = PaneColumn;
    const ColumnRoom mark{C::mark, 16, 16, false}, name{C::name, 200, 120, true}, kind{C::kind, 110, 60, true},
        ext{C::ext, 60, 40, false}, size{C::size, 82, 60, false}, date{C::date, 116, 90, true};
    const std::vector<ColumnRoom> folder{mark, name, kind, size, date};
    const std::vector<ColumnRoom> withExt{mark, name, kind, ext, size, date};
    struct Case {
        const char* what;
        const std::vector<ColumnRoom>& columns;
        double room;
        std::vector<double> widths;
        std::vector<bool> shown;
    };
    const std::vector<bool> all5(5, true), all6(6, true);
    const std::vector<bool> noKind{true, true, false, true, true};
    const Case cases[] = {
        {"room to spare is shared", folder, 600, {16, 226, 135, 82, 141}, all5},
        {"kind and date shrink first", folder, 480, {16, 200, 88, 82, 94}, all5},
        {"then the name", folder, 400, {16, 152, 60, 82, 90}, all5},
        {"the kind leaves before the name goes below its minimum", folder, 340, {16, 152, 0, 82, 90}, noKind},
        {"then the size and the name below its minimum", folder, 250, {16, 84, 0, 60, 90}, noKind},
        {"no less than 40 for the name", folder, 150, {16, 40, 0, 60, 90}, noKind},
        {"the fixed columns get their widths back when the kind leaves", withExt, 380, {16, 132, 0, 60, 82, 90},
         {true, true, false, true, true, true}},
        {"the extension leaves after the kind", withExt, 300, {16, 120, 0, 0, 74, 90},
         {true, true, false, false, true, true}},
        {"all six at their wishes", withExt, 584, {16, 200, 110, 60, 82, 116}, all6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FittedColumns fitted = fitColumnsToRoom(c.columns, c.room);
        EXPECT_EQ(fitted.widths, c.widths);
        EXPECT_EQ(fitted.shown, c.shown);
        double used = 0;
        for (double w : fitted.widths) used += w;
        if (c.room >= 250) {
            EXPECT_LE(used, c.room);
        }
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
