#include "PaneUI/Preview/PreviewHeadView.h"

#include "Commands/CommandID.h"
#include "Commands/Keymap/Keymap.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/SegmentedControl.h"

#include <QPushButton>
#include <QTest>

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

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
