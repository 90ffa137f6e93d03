#include "PaneUI/Preview/PreviewHeadView.h"

#include "Commands/CommandID.h"
#include "Commands/Keymap/Keymap.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/Widgets/SegmentedControl.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using R = PreviewHeadRepresentation;

QStringList headLabels(const PreviewHeadView& head) {
    QStringList out;
    for (int i = 0; i < head.segmented().count(); ++i) out << head.segmented().label(i);
    return out;
}

// Clicks a segment as the user does and answers what the head reported.
std::vector<R> headPick(PreviewHeadView& head, int segment) {
    std::vector<R> picked;
    head.onSelectRepresentation = [&](R r) { picked.push_back(r); };
    QTest::mouseClick(head.segmented().segment(segment), Qt::LeftButton);
    head.onSelectRepresentation = nullptr;
    return picked;
}

TEST(PreviewHeadViewSwitch, LeadingSegmentsLabelsTooltipAndIdentifier) {
    PreviewHeadView head;
    EXPECT_EQ(head.representation(), R::none);
    EXPECT_EQ(head.leading(), std::nullopt);
    EXPECT_EQ(headLabels(head), (QStringList{"Text", "Hex"}));
    EXPECT_EQ(head.switchTooltip(), "Darstellung: Text (Strg+Alt+T) oder Hex (Strg+Alt+H)");
    EXPECT_EQ(Tooltips::attachedText(&head.segmented()), head.switchTooltip());

    head.applySegments(R::table);
    EXPECT_EQ(headLabels(head), (QStringList{"Tabelle", "Text", "Hex"}));
    EXPECT_EQ(head.segmented().objectName(), "preview.head.tableToggle");
    EXPECT_EQ(Tooltips::attachedText(&head.segmented()), "Darstellung: Tabelle, Text (Strg+Alt+T) oder Hex (Strg+Alt+H)");

    // The same leading segment again touches nothing, not even a label changed since.
    head.segmented().setLabel(1, "geändert");
    head.segmented().setSelectedIndex(2);
    head.applySegments(R::table);
    EXPECT_EQ(head.segmented().label(1), "geändert");
    EXPECT_EQ(head.segmented().selectedIndex(), 2);

    head.applySegments(R::quickLook);
    EXPECT_EQ(headLabels(head), (QStringList{"Bild", "Text", "Hex"}));
    EXPECT_EQ(head.segmented().objectName(), "");
    EXPECT_EQ(Tooltips::attachedText(&head.segmented()), "Darstellung: Bild, Text (Strg+Alt+T) oder Hex (Strg+Alt+H)");

    head.applySegments(std::nullopt);
    EXPECT_EQ(headLabels(head), (QStringList{"Text", "Hex"}));
    EXPECT_EQ(Tooltips::attachedText(&head.segmented()), "Darstellung: Text (Strg+Alt+T) oder Hex (Strg+Alt+H)");
}

TEST(PreviewHeadViewSwitch, TooltipNamesTheBoundChords) {
    PreviewHeadView head;
    commands::Keymap keymap;
    keymap.bindings[*commands::KeyChord::parse("f7")] = commands::CommandID::previewAsText;
    head.setKeymap(keymap);  // nothing bound to hex: the preset's chord
    EXPECT_EQ(head.switchTooltip(), "Darstellung: Text (F7) oder Hex (Strg+Alt+H)");
}

TEST(PreviewHeadViewSwitch, PickedSegmentGivesItsRepresentation) {
    PreviewHeadView head;
    head.show();
    EXPECT_EQ(headPick(head, 1), (std::vector<R>{R::hex}));
    EXPECT_EQ(headPick(head, 0), (std::vector<R>{R::text}));
    head.applySegments(R::table);
    EXPECT_EQ(headPick(head, 0), (std::vector<R>{R::table}));
    EXPECT_EQ(head.representation(), R::table);
    EXPECT_EQ(headPick(head, 1), (std::vector<R>{R::text}));
    EXPECT_EQ(headPick(head, 2), (std::vector<R>{R::hex}));
    head.applySegments(R::quickLook);
    EXPECT_EQ(headPick(head, 0), (std::vector<R>{R::quickLook}));
    EXPECT_EQ(head.representation(), R::quickLook);
}

// The head waits with its symbol until it first shows and with the monospace font until a link
// target needs it; shown, it looks as one that did all at once.
TEST(PreviewHeadViewLook, SymbolOnFirstShowLinkTargetInMonospaceAndHeightWithoutTheSwitch) {
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    column->setContentsMargins(0, 0, 0, 0);
    auto* head = new PreviewHeadView;
    column->addWidget(head);
    column->addStretch(1);
    head->hide();
    holder.resize(600, 200);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    EXPECT_TRUE(head->symbol().pixmap().isNull());

    head->show();
    QApplication::processEvents();
    EXPECT_FALSE(head->symbol().pixmap().isNull());
    // A folder: the switch is hidden, the line keeps the height it has with the switch.
    head->apply({"Ordner", "Ordner", "", std::nullopt, R::none});
    QApplication::processEvents();
    EXPECT_FALSE(head->segmented().isVisible());
    EXPECT_GE(head->height(), head->segmented().sizeHint().height() + 4);

    head->apply({"verweis", "Verweis", "1 Byte", std::string("/ziel"), R::text});
    QApplication::processEvents();
    EXPECT_EQ(head->linkLabel().text(), "→ /ziel");
    EXPECT_TRUE(QFontInfo(head->linkLabel().font()).fixedPitch());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
