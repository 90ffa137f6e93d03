#include "PaneUI/PaneView/PaneViewFixture.h"

#include "Commands/Keymap/KeyChord.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::CompareRowID;
using commands::KeyChord;

// A comparison of rows "r0" … "rN": the test sets each row's facts.
class FakeComparison final : public PaneComparison {
public:
    std::vector<std::pair<CompareRowID, Row>> rows;
    std::vector<CompareRowID> marks;
    std::optional<CompareRowID> cursor;
    bool detailOpen = false;
    int detailsOpened = 0;
    int ended = 0;
    std::optional<Outcome> result;
    FSPath left = FSPath::local("/");
    FSPath right = FSPath::local("/srv/daten");

    static CompareRowID id(int i) { return CompareRowID{{"r" + std::to_string(i)}, 0}; }
    void addRows(int count, Row facts = {}) {
        for (int i = 0; i < count; ++i) rows.emplace_back(id(i), facts);
    }
    bool isMarked(int i) const { return std::find(marks.begin(), marks.end(), id(i)) != marks.end(); }

    bool isDetailOpen() const override { return detailOpen; }
    void resolveDetail() override { detailOpen = false; }
    bool hasMarks() const override { return !marks.empty(); }
    void clearMarks() override { marks.clear(); }
    void toggleMark(const CompareRowID& row) override {
        auto it = std::find(marks.begin(), marks.end(), row);
        if (it == marks.end()) return marks.push_back(row);
        marks.erase(it);
    }
    std::optional<CompareRowID> cursorID() const override { return cursor; }
    void setCursorID(std::optional<CompareRowID> row) override { cursor = std::move(row); }
    std::optional<Row> row(const CompareRowID& id) const override {
        for (const auto& [key, facts] : rows)
            if (key == id) return facts;
        return std::nullopt;
    }
    void openDetail() override {
        ++detailsOpened;
        detailOpen = true;
    }
    std::int64_t displayCount() const override { return static_cast<std::int64_t>(rows.size()); }
    std::optional<std::int64_t> displayIndex(const CompareRowID& id) const override {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].first == id) return static_cast<std::int64_t>(i);
        return std::nullopt;
    }
    CompareRowID displayRow(std::int64_t index) const override { return rows.at(static_cast<std::size_t>(index)).first; }
    FSPath leftRoot() const override { return left; }
    FSPath rightRoot() const override { return right; }
    std::optional<Outcome> outcome() const override { return result; }
    void end() override { ++ended; }
};

class FakeCompareList final : public PaneCompareList {
public:
    QPointer<QWidget> widget = new QWidget;  // the pane's content area takes it over
    ~FakeCompareList() override { delete widget.data(); }
    bool searchOpen = false;
    int toggles = 0;
    QWidget* view() override { return widget; }
    bool isBound() const override { return true; }
    bool hasOpenSearch() const override { return searchOpen; }
    void closeSearchEverywhere() override { searchOpen = false; }
    void toggleSearch() override {
        ++toggles;
        searchOpen = !searchOpen;
    }
    std::int64_t pageRows() const override { return 3; }
    void setPaneActive(bool) override {}
    void setFormatter(const commands::RowFormatter&) override {}
    void setPeer(PaneCompareList*) override {}
    void bind(std::shared_ptr<commands::WorkspaceCompare>, std::weak_ptr<commands::WorkspaceStore>) override {}
};

class PaneCompareHostingTest : public PaneViewFixture {
protected:
    std::shared_ptr<FakeComparison> comparison = std::make_shared<FakeComparison>();
    FakeCompareList* list = nullptr;

    PaneViewController::Collaborators collaborators() override {
        auto c = PaneViewFixture::collaborators();
        c.comparison = [this] { return std::static_pointer_cast<PaneComparison>(comparison); };
        c.makeCompareList = [this](PaneSide) {
            auto made = std::make_unique<FakeCompareList>();
            list = made.get();
            return std::unique_ptr<PaneCompareList>(std::move(made));
        };
        return c;
    }
    void openOnComparisonSide() {
        recorded("workspaceGot");
        // The window's command: the active pane's filter bar.
        add(CommandID::toggleFilter.rawValue, [](const CommandContext&) { return true; },
            [this](const CommandContext&, WorkspaceStore&, CommandCompletion done) {
                left().toggleFilterBar();
                done({});
            });
        bind("left", CommandID("workspaceGot"));
        bind("cmd+f", CommandID::toggleFilter);
        touch(dir("files") / "a");
        openWindow(folder("files"), folder("files"));
        settlePanes();
        store->left().openComparisonTab(folder("files"), commands::CompareSide::left);
        settlePanes();
        ASSERT_TRUE(store->left().pane().location.comparison.has_value());
        ASSERT_NE(left().buildCompareList(), nullptr);
    }
    bool key(const char* chord) { return left().compareChordHandled(*KeyChord::parse(chord)); }
    std::optional<int> cursorIndex() {
        if (!comparison->cursor) return std::nullopt;
        return static_cast<int>(*comparison->displayIndex(*comparison->cursor));
    }
};

TEST_F(PaneCompareHostingTest, EscapeClosesTheSearchThenClearsTheMarksThenEndsTheComparison) {
    openOnComparisonSide();
    comparison->addRows(2);
    comparison->marks = {FakeComparison::id(0)};
    list->searchOpen = true;

    EXPECT_TRUE(key("escape"));
    EXPECT_FALSE(list->searchOpen);
    EXPECT_TRUE(comparison->hasMarks());
    EXPECT_TRUE(key("escape"));
    EXPECT_FALSE(comparison->hasMarks());
    EXPECT_EQ(comparison->ended, 0);
    EXPECT_TRUE(key("escape"));
    EXPECT_EQ(comparison->ended, 1);

    // With the detail open, Escape only resolves it; other keys are not taken.
    comparison->marks = {FakeComparison::id(1)};
    comparison->detailOpen = true;
    EXPECT_FALSE(key("down"));
    EXPECT_TRUE(key("escape"));
    EXPECT_FALSE(comparison->detailOpen);
    EXPECT_TRUE(comparison->hasMarks());
    EXPECT_EQ(comparison->ended, 1);
}

TEST_F(PaneCompareHostingTest, SpaceAndReturnOpenTheDetailOnlyForDifferingPlainFiles) {
    openOnComparisonSide();
    comparison->rows = {{FakeComparison::id(0), {false, true, true}},   // differing plain files
                        {FakeComparison::id(1), {true, true, true}},    // a folder
                        {FakeComparison::id(2), {false, true, false}}}; // on one side only
    comparison->cursor = FakeComparison::id(0);
    EXPECT_TRUE(key("space"));
    EXPECT_EQ(comparison->detailsOpened, 1);
    EXPECT_EQ(cursorIndex(), 0);
    comparison->detailOpen = false;
    EXPECT_TRUE(key("return"));
    EXPECT_EQ(comparison->detailsOpened, 2);
    comparison->detailOpen = false;
    comparison->cursor = FakeComparison::id(2);
    EXPECT_TRUE(key("return"));  // nothing to open: taken, nothing happens
    EXPECT_EQ(comparison->detailsOpened, 2);
    EXPECT_FALSE(comparison->isMarked(2));

    comparison->cursor = FakeComparison::id(1);
    EXPECT_TRUE(key("space"));
    EXPECT_TRUE(comparison->isMarked(1));
    EXPECT_EQ(cursorIndex(), 2);
    EXPECT_TRUE(key("space"));  // the last row: marked, the cursor stays
    EXPECT_TRUE(comparison->isMarked(2));
    EXPECT_EQ(cursorIndex(), 2);
    EXPECT_EQ(comparison->detailsOpened, 2);
}

TEST_F(PaneCompareHostingTest, MovingKeysStayWithinTheRowsAndSideKeysGoToTheWorkspace) {
    openOnComparisonSide();
    comparison->addRows(5);
    struct Case {
        const char* chord;
        std::optional<int> from;
        std::optional<int> to;
    };
    const std::vector<Case> cases{
        {"down", std::nullopt, 0}, {"up", 0, 0},    {"pageDown", 3, 4}, {"pageDown", 1, 4},
        {"pageUp", 4, 1},          {"home", 3, 0},  {"end", 1, 4},      {"insert", 2, 2},
    };
    for (const Case& c : cases) {
        comparison->cursor = c.from ? std::optional(FakeComparison::id(*c.from)) : std::nullopt;
        EXPECT_TRUE(key(c.chord)) << c.chord;
        EXPECT_EQ(cursorIndex(), c.to) << c.chord;
    }
    EXPECT_TRUE(comparison->isMarked(2));

    for (const char* chord : {"left", "right", "tab", "a", "F5", "cmd+down"}) EXPECT_FALSE(key(chord)) << chord;
    std::optional<bool> taken;
    left().handle(*KeyChord::parse("left"), [&](bool t) { taken = t; });
    ASSERT_TRUE(pumpUntil([&] { return taken.has_value(); }));
    EXPECT_TRUE(*taken);
    EXPECT_EQ(performed, (std::vector<std::string>{"workspaceGot"}));
}

TEST_F(PaneCompareHostingTest, ToggleFilterOnAComparisonSideTogglesTheListSearch) {
    openOnComparisonSide();
    comparison->addRows(1);
    std::optional<bool> taken;
    left().handle(*KeyChord::parse("cmd+f"), [&](bool t) { taken = t; });
    ASSERT_TRUE(pumpUntil([&] { return taken.has_value(); }));
    EXPECT_TRUE(*taken);
    EXPECT_EQ(list->toggles, 1);
    EXPECT_TRUE(list->searchOpen);
    EXPECT_FALSE(left().filterBarExplicitlyOpen());
}

TEST_F(PaneCompareHostingTest, TheTitleNamesBothRootsWithASlashForTheRoot) {
    EXPECT_EQ(PaneViewController::compareTitle(FSPath::local("/"), FSPath::local("/srv/daten")),
              "Vergleich: / \u2194 daten");
    EXPECT_EQ(PaneViewController::compareTitle(FSPath::local("/home/a/fotos"), FSPath::local("/mnt/fotos")),
              "Vergleich: fotos \u2194 fotos");
}

TEST_F(PaneCompareHostingTest, ADetailHidesTheListAndTakesTheFocusBack) {
    openOnComparisonSide();
    list->widget->show();
    QWidget detail;
    auto* target = new QWidget(&detail);
    target->setFocusPolicy(Qt::StrongFocus);
    left().presentCompareDetail(&detail, target);
    pump();
    EXPECT_FALSE(list->widget->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), target);
    left().dismissCompareDetail();
    pump();
    EXPECT_EQ(left().compareDetailView(), nullptr);
    EXPECT_TRUE(list->widget->isVisible());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
