#include "PaneUI/FileTable/RowCellContent.h"

#include "Commands/Pane/Rows/RowSnapshot.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::CommandRowTint;
using commands::RowSnapshot;

RowSnapshot row(std::string name, std::size_t extLength = 0) {
    RowSnapshot r;
    r.id = commands::CursorRow::item(filekitcore::FileID::inode(1, 7));
    r.setName(std::move(name), extLength);
    r.setSize("1,2 KB");
    r.setDate("01.02.24 10:00");
    r.setKind("Text");
    return r;
}

TEST(RowCells, ColourRule) {
    RowSnapshot plain = row("a.txt", 3);
    EXPECT_EQ(RowCells::colorRole(plain), ThemeRole::text);
    plain.isHidden = true;  // hidden entries keep the ordinary colour
    EXPECT_EQ(RowCells::colorRole(plain), ThemeRole::text);
    RowSnapshot sidecar = row("._a.txt", 3);
    sidecar.extras().appleDoubleNote = "Begleitdatei";
    EXPECT_EQ(RowCells::colorRole(sidecar), ThemeRole::hidden);
    sidecar.isMarked = true;  // marked beats hidden
    EXPECT_EQ(RowCells::colorRole(sidecar), ThemeRole::markColor);
    EXPECT_EQ(RowCells::content(sidecar, PaneColumn::size).color, ThemeRole::markColor);
    RowSnapshot unsafe = row("x");
    unsafe.extras().archive = commands::RowArchiveNote{false, std::nullopt, {}, true};
    EXPECT_EQ(RowCells::colorRole(unsafe), ThemeRole::hidden);
}

TEST(RowCells, NameCell) {
    RowSnapshot folder = row("Ordner");
    folder.isDirectory = true;
    CellContent name = RowCells::content(folder, PaneColumn::name);
    EXPECT_EQ(name.font, CellFont::bold);
    EXPECT_TRUE(name.showsIcon);
    EXPECT_FALSE(name.showsLock);
    EXPECT_TRUE(name.accessibleText.isEmpty());
    EXPECT_TRUE(name.toolTip.isEmpty());

    RowSnapshot entry = row("secret.txt", 3);
    entry.extras().archive = commands::RowArchiveNote{true, std::nullopt, {"Erste", "Zweite"}, false};
    entry.extras().appleDoubleNote = "Begleitdatei";
    entry.commandTint = CommandRowTint::new_;
    name = RowCells::content(entry, PaneColumn::name);
    EXPECT_TRUE(name.showsLock);
    EXPECT_EQ(name.toolTip, QStringLiteral("Erste\nZweite\nBegleitdatei"));
    EXPECT_EQ(name.accessibleText, QStringLiteral("secret.txt, neu"));

    // Names are text, never markup; bytes that are no UTF-8 show the replacement character.
    EXPECT_EQ(RowCells::content(row("<b>x</b>"), PaneColumn::name).text, QStringLiteral("<b>x</b>"));
    EXPECT_EQ(RowCells::content(row("a\xFF" "b"), PaneColumn::name).text, QStringLiteral("a\uFFFD" "b"));
}

// A line feed or a tab in a name was drawn as a blank and looked like a real space.
TEST(RowCells, ControlCharactersInNamesShowAsDimmedSymbols) {
    const struct {
        const char* name;
        std::size_t extLength;
        QString text;
        QList<int> symbols;
        QString ext;
        QList<int> extSymbols;
    } cases[] = {
        {"Bericht\nFinal.txt", 3, QStringLiteral("Bericht\u21B5Final.txt"), {7}, QStringLiteral("txt"), {}},
        {"a\tb c", 0, QStringLiteral("a\u21E5b c"), {1}, QString(), {}},
        {"\u21B5 echt.t\x7F", 2, QStringLiteral("\u21B5 echt.t\u2421"), {8}, QStringLiteral("t\u2421"), {1}},
        {"plain name", 0, QStringLiteral("plain name"), {}, QString(), {}},
    };
    for (const auto& c : cases) {
        const CellContent name = RowCells::content(row(c.name, c.extLength), PaneColumn::name);
        EXPECT_EQ(name.text, c.text) << c.name;
        EXPECT_EQ(name.symbols, c.symbols) << c.name;
        const CellContent ext = RowCells::content(row(c.name, c.extLength), PaneColumn::ext);
        EXPECT_EQ(ext.text, c.ext) << c.name;
        EXPECT_EQ(ext.symbols, c.extSymbols) << c.name;
    }
    QList<int> symbols;
    EXPECT_EQ(RowCells::nameText("x\r\n\xC2\x85", &symbols), QStringLiteral("x\u240D\u21B5\u2426"));
    EXPECT_EQ(symbols, (QList<int>{1, 2, 3}));
}

TEST(RowCells, TextCells) {
    RowSnapshot folder = row("Ordner");
    folder.setSize("--");
    CellContent size = RowCells::content(folder, PaneColumn::size);
    EXPECT_EQ(size.accessibleText, QStringLiteral("Größe nicht berechnet"));
    EXPECT_TRUE(size.alignRight);
    EXPECT_EQ(size.font, CellFont::numeric);
    RowSnapshot packed = row("a.zip", 3);
    packed.extras().archive = commands::RowArchiveNote{false, std::string("Gepackt 10 KB"), {}, false};
    EXPECT_EQ(RowCells::content(packed, PaneColumn::size).toolTip, QStringLiteral("Gepackt 10 KB"));
    EXPECT_TRUE(RowCells::content(packed, PaneColumn::size).accessibleText.isEmpty());
    EXPECT_EQ(RowCells::content(packed, PaneColumn::ext).text, QStringLiteral("zip"));
    EXPECT_EQ(RowCells::content(packed, PaneColumn::kind).text, QStringLiteral("Text"));
    packed.isMarked = true;
    EXPECT_TRUE(RowCells::content(packed, PaneColumn::mark).showsCheck);
}

TEST(RowCells, TintTexts) {
    EXPECT_EQ(RowCells::tintTooltip(CommandRowTint::none, std::string("ls")), std::nullopt);
    EXPECT_EQ(RowCells::tintTooltip(CommandRowTint::new_, std::string("touch a")),
              QStringLiteral("Neu durch den letzten Befehl im Terminal (touch a)"));
    EXPECT_EQ(RowCells::tintTooltip(CommandRowTint::changed, std::nullopt),
              QStringLiteral("Geändert durch den letzten Befehl im Terminal"));
    EXPECT_EQ(RowCells::tintDescription(CommandRowTint::changed), QStringLiteral("geändert"));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
