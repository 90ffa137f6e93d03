#include "PaneUI/Palette/PaletteListView.h"
#include "PaneUI/Palette/PaletteMatcher.h"
#include "PaneUI/Palette/PalettePanelView.h"
#include "PaneUI/Palette/PaletteRowCell.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using K = PaletteItemKind;

PaletteItem item(K kind, std::string title, std::optional<std::string> detail = {},
                 std::optional<std::string> keyHint = {}, bool enabled = true, std::optional<std::string> reason = {}) {
    PaletteItem i;
    i.kind = kind;
    i.id = title;
    i.title = std::move(title);
    i.detail = std::move(detail);
    i.keyHint = std::move(keyHint);
    i.isEnabled = enabled;
    i.reason = std::move(reason);
    return i;
}

std::vector<PaletteMatch> matches(int count) {
    std::vector<PaletteMatch> list;
    for (int i = 0; i < count; ++i) list.push_back({item(K::command, "Befehl " + std::to_string(i)), 7, {}});
    return list;
}

TEST(PaletteListView, HeightFollowsTheRowsUpToEight) {
    QWidget host;
    host.resize(500, 400);
    auto* list = new PaletteListView(&host);
    list->setGeometry(0, 0, 500, 0);
    host.show();
    EXPECT_EQ(list->objectName(), QStringLiteral("zorv.palette.list"));
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);

    list->show(matches(0), std::nullopt);
    EXPECT_EQ(list->height(), 0);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Treffer: 0"));

    list->show(matches(3), 0);
    EXPECT_EQ(list->height(), 108);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->accessibleName(), QStringLiteral("Treffer: 3"));

    list->show(matches(20), 19);
    list->resize(500, list->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(list->height(), 288);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->countText(), QStringLiteral("Treffer: 20"));
    // The selected last row was scrolled into view.
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(list->model()->index(19, 0)).center()));
}

TEST(PaletteListView, SelectionWithinTheRowsOnly) {
    PaletteListView list;
    list.show(matches(3), 1);
    EXPECT_EQ(list.selectedRow(), 1);
    list.show(matches(3), std::nullopt);
    EXPECT_EQ(list.selectedRow(), std::nullopt);
    list.show(matches(3), 2);
    list.show(matches(3), 3);
    EXPECT_EQ(list.selectedRow(), std::nullopt);
    list.select(2);
    EXPECT_EQ(list.selectedRow(), 2);
    list.select(-1);
    EXPECT_EQ(list.selectedRow(), std::nullopt);
}

TEST(PaletteListView, ClicksOnRowsOnly) {
    QWidget host;
    host.resize(500, 400);
    auto* list = new PaletteListView(&host);
    list->show(matches(3), std::nullopt);
    list->setGeometry(0, 0, 500, 200);  // room below the rows
    host.show();
    QCoreApplication::processEvents();
    std::vector<int> clicked;
    list->onClick = [&](int row) { clicked.push_back(row); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(100, 36 + 18));
    EXPECT_EQ(clicked, std::vector<int>{1});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(100, 3 * 36 + 30));
    EXPECT_EQ(clicked, std::vector<int>{1});
    EXPECT_FALSE(list->hasFocus());
}

TEST(PaletteListView, RowsSpeakAndNameThemselves) {
    PaletteListView list;
    list.show({{item(K::command, "Neuer Ordner", std::nullopt, "⇧F7"), 6, {}},
               {item(K::folder, "Web", "~/Projekte/Web"), 7, {}}},
              std::nullopt);
    const QModelIndex first = list.model()->index(0, 0);
    const QModelIndex second = list.model()->index(1, 0);
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Befehl, Neuer Ordner, Taste ⇧F7"));
    EXPECT_EQ(second.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Ordner, Web, ~/Projekte/Web"));
    EXPECT_EQ(second.data(PaletteListView::rowIdentifierRole).toString(), QStringLiteral("zorv.palette.row.1"));

    for (auto [kind, name] : {std::pair{K::command, "Befehl"}, std::pair{K::folder, "Ordner"},
                              std::pair{K::setting, "Einstellung"}, std::pair{K::serverPlace, "Server-Ort"}}) {
        EXPECT_EQ(PaletteRowCell::kindName(kind), name);
    }
}

TEST(PaletteRowCell, DisabledCommandShowsItsReasonInTheHiddenColour) {
    const PaletteItem disabled =
        item(K::command, "Verbinden", "Server", "⌘K", false, "Die Gegenseite zeigt einen Server");
    EXPECT_EQ(PaletteRowCell::trailingText(disabled), "Die Gegenseite zeigt einen Server");
    EXPECT_EQ(PaletteRowCell::inkRole(disabled), ThemeRole::hidden);
    EXPECT_EQ(PaletteRowCell::tileTint(disabled).symbol, ZorvikTheme::hidden());
    EXPECT_EQ(PaletteRowCell::tileTint(disabled).fill, ZorvikTheme::paletteTileFill(ZorvikTheme::hidden()));
    EXPECT_EQ(PaletteRowCell::spokenText(disabled),
              "Befehl, Verbinden, Server, Taste ⌘K, Die Gegenseite zeigt einen Server");

    PaletteItem withoutReason = disabled;
    withoutReason.reason.reset();
    EXPECT_EQ(PaletteRowCell::trailingText(withoutReason), "⌘K");
    PaletteItem enabled = disabled;
    enabled.isEnabled = true;
    EXPECT_EQ(PaletteRowCell::trailingText(enabled), "⌘K");
    EXPECT_EQ(PaletteRowCell::inkRole(enabled), ThemeRole::text);
    EXPECT_EQ(PaletteRowCell::spokenText(enabled), "Befehl, Verbinden, Server, Taste ⌘K");
    EXPECT_EQ(PaletteRowCell::tileTint(enabled).symbol, ZorvikTheme::accent());
    EXPECT_EQ(PaletteRowCell::tileTint(enabled).fill, ZorvikTheme::accentTint());
    const PaletteItem folder = item(K::folder, "Web");
    EXPECT_EQ(PaletteRowCell::tileTint(folder).symbol, ZorvikTheme::color(ThemeRole::tabSymbolSelected));
}

TEST(PaletteRowCell, HighlightsAreBoldRangesOfTheTitleInTheInk) {
    const QFont regular = PaletteRowCell::titleFont();
    const QFont bold = PaletteRowCell::titleFont(true);
    const QColor ink(10, 20, 30);
    const std::string title = "Müller & <b>";
    const auto whole = PaletteRowCell::highlighted(title, {{0, title.size()}}, ink, regular, bold);
    ASSERT_EQ(whole.size(), 2);
    EXPECT_EQ(whole[1].start, 0);
    EXPECT_EQ(whole[1].length, QString::fromStdString(title).size());
    EXPECT_TRUE(whole[1].format.font().bold());
    EXPECT_EQ(whole[1].format.foreground().color(), ink);
    EXPECT_EQ(whole[0].format.foreground().color(), ink);
    EXPECT_FALSE(whole[0].format.font().bold());

    // Byte ranges become UTF-16 positions; a range past the end is skipped.
    const auto parts = PaletteRowCell::highlighted(title, {{1, 3}, {9, 12}, {10, 40}}, ink, regular, bold);
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1].start, 1);
    EXPECT_EQ(parts[1].length, 1);
    EXPECT_EQ(parts[2].start, 8);
    EXPECT_EQ(parts[2].length, 3);
}

// The list on the card, with the rows a user sees for "ord".
class PaletteListScreenshots : public ::testing::Test {
protected:
    void picture(const QString& name) {
        QWidget window;
        window.resize(640, 440);
        testing::fillWithChromeBackground(window);
        auto* panel = new PalettePanelView(&window);
        panel->setGeometry(40, 30, 560, 8 + 6 * 36 + 8);
        auto* layout = new QVBoxLayout(panel->body());
        layout->setContentsMargins(0, 8, 0, 8);
        auto* list = new PaletteListView(panel->body());
        layout->addWidget(list);
        layout->addStretch();
        std::vector<PaletteItem> items{
            item(K::command, "Neuer Ordner", std::nullopt, "F7"),
            item(K::setting, "Ordner anzeigen", "Allgemein"),
            [] {
                PaletteItem f = item(K::folder, "Ordnerablage", "~/Projekte/Ordnerablage");
                f.id = "/home/anna/Projekte/Ordnerablage";
                return f;
            }(),
            item(K::serverPlace, "Ordner auf dem Server", "sftp://anna@nas"),
            item(K::command, "Ordner vergleichen", std::nullopt, "⌘⇧C", false, "Zwei Ordner nötig"),
            item(K::command, "<b>Ordnung</b> & Ablage", "kein Markup", "⌥O"),
        };
        auto ranked = PaletteMatcher::rank("ord", items, [](const std::string&) { return 0.0; });
        list->show(std::move(ranked), 1);
        window.show();
        panel->refreshColors();
        QCoreApplication::processEvents();
        EXPECT_EQ(list->height(), 6 * 36);
        EXPECT_TRUE(testing::saveScreenshot(window, name));
    }
};

TEST_F(PaletteListScreenshots, LightDarkAndHighContrast) {
    const QPalette before = QApplication::palette();
    const bool contrast = increaseContrast();
    overrideIncreaseContrast(false);
    picture(QStringLiteral("palette-list-light"));
    QApplication::setPalette(ZorvikTheme::SystemLook::darkPalette());
    picture(QStringLiteral("palette-list-dark"));
    QApplication::setPalette(before);
    overrideIncreaseContrast(true);
    picture(QStringLiteral("palette-list-high-contrast"));
    overrideIncreaseContrast(contrast);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
