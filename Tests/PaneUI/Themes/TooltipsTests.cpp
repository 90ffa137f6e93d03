#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikStyle.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

class TooltipsTest : public ::testing::Test {
protected:
    void TearDown() override {
        Tooltips::setEnabled(true);
        Tooltips::refreshAll();
    }
};

// What a tooltip shows, as text.
QString shown(const QString& markup) {
    QTextDocument document;
    document.setHtml(markup);
    return document.toPlainText();
}

TEST_F(TooltipsTest, OrdinaryTooltipsFollowTheSwitchInfoTooltipsStay) {
    QLabel view, info;
    QAction action(nullptr);
    QTableView table;
    QStandardItemModel model(1, 3);
    table.setModel(&model);
    QHeaderView* header = table.horizontalHeader();

    Tooltips::setEnabled(false);
    Tooltips::attach("Neuer Tab", &view);
    Tooltips::attach("Kopieren", &action);
    Tooltips::attach("Größe", header, 2);
    Tooltips::attachInfo("/Volumes/Daten", &info);
    EXPECT_TRUE(view.toolTip().isEmpty());  // recorded, not shown
    EXPECT_TRUE(action.toolTip().isEmpty());
    EXPECT_EQ(Tooltips::shownText(header, 2), std::nullopt);
    EXPECT_EQ(Tooltips::attachedText(&view), QString("Neuer Tab"));
    EXPECT_EQ(shown(info.toolTip()), QString("/Volumes/Daten"));

    Tooltips::setEnabled(true);
    Tooltips::refreshAll();
    EXPECT_EQ(shown(view.toolTip()), QString("Neuer Tab"));
    EXPECT_EQ(shown(action.toolTip()), QString("Kopieren"));
    EXPECT_EQ(Tooltips::shownText(header, 2), QString("Größe"));

    Tooltips::setEnabled(false);
    Tooltips::refreshAll();
    EXPECT_TRUE(view.toolTip().isEmpty());
    EXPECT_TRUE(action.toolTip().isEmpty());
    EXPECT_EQ(Tooltips::shownText(header, 2), std::nullopt);
    EXPECT_EQ(shown(info.toolTip()), QString("/Volumes/Daten"));
    EXPECT_EQ(info.accessibleName(), QString("/Volumes/Daten"));
}

TEST_F(TooltipsTest, OneKindReplacesTheOther) {
    QLabel view;
    Tooltips::attach("Ordner", &view);
    Tooltips::attachInfo("~/Projekte", &view);
    EXPECT_EQ(Tooltips::attachedText(&view), std::nullopt);
    EXPECT_EQ(Tooltips::attachedInfo(&view), QString("~/Projekte"));
    EXPECT_EQ(view.accessibleName(), QString("~/Projekte"));

    Tooltips::attach("Ordner", &view);
    EXPECT_EQ(Tooltips::attachedText(&view), QString("Ordner"));
    EXPECT_EQ(Tooltips::attachedInfo(&view), std::nullopt);
    EXPECT_EQ(view.accessibleName(), QString("~/Projekte"));  // left as the info tooltip set it

    Tooltips::detach(&view);
    EXPECT_EQ(Tooltips::attachedText(&view), std::nullopt);
    EXPECT_TRUE(view.toolTip().isEmpty());
}

TEST_F(TooltipsTest, DestroyedTargetsLeaveTheRegistry) {
    const std::size_t before = Tooltips::registeredCount();
    {
        QLabel view, info;
        QAction action(nullptr);
        QTableView table;
        QStandardItemModel model(1, 1);
        table.setModel(&model);
        Tooltips::attach("a", &view);
        Tooltips::attachInfo("b", &info);
        Tooltips::attach("c", &action);
        Tooltips::attach("d", table.horizontalHeader(), 0);
        EXPECT_EQ(Tooltips::registeredCount(), before + 4);
    }
    EXPECT_EQ(Tooltips::registeredCount(), before);
    Tooltips::refreshAll();  // touches no destroyed widget
}

TEST_F(TooltipsTest, NamesWithMarkupShowLiterally) {
    QLabel view, info;
    const QString name = "<img src=\"file:///etc/x\"><b>Bericht</b> & <i>Notizen</i>";
    Tooltips::attach(name, &view);
    Tooltips::attachInfo(name, &info);
    EXPECT_EQ(shown(view.toolTip()), name);
    EXPECT_EQ(shown(info.toolTip()), name);
    EXPECT_FALSE(view.toolTip().contains("<img"));
    EXPECT_EQ(info.accessibleName(), name);  // accessible names stay plain text
}

TEST_F(TooltipsTest, DelayGoesToTheSinkOncePerChange) {
    std::vector<std::optional<double>> sent;
    Tooltips::setDelaySink([&](std::optional<double> ms) { sent.push_back(ms); });
    Tooltips::setDelay(0);  // the initial value: nothing to pass on
    Tooltips::setDelay(0.5);
    Tooltips::setDelay(0.5);
    Tooltips::setDelay(-1);
    Tooltips::setDelay(std::numeric_limits<double>::infinity());
    Tooltips::setDelay(0);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], 500.0);
    EXPECT_EQ(sent[1], std::nullopt);
    EXPECT_EQ(sent[2], std::nullopt);
    EXPECT_EQ(sent[3], std::nullopt);
}

TEST(ZorvikStyle, TooltipDelayReachesTheStyle) {
    ZorvikStyle::install();
    const int own = QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
    ZorvikStyle::setToolTipDelay(800);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 800);
    ZorvikStyle::setToolTipDelay(std::nullopt);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), own);
}

}  // namespace
}  // namespace zorvik::paneui
