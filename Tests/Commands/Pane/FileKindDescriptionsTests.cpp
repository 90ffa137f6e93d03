#include "Commands/Pane/FileKindDescriptions.h"
#include "Commands/GioContentTypes.h"
#include "Commands/Support/TableContentTypes.h"

#include "FileKitCore/Paths/FileItem.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using Base = ContentTypeService::Base;

namespace ZORVIK_UNITY_ID {

FileItem entry(std::string name, FileKind kind = FileKind::file, std::uint16_t mode = 0644) {
    FileItem item;
    item.id = FileID::inode(1, 1);
    item.name = std::move(name);
    item.kind = kind;
    item.mode = mode;
    return item;
}

// The system's shared MIME database, with its German descriptions.
TEST(FileKindDescriptions, TextsAndSymbolsFromTheSystemsContentTypes) {
    FileKindDescriptions kinds(std::make_shared<GioContentTypes>("de"));
    struct Case {
        FileItem item;
        std::string text;
        FileSymbol symbol;
    };
    const Case cases[] = {
        {entry("README"), "Datei", FileSymbol::document},
        {entry("run", FileKind::file, 0755), "Ausführbare Datei", FileSymbol::executable},
        {entry("blob.zzqq"), "Unbekannt", FileSymbol::document},  // an extension nobody knows
        {entry("blob.zzqq", FileKind::file, 0700), "Ausführbare Datei", FileSymbol::executable},
        {entry("notes.txt"), "Einfaches Textdokument", FileSymbol::plainText},
        {entry("table.csv"), "CSV-Dokument", FileSymbol::spreadsheet},  // text, yet a table
        {entry("table.ods"), "ODS-Tabelle", FileSymbol::spreadsheet},
        {entry("data.json"), "JSON-Dokument", FileSymbol::code},
        {entry("page.html"), "HTML-Dokument", FileSymbol::code},
        {entry("main.c"), "C-Quelltext", FileSymbol::code},
        {entry("setup.sh", FileKind::file, 0755), "Shell-Skript", FileSymbol::code},
        {entry("letter.rtf"), "RTF-Dokument", FileSymbol::richText},
        {entry("README.md"), "Markdown-Dokument", FileSymbol::richText},
        {entry("paper.pdf"), "PDF-Dokument", FileSymbol::pdf},
        {entry("photo.png"), "PNG-Bild", FileSymbol::image},
        {entry("clip.mp4"), "MPEG-4-Video", FileSymbol::movie},
        {entry("song.mp3"), "MP3-Audio", FileSymbol::audio},
        {entry("slides.odp"), "ODP-Präsentation", FileSymbol::presentation},
        {entry("disk.iso"), "CD-Roh-Abbild", FileSymbol::diskImage},
        {entry("bundle.zip"), "Zip-Archiv", FileSymbol::archive},
        {entry("Tool.app", FileKind::directory), "Ordner", FileSymbol::system},
        {entry("docs", FileKind::directory), "Ordner", FileSymbol::system},
        {entry("latest.pdf", FileKind::symlink), "Symbolischer Link", FileSymbol::system},
        {entry("fifo", FileKind::other), "Unbekannt", FileSymbol::special},
    };
    for (const auto& c : cases) {
        const auto& e = kinds.entry(c.item);
        EXPECT_EQ(e.text, c.text) << c.item.name;
        EXPECT_EQ(e.symbol, c.symbol) << c.item.name;
    }
}

TEST(FileKindDescriptions, PackagesAndTypesThatPassNoTestWithATable) {
    auto table = std::make_shared<testsupport::TableContentTypes>();
    table->add("app", "bundle.app", {Base::folder, Base::package}, "Programm");
    table->add("kit", "bundle.kit", {Base::folder, Base::package});  // no description
    table->add("cfg", "conf.cfg", {Base::data}, "Konfiguration");    // known, but no symbol class
    table->add("tmp", "dyn.tmp", {Base::data}, "Erfunden", /*isDynamic=*/true);
    FileKindDescriptions kinds(table);

    struct Case {
        FileItem item;
        std::string text;
        FileSymbol symbol;
    };
    const Case cases[] = {
        {entry("Tool.app", FileKind::directory), "Programm", FileSymbol::system},
        {entry("Plug.kit", FileKind::directory), "Paket", FileSymbol::system},
        {entry("site.cfg"), "Konfiguration", FileSymbol::document},
        {entry("site.cfg", FileKind::file, 0711), "Konfiguration", FileSymbol::executable},
        {entry("x.tmp"), "Unbekannt", FileSymbol::document},  // a dynamic type has no description
    };
    for (const auto& c : cases) {
        const auto& e = kinds.entry(c.item);
        EXPECT_EQ(e.text, c.text) << c.item.name;
        EXPECT_EQ(e.symbol, c.symbol) << c.item.name;
    }
}

TEST(FileKindDescriptions, OneEntryAndOneLookupPerKey) {
    auto table = std::make_shared<testsupport::TableContentTypes>();
    table->add("txt", "plain.text", {Base::data, Base::text}, "Text");
    FileKindDescriptions kinds(table);

    const auto& first = kinds.entry(entry("a.txt"));
    const int lookups = table->extensionLookups;
    EXPECT_GT(lookups, 0);
    const auto& again = kinds.entry(entry("B.TXT"));  // the same key: extension case folded
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(table->extensionLookups, lookups);
    EXPECT_EQ(kinds.memoCount(), 1u);

    kinds.entry(entry("c.txt", FileKind::file, 0755));  // executable: a key of its own
    EXPECT_EQ(kinds.memoCount(), 2u);

    // Following one another, entries of other kinds with the same extension keep their own keys.
    EXPECT_EQ(&kinds.entry(entry("d.txt")), &first);
    EXPECT_NE(&kinds.entry(entry("e.txt", FileKind::symlink)), &first);
    EXPECT_NE(&kinds.entry(entry("f.txt", FileKind::directory)), &first);
    EXPECT_EQ(&kinds.entry(entry("g.Txt")), &first);
    EXPECT_EQ(kinds.memoCount(), 4u);
}

}  // namespace ZORVIK_UNITY_ID
