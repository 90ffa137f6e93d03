#include "PaneUI/StatusLine/StatusLine.h"
#include "PaneUI/StatusLine/StatusLineView.h"

#include "Commands/Pane/PaneState.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::FSLocation;
using commands::ListingState;
using commands::PaneState;
using commands::RowFormatter;
using commands::SearchResultsSnapshot;
using commands::SizeColumnStyle;
using Origin = SearchResultsSnapshot::Origin;
using filekitcore::ArchiveID;
using filekitcore::FileID;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;

FileItem entry(std::uint64_t ino, std::string name, std::int64_t size, FileKind kind = FileKind::file) {
    FileItem item;
    item.id = FileID::inode(1, ino);
    item.name = std::move(name);
    item.kind = kind;
    item.logicalSize = size;
    return item;
}

const RowFormatter& formatter() {
    static const RowFormatter german("de_DE", "Europe/Berlin", SizeColumnStyle::units);
    return german;
}

std::string bytes(std::int64_t value) { return formatter().byteSize(value); }

PaneState folder(std::size_t count, ListingState listing = ListingState::complete(0)) {
    PaneState state(FSLocation(FSPath::local("/data")));
    for (std::size_t i = 0; i < count; ++i) state.entries.edit().push_back(entry(i + 1, "f" + std::to_string(i), 1000));
    state.listing = listing;
    state.showsHiddenEntries = true;
    return state;
}

StatusLine::Parts parts(const PaneState& state, std::optional<std::int64_t> free = std::nullopt,
                        std::optional<std::int64_t> total = std::nullopt, bool unknown = false) {
    return StatusLine::parts(state, state.visibleEntries(), free, total, unknown, formatter());
}

TEST(StatusLine, Summaries) {
    // An empty folder: the count alone; the trailing side holds only the free space.
    EXPECT_EQ(parts(folder(0), 5'000'000), (StatusLine::Parts{"0 Objekte", bytes(5'000'000) + " frei",
                                                             bytes(5'000'000) + " frei"}));

    // A filter, nothing marked: 40 entries after the hidden rule of which 12 pass.
    PaneState filtered = folder(40);
    for (std::size_t i = 0; i < 12; ++i) filtered.entries.edit()[i].name = "keep" + std::to_string(i);
    filtered.filter.setPattern("keep");
    EXPECT_EQ(parts(filtered).leading, "12 Objekte (gefiltert aus 40)");

    // Marks under the filter: only the visible marked entries count; a folder without a size adds 0.
    filtered.entries.edit()[0].kind = FileKind::directory;
    filtered.entries.edit()[1].logicalSize = 2500;
    filtered.marked = {filtered.entries[0].id, filtered.entries[1].id, filtered.entries[2].id,
                       filtered.entries[30].id};
    EXPECT_EQ(parts(filtered).leading, "12 Objekte (3 markiert, " + bytes(3500) + ", gefiltert)");
    filtered.folderSizes[filtered.entries[0].id] = 10'000;
    EXPECT_EQ(parts(filtered).leading, "12 Objekte (3 markiert, " + bytes(13'500) + ", gefiltert)");

    // Sizes saturate instead of overflowing.
    PaneState huge = folder(2);
    huge.entries.edit()[0].logicalSize = std::numeric_limits<std::int64_t>::max();
    huge.entries.edit()[1].logicalSize = 10;
    huge.marked = {huge.entries[0].id, huge.entries[1].id};
    EXPECT_EQ(parts(huge).leading,
              "2 Objekte (2 markiert, " + bytes(std::numeric_limits<std::int64_t>::max()) + ")");

    // Counts use the locale's grouping.
    EXPECT_EQ(parts(folder(1234)).leading, "1.234 Objekte");

    struct Case {
        const char* name;
        PaneState state;
        std::string leading;
    };
    auto results = [](Origin origin, bool incomplete, ListingState listing = ListingState::complete(0)) {
        PaneState state = folder(7, listing);
        state.results = SearchResultsSnapshot(FSPath::local("/data"), "t", {}, {}, incomplete, false, origin);
        return state;
    };
    PaneState failedFiltered = results(Origin::search(), false, ListingState::failed(EACCES));
    failedFiltered.filter.setPattern("x");
    PaneState loadingFiltered = folder(3, ListingState::loading());
    loadingFiltered.filter.setPattern("x");
    const std::vector<Case> cases{
        {"search", results(Origin::search(), true), "7 Objekte (Suchergebnis, unvollständig)"},
        {"compare", results(Origin::compare(), false), "7 Objekte (Vergleich)"},
        {"terminal", results(Origin::terminal(7, 0, false), false), "7 Objekte (Terminal)"},
        {"failed", folder(3, ListingState::failed(EACCES)), "nicht lesbar"},
        {"failed with results and filter", failedFiltered, "nicht lesbar (Suchergebnis, gefiltert)"},
        {"loading", folder(3, ListingState::loading()), "lädt …"},
        {"loading filtered", loadingFiltered, "lädt … (gefiltert)"},
        {"idle", folder(2, ListingState::idle()), "2 Objekte"},
    };
    for (const Case& c : cases) EXPECT_EQ(parts(c.state).leading, c.leading) << c.name;
}

TEST(StatusLine, RemarksAndFreeSpace) {
    const std::string free = bytes(2'000'000'000);
    const std::string total = bytes(500'000'000'000);
    struct Case {
        const char* name;
        PaneState state;
        std::optional<std::int64_t> free;
        std::optional<std::int64_t> total;
        bool unknown;
        std::string trailing;
        std::string trailingShort;
    };
    PaneState archive(FSLocation(FSPath(FSEndpoint::archive(ArchiveID()), "/docs")));
    archive.listing = ListingState::complete(0);
    PaneState archiveResults = archive;
    archiveResults.results = SearchResultsSnapshot(archive.location.path, "t", {}, {}, false, false);
    const std::vector<Case> cases{
        {"free and total", folder(1), 2'000'000'000, 500'000'000'000, false, free + " frei von " + total,
         free + " frei"},
        {"total unknown", folder(1), 2'000'000'000, std::nullopt, false, free + " frei", free + " frei"},
        {"not supported", folder(1), std::nullopt, std::nullopt, true, "freier Platz unbekannt", "Platz unbekannt"},
        {"pending", folder(1), std::nullopt, std::nullopt, false, "", ""},
        {"skipped", folder(1, ListingState::complete(5)), 2'000'000'000, std::nullopt, false,
         "5 übersprungen · " + free + " frei", "5 übersprungen · " + free + " frei"},
        {"archive", archive, std::nullopt, std::nullopt, false, "schreibgeschützt (Archiv)",
         "schreibgeschützt (Archiv)"},
        {"archive results", archiveResults, std::nullopt, std::nullopt, false, "", ""},
    };
    for (const Case& c : cases) {
        const auto p = parts(c.state, c.free, c.total, c.unknown);
        EXPECT_EQ(p.trailing, c.trailing) << c.name;
        EXPECT_EQ(p.trailingShort, c.trailingShort) << c.name;
    }

    const PaneState skipped = folder(2, ListingState::complete(5));
    EXPECT_EQ(StatusLine::text(skipped, skipped.visibleEntries(), 2'000'000'000, formatter()),
              "2 Objekte · 5 übersprungen · " + free + " frei");
    EXPECT_EQ(StatusLine::text(folder(0), {}, std::nullopt, formatter()), "0 Objekte");
}

class StatusLineViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.measure = [this](const QString& text) -> double {
            if (text.isEmpty()) return 0;
            return text == QStringLiteral("LONG") ? 150 : leadingWidth;
        };
        view.show();  // a hidden widget hears of its resizing only when it is shown
    }
    StatusLineView view;
    double leadingWidth = 300;
};

TEST_F(StatusLineViewTest, TheShortFreeSpaceFormTakesOverAtTheExactWidth) {
    view.resize(482, StatusLineView::lineHeight);
    view.setSummaryText("summary");
    view.setFreeSpaceText("LONG");
    view.setFreeSpaceShortText("SHORT");
    EXPECT_FALSE(view.showsShortFreeSpace());
    EXPECT_EQ(view.trailingLabel().text(), QStringLiteral("LONG"));
    view.resize(481, StatusLineView::lineHeight);
    EXPECT_TRUE(view.showsShortFreeSpace());
    EXPECT_EQ(view.trailingLabel().text(), QStringLiteral("SHORT"));

    // An unchanged form key measures nothing again.
    const int measured = view.measureCount();
    view.setFreeSpaceShortText("SHORT");
    view.setSummaryText("summary");
    EXPECT_EQ(view.measureCount(), measured);

    // An empty short text keeps the long one.
    view.setFreeSpaceShortText("");
    EXPECT_EQ(view.trailingLabel().text(), QStringLiteral("LONG"));

    // A transient message with its symbol pushes the free space into its short form.
    view.setFreeSpaceShortText("SHORT");
    view.resize(482 + StatusLineView::symbolSide + 4 - 1, StatusLineView::lineHeight);
    EXPECT_FALSE(view.showsShortFreeSpace());
    view.setTransientText("note");
    EXPECT_TRUE(view.showsShortFreeSpace());
}

TEST_F(StatusLineViewTest, TransientMessagesReplaceTheSummaryWithTheirSymbol) {
    view.resize(600, StatusLineView::lineHeight);
    view.setSummaryText("3 Objekte");
    view.setFreeSpaceText("LONG");
    const int renders = view.renderCount();
    view.setSummaryText("3 Objekte");
    EXPECT_EQ(view.renderCount(), renders + 1);

    view.setTransientText("Kopiert");
    view.setTransientText("Kopiert");
    EXPECT_EQ(view.renderCount(), renders + 2);
    EXPECT_EQ(view.leadingLabel().text(), QStringLiteral("Kopiert"));
    EXPECT_EQ(view.shownMessageSymbol(), StatusLineView::MessageSymbolKind::hint);
    EXPECT_EQ(view.messageSymbol().geometry().left(), 12);
    EXPECT_EQ(view.leadingLabel().geometry().left(), 12 + StatusLineView::symbolSide + 4);
    EXPECT_EQ(view.trailingLabel().text(), QStringLiteral("LONG"));

    view.transientIsFailure = true;
    view.render();
    EXPECT_EQ(view.shownMessageSymbol(), StatusLineView::MessageSymbolKind::failure);
    EXPECT_EQ(view.messageSymbol().accessibleDescription(), QStringLiteral("Fehler"));
    EXPECT_EQ(view.leadingLabel().role(), ThemeRole::text);

    view.transientIsFailure = false;
    view.setTransientText(std::nullopt);
    EXPECT_EQ(view.leadingLabel().text(), QStringLiteral("3 Objekte"));
    EXPECT_EQ(view.shownMessageSymbol(), StatusLineView::MessageSymbolKind::none);
    EXPECT_TRUE(view.messageSymbol().isHidden());
    EXPECT_EQ(view.leadingLabel().geometry().left(), 12);
}

TEST_F(StatusLineViewTest, IdentifiersAndHighlightState) {
    view.setStatusIdentifier("zorv.pane.left.status");
    view.setSpaceIdentifier("zorv.pane.left.space");
    EXPECT_EQ(view.leadingLabel().objectName(), QStringLiteral("zorv.pane.left.status"));
    EXPECT_EQ(view.trailingLabel().objectName(), QStringLiteral("zorv.pane.left.space"));
    view.setPreviewStatusIdentified(true);
    EXPECT_EQ(view.leadingLabel().objectName(), QStringLiteral("zorv.preview.status"));
    view.setStatusIdentifier("zorv.pane.right.status");
    EXPECT_EQ(view.leadingLabel().objectName(), QStringLiteral("zorv.preview.status"));
    view.setPreviewStatusIdentified(false);
    EXPECT_EQ(view.leadingLabel().objectName(), QStringLiteral("zorv.pane.right.status"));

    view.setPreviewHighlightAccessibility("Hervorhebung: Python");
    EXPECT_EQ(view.highlightStateElement().objectName(), QStringLiteral("zorv.preview.highlightState"));
    EXPECT_EQ(view.highlightStateElement().accessibleName(), QStringLiteral("Hervorhebung: Python"));
    EXPECT_FALSE(view.highlightStateElement().isHidden());
    view.setPreviewHighlightAccessibility(std::nullopt);
    EXPECT_TRUE(view.highlightStateElement().accessibleName().isEmpty());
    EXPECT_TRUE(view.highlightStateElement().isHidden());

    view.reapplyContrast();
    EXPECT_EQ(view.edgeHeight(), 1);
}

// Pictures of the status line: summary, hint and failure, light and dark.
TEST(StatusLineScreenshots, SummaryHintAndFailure) {
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        const QString look = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* line = new StatusLineView(&window);
        layout->addWidget(line);
        PaneState state = folder(1234);
        state.marked = {state.entries[0].id, state.entries[1].id, state.entries[2].id};
        const auto p = parts(state, 182'400'000'000, 994'000'000'000);
        line->setSummaryText(p.leading);
        line->setFreeSpaceText(p.trailing);
        line->setFreeSpaceShortText(p.trailingShort);
        auto shoot = [&](int width, const QString& name) {
            window.resize(width, StatusLineView::lineHeight);
            window.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(testing::saveScreenshot(window, QStringLiteral("StatusLine-") + name + look));
        };
        shoot(560, QStringLiteral("summary"));
        shoot(330, QStringLiteral("summary-narrow"));
        // Too narrow for the whole summary: whole words go from its end, the counts stay.
        shoot(250, QStringLiteral("summary-tight"));
        const QString full = line->leadingLabel().text();
        const QString shown = line->leadingLabel().shownText();
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(full.startsWith(kept)) << shown.toStdString();
        EXPECT_TRUE(kept.size() < full.size() && !full[kept.size()].isLetterOrNumber()) << shown.toStdString();
        EXPECT_TRUE(kept.contains(QStringLiteral("Objekte"))) << shown.toStdString();
        line->setTransientText("„Bericht.txt“ kopiert");
        shoot(560, QStringLiteral("hint"));
        line->transientIsFailure = true;
        line->setTransientText("Archive sind schreibgeschützt. F5 kopiert heraus.");
        line->render();
        shoot(560, QStringLiteral("failure"));
    }
    setDesktopPrefersDark(std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
