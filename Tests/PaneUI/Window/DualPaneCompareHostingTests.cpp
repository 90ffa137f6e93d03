// The main window's side of a folder comparison: both panes' result lists bound to the
// workspace's comparison, the detail in the active pane at full width, decisions, parking, merges
// and the end of the comparison. The comparison, its lists and its detail are fakes; the window,
// its panes and the workspace store are real, over real temp folders, offscreen.

#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Compare/CompareMergeRequest.h"
#include "Commands/Keymap/KeyChord.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"

#include <QSplitter>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::CompareMergeRequest;
using commands::CompareRowID;
using commands::CompareSide;
using commands::PaneSide;
using zorvik::testsupport::FakeCompare;
using zorvik::testsupport::FakeEditor;

// One side's list: records what the window bound it to.
class RecordingCompareList final : public PaneCompareList {
public:
    QPointer<QWidget> widget = new QWidget;  // the pane's content area takes it over
    ~RecordingCompareList() override { delete widget.data(); }
    std::vector<std::shared_ptr<commands::WorkspaceCompare>> bindings;
    PaneCompareList* peer = nullptr;
    bool formatted = false;
    QWidget* view() override { return widget; }
    bool isBound() const override { return !bindings.empty() && bindings.back(); }
    bool hasOpenSearch() const override { return false; }
    void closeSearchEverywhere() override {}
    void toggleSearch() override {}
    std::int64_t pageRows() const override { return 1; }
    void setPaneActive(bool) override {}
    void setFormatter(const commands::RowFormatter&) override { formatted = true; }
    void setPeer(PaneCompareList* other) override { peer = other; }
    void bind(std::shared_ptr<commands::WorkspaceCompare> compare, std::weak_ptr<commands::WorkspaceStore>) override {
        bindings.push_back(std::move(compare));
    }
};

// A detail whose kind the test sets; it records every load and every reset.
class RecordingDetail final : public CompareDetailController {
public:
    QPointer<QWidget> whole = new QWidget;
    QPointer<QWidget> text = new QWidget(whole);
    std::optional<CompareDetailKind> shownKind;
    std::vector<CompareDetailLoad> loads;
    std::vector<std::function<bool()>> wanted;
    int resets = 0;
    std::function<std::optional<commands::CommandID>(const commands::KeyChord&)> chordCommand;
    std::function<commands::Keymap()> keymap;

    RecordingDetail() {
        whole->setFocusPolicy(Qt::StrongFocus);
        text->setFocusPolicy(Qt::StrongFocus);
    }
    ~RecordingDetail() override { delete whole.data(); }
    QWidget* view() override { return whole; }
    QWidget* compareView() override { return text; }
    std::optional<CompareDetailKind> kind() const override { return shownKind; }
    void show(const CompareDetailLoad& load, std::function<bool()> stillWanted) override {
        loads.push_back(load);
        wanted.push_back(std::move(stillWanted));
    }
    void setChordCommand(std::function<std::optional<commands::CommandID>(const commands::KeyChord&)> f) override {
        chordCommand = std::move(f);
    }
    void setKeymap(std::function<commands::Keymap()> f) override { keymap = std::move(f); }

protected:
    void reset() override {
        ++resets;
        shownKind.reset();
    }
};

class CompareHostingTest : public WindowFixture {
protected:
    std::shared_ptr<FakeCompare> compare = std::make_shared<FakeCompare>();
    std::map<PaneSide, RecordingCompareList*> lists;
    RecordingDetail* detail = nullptr;
    int detailsMade = 0;

    // Left "left" with the file "a", right "right" with "a" too; the window with fake lists and
    // a fake detail, and no comparison yet.
    void openWindow() {
        write(temp.path() / "left" / "a", "links");
        write(temp.path() / "right" / "a", "rechts");
        adjustCollaborators = [this](PaneViewController::Collaborators& c) {
            c.makeCompareList = [this](PaneSide side) {
                auto made = std::make_unique<RecordingCompareList>();
                lists[side] = made.get();
                return std::unique_ptr<PaneCompareList>(std::move(made));
            };
        };
        open(folder("left"), folder("right"));
        window->compareDetailMaker = [this](std::shared_ptr<commands::WorkspaceStore> workspace) {
            EXPECT_EQ(workspace, store);
            ++detailsMade;
            auto made = std::make_unique<RecordingDetail>();
            detail = made.get();
            return std::unique_ptr<CompareDetailController>(std::move(made));
        };
        compare->left = folder("left");
        compare->right = folder("right");
        compare->rows = {FakeCompare::id("a"), FakeCompare::id("b")};
    }
    void startComparison() {
        store->setCompare(compare);
        pump();
    }
    QWidget* paneView(PaneSide side) { return pane(side).view(); }
    int paneWidth(PaneSide side) { return window->paneSplit().sizes().value(side == PaneSide::left ? 0 : 1); }
    const CompareHostState& host() { return window->compareHost(); }
};

TEST_F(CompareHostingTest, TheDetailShowsInTheActivePaneAtFullWidthAndStaysUntilItsRowChanges) {
    openWindow();
    startComparison();
    const int leftWidth = paneWidth(PaneSide::left);
    compare->checksContent = true;
    compare->setDetailRow(FakeCompare::id("a"));
    pump();

    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(host().shownRow, FakeCompare::id("a"));
    EXPECT_EQ(host().detailSide, PaneSide::left);
    EXPECT_EQ(pane(PaneSide::left).compareDetailView(), detail->view());
    EXPECT_TRUE(paneView(PaneSide::right)->isHidden());
    EXPECT_EQ(window->savedDividerPosition(), leftWidth);
    // Nothing loaded yet: the keyboard goes to the whole detail.
    EXPECT_TRUE(detail->view()->hasFocus());

    // The row is loaded with the comparison's roots, its content check and its side paths.
    ASSERT_EQ(detail->loads.size(), 1u);
    const CompareDetailLoad& load = detail->loads[0];
    EXPECT_EQ(load.row.id, FakeCompare::id("a"));
    EXPECT_EQ(load.leftRoot, folder("left"));
    EXPECT_EQ(load.rightRoot, folder("right"));
    EXPECT_TRUE(load.checkedContent);
    EXPECT_EQ(load.sidePath(CompareSide::right, {"ordner", "a"}), folder("right").appending("ordner").appending("a"));
    // Once a text comparison is ready the keyboard moves into it.
    detail->shownKind = CompareDetailKind::text("a", "b", {});
    detail->onReady();
    EXPECT_TRUE(detail->compareView()->hasFocus());

    // Switching the active side moves nothing; the same row again changes nothing.
    store->setActiveSide(PaneSide::right);
    compare->setDetailRow(FakeCompare::id("a"));
    pump();
    EXPECT_EQ(host().detailSide, PaneSide::left);
    EXPECT_EQ(detail->loads.size(), 1u);

    // Another row shows in the pane that is active then, and the older load is no longer wanted.
    compare->setDetailRow(FakeCompare::id("b"));
    pump();
    EXPECT_EQ(host().detailSide, PaneSide::right);
    EXPECT_EQ(pane(PaneSide::right).compareDetailView(), detail->view());
    EXPECT_EQ(pane(PaneSide::left).compareDetailView(), nullptr);
    EXPECT_TRUE(paneView(PaneSide::left)->isHidden());
    EXPECT_FALSE(paneView(PaneSide::right)->isHidden());
    ASSERT_EQ(detail->loads.size(), 2u);
    EXPECT_FALSE(detail->wanted[0]());
    EXPECT_TRUE(detail->wanted[1]());
    EXPECT_EQ(window->savedDividerPosition(), leftWidth);
    EXPECT_EQ(detailsMade, 1);
}

TEST_F(CompareHostingTest, ADecisionGoesToTheComparisonAndTheDetailGoesWithItsRow) {
    openWindow();
    startComparison();
    const int leftWidth = paneWidth(PaneSide::left);
    compare->setDetailRow(FakeCompare::id("a"));
    pump();
    ASSERT_NE(detail, nullptr);
    const auto generation = detail->generation();

    detail->onDecision(CompareSide::right);
    EXPECT_EQ(compare->decisions, (std::vector<std::optional<CompareSide>>{CompareSide::right}));
    pump();
    EXPECT_FALSE(host().shownRow);
    EXPECT_FALSE(host().detailSide);
    EXPECT_EQ(pane(PaneSide::left).compareDetailView(), nullptr);
    EXPECT_FALSE(paneView(PaneSide::right)->isHidden());
    EXPECT_EQ(paneWidth(PaneSide::left), leftWidth);
    EXPECT_FALSE(window->savedDividerPosition());
    // The detail is emptied, its load cancelled, and it no longer calls back into the window.
    EXPECT_EQ(detail->resets, 1);
    EXPECT_GT(detail->generation(), generation);
    EXPECT_FALSE(detail->wanted[0]());
    EXPECT_FALSE(detail->onDecision);
    EXPECT_FALSE(detail->onMerge);

    // The same detail serves the next row, also of a later comparison.
    auto later = std::make_shared<FakeCompare>();
    later->rows = compare->rows;
    store->setCompare(later);
    pump();
    later->setDetailRow(FakeCompare::id("b"));
    pump();
    EXPECT_EQ(host().shownRow, FakeCompare::id("b"));
    EXPECT_EQ(detailsMade, 1);
}

TEST_F(CompareHostingTest, ParkingClosesBothDetailsAVanishedRowOnlyTheView) {
    openWindow();
    startComparison();
    compare->setDetailRow(FakeCompare::id("a"));
    pump();
    ASSERT_TRUE(host().shownRow);

    // A recompare lost the row: the view goes, the comparison keeps its detail row.
    compare->rows = {FakeCompare::id("b")};
    compare->changes.notify();
    pump();
    EXPECT_FALSE(host().shownRow);
    EXPECT_EQ(compare->detailRow, FakeCompare::id("a"));
    EXPECT_EQ(compare->detailsClosed, 0);

    // Another tab selected: the comparison's detail is closed too.
    compare->setDetailRow(FakeCompare::id("b"));
    pump();
    ASSERT_TRUE(host().shownRow);
    compare->setParked(true);
    pump();
    EXPECT_FALSE(host().shownRow);
    EXPECT_EQ(pane(PaneSide::left).compareDetailView(), nullptr);
    EXPECT_FALSE(paneView(PaneSide::right)->isHidden());
    EXPECT_EQ(compare->detailsClosed, 1);
    EXPECT_FALSE(compare->detailRow);
}

TEST_F(CompareHostingTest, AMergeTakesTheDetailDownBeforeTheEditorOpens) {
    openWindow();
    std::vector<std::shared_ptr<FakeEditor>> editors;
    store->editorFactory = [&](const auto&) {
        editors.push_back(std::make_shared<FakeEditor>());
        return editors.back();
    };
    startComparison();
    compare->setDetailRow(FakeCompare::id("a"));
    pump();
    ASSERT_NE(detail, nullptr);

    CompareMergeRequest request;
    request.rowID = FakeCompare::id("a");
    request.target = CompareSide::left;
    request.path = folder("left").appending("a");
    request.item = *local->stat(request.path);
    request.bytes = {'l', 'i', 'n', 'k', 's'};
    request.text = "gemischt";
    detail->onMerge(request);

    // At once: the detail is down, both panes are back, and no editor is open yet.
    EXPECT_EQ(compare->detailsClosed, 1);
    EXPECT_FALSE(host().shownRow);
    EXPECT_FALSE(paneView(PaneSide::right)->isHidden());
    EXPECT_FALSE(paneView(PaneSide::left)->isHidden());
    EXPECT_TRUE(editors.empty());

    ASSERT_TRUE(pumpUntil([&] { return !editors.empty() && !editors[0]->prefilled.empty(); }));
    EXPECT_EQ(editors[0]->prefilled[0].text, "gemischt");
    EXPECT_EQ(editors[0]->prefilled[0].path, request.path);
    EXPECT_EQ(store->editorSide(), PaneSide::right);

    // A merge after the window went away opens nothing.
    window->openCompareMerge(request);
    window.reset();
    pump();
    EXPECT_EQ(editors.size(), 1u);
}

TEST_F(CompareHostingTest, ListsAreBoundWhileTheComparisonLastsAndNoneIsMadeWithoutOne) {
    openWindow();
    // No comparison ever: no list is made, also when the workspace says so again.
    store->setCompare(nullptr);
    pump();
    EXPECT_TRUE(lists.empty());

    startComparison();
    ASSERT_EQ(lists.size(), 2u);
    RecordingCompareList* left = lists[PaneSide::left];
    RecordingCompareList* right = lists[PaneSide::right];
    EXPECT_EQ(left->bindings.back(), compare);
    EXPECT_EQ(right->bindings.back(), compare);
    EXPECT_EQ(left->peer, right);
    EXPECT_EQ(right->peer, left);
    EXPECT_TRUE(left->formatted && right->formatted);

    // A burst of changes of the comparison binds once more, in one render.
    const int renders = window->mirrorRenderCount();
    const auto bound = left->bindings.size();
    for (int i = 0; i < 3; ++i) compare->changes.notify();
    pump();
    EXPECT_EQ(window->mirrorRenderCount(), renders + 1);
    EXPECT_EQ(left->bindings.size(), bound + 1);

    // The comparison ends with its detail open: both lists are emptied and the detail goes.
    compare->setDetailRow(FakeCompare::id("a"));
    pump();
    ASSERT_TRUE(host().shownRow);
    store->setCompare(nullptr);
    pump();
    EXPECT_EQ(left->bindings.back(), nullptr);
    EXPECT_EQ(right->bindings.back(), nullptr);
    EXPECT_EQ(lists.size(), 2u);
    EXPECT_FALSE(host().shownRow);
    EXPECT_FALSE(paneView(PaneSide::right)->isHidden());

    // The old comparison no longer reaches the window.
    const auto binds = left->bindings.size();
    compare->setDetailRow(FakeCompare::id("b"));
    pump();
    EXPECT_EQ(left->bindings.size(), binds);
    EXPECT_FALSE(host().shownRow);
}

TEST_F(CompareHostingTest, TheDetailLooksChordsUpInTheKeyMapOfTheMoment) {
    openWindow();
    startComparison();
    compare->setDetailRow(FakeCompare::id("a"));
    pump();
    ASSERT_NE(detail, nullptr);
    auto lookUp = detail->chordCommand;
    auto keymap = detail->keymap;
    const auto chord = *commands::KeyChord::parse("cmd+opt+shift+ctrl+j");
    EXPECT_FALSE(lookUp(chord));

    commands::Keymap changed = store->keymap();
    changed.bindings[chord] = commands::CommandID::toggleHiddenEntries;
    store->setKeymap(changed);
    EXPECT_EQ(lookUp(chord), commands::CommandID::toggleHiddenEntries);
    EXPECT_EQ(keymap().command(chord), commands::CommandID::toggleHiddenEntries);

    // Once the window is gone: no command, and the built-in key map.
    window.reset();
    EXPECT_FALSE(lookUp(chord));
    EXPECT_FALSE(keymap().command(chord));
}

TEST_F(CompareHostingTest, FullWidthRemembersTheDividerOnceAndPutsItBack) {
    openWindow();
    window->paneSplit().setSizes({300, window->paneSplit().width() - window->paneSplit().handleWidth() - 300});
    const int leftWidth = paneWidth(PaneSide::left);

    window->collapseForFullWidth(PaneSide::right);
    EXPECT_TRUE(paneView(PaneSide::left)->isHidden());
    EXPECT_EQ(window->savedDividerPosition(), leftWidth);
    window->collapseForFullWidth(PaneSide::left);
    EXPECT_TRUE(paneView(PaneSide::right)->isHidden());
    EXPECT_FALSE(paneView(PaneSide::left)->isHidden());
    EXPECT_EQ(window->savedDividerPosition(), leftWidth);

    window->restoreAfterFullWidth();
    EXPECT_FALSE(paneView(PaneSide::left)->isHidden());
    EXPECT_FALSE(paneView(PaneSide::right)->isHidden());
    EXPECT_EQ(paneWidth(PaneSide::left), leftWidth);
    EXPECT_FALSE(window->savedDividerPosition());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
