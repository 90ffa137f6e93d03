#include "Commands/ByteSizeTexts.h"
#include "Commands/Pane/FileKindDescriptions.h"
#include "Commands/Pane/PaneState.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/Pane/Rows/RowSnapshot.h"
#include "Commands/Pane/SearchResultsSnapshot.h"
#include "Commands/Support/TableContentTypes.h"

#include <gtest/gtest.h>

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using Base = ContentTypeService::Base;

namespace ZORVIK_UNITY_ID {

FileItem entry(std::uint64_t ino, std::string name, FileKind kind = FileKind::file, std::int64_t size = 0) {
    FileItem item;
    item.id = FileID::inode(1, ino);
    item.name = std::move(name);
    item.kind = kind;
    item.logicalSize = size;
    item.modified = {1'700'000'000, 0};
    return item;
}

std::shared_ptr<testsupport::TableContentTypes> tableTypes() {
    auto table = std::make_shared<testsupport::TableContentTypes>();
    table->add("txt", "plain.text", {Base::data, Base::text}, "Text");
    return table;
}

RowFormatter german(SizeColumnStyle style = SizeColumnStyle::units) {
    return RowFormatter("de_DE", "Europe/Berlin", style, tableTypes());
}

TEST(RowFormatter, NumbersAndUnitTexts) {
    const RowFormatter de = german();
    EXPECT_EQ(de.bytes(1234567), "1.234.567");
    EXPECT_EQ(de.count(1234), "1.234");
    EXPECT_EQ(de.count(-12), "-12");

    struct Case {
        std::int64_t bytes;
        std::string de;
        std::string en;
    };
    const Case cases[] = {
        {0, "Null Byte", "Zero byte"},  // zero spelled out, not a digit
        {1, "1\u00a0Byte", "1 byte"},  // the locale's own spacing
        {999, "999 Byte", "999 byte"},
        {1000, "1 kB", "1 kB"},
        {1499, "1 kB", "1 kB"},
        {999'499, "999 kB", "999 kB"},
        {999'999, "1 MB", "1 MB"},  // rounds to 1000 kB: the next unit
        {1'500'000, "1,5 MB", "1.5 MB"},
        {2'345'678'901, "2,35\u00a0GB", "2.35 GB"},
        {3'000'000'000'000, "3 TB", "3 TB"},
        {-1'500'000, "-1,5 MB", "-1.5 MB"},
    };
    ByteSizeTexts en("en_US");
    for (const auto& c : cases) {
        EXPECT_EQ(de.byteSize(c.bytes), c.de) << c.bytes;
        EXPECT_EQ(en.text(c.bytes), c.en) << c.bytes;
    }
}

TEST(RowFormatter, DatesInTheGermanPatternOrTheLocalesOwnOrder) {
    const FileTimestamp t{1'700'000'000, 999'000'000};  // 2023-11-14 22:13:20.999 UTC
    EXPECT_EQ(RowFormatter("de_DE", "Europe/Berlin", SizeColumnStyle::units).date(t), "14.11.23 23:13");
    EXPECT_EQ(RowFormatter("de_CH", "UTC", SizeColumnStyle::units).date(t), "14.11.23 22:13");
    EXPECT_EQ(RowFormatter("en_US", "America/New_York", SizeColumnStyle::units).date(t), "11/14/23, 17:13");
    EXPECT_EQ(RowFormatter("ja_JP", "Asia/Tokyo", SizeColumnStyle::units).date(t), "23/11/15 7:13");
    EXPECT_EQ(RowFormatter("de_DE", "UTC", SizeColumnStyle::units).date(std::chrono::system_clock::time_point{}),
              "01.01.70 00:00");
}

// A formatter keeps the texts it has written: a time met again, in the same second or across a
// minute, a day or before 1970, reads as a fresh formatter writes it.
TEST(RowFormatter, DatesWrittenBeforeReadTheSameAgain) {
    const RowFormatter formatter("de_DE", "Europe/Berlin", SizeColumnStyle::units);
    const std::vector<std::pair<FileTimestamp, std::string>> cases = {
        {{1'700'000'000, 0}, "14.11.23 23:13"},
        {{1'700'000'000, 999'999'999}, "14.11.23 23:13"},
        {{1'700'000'039, 0}, "14.11.23 23:13"},
        {{1'700'000'040, 0}, "14.11.23 23:14"},
        {{1'700'086'400, 500}, "15.11.23 23:13"},
        {{-1, 999'000'000}, "01.01.70 00:59"},
        {{-61, 0}, "01.01.70 00:58"},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [time, text] : cases) EXPECT_EQ(formatter.date(time), text) << time.seconds << " pass " << pass;
    }
    // More seconds than it keeps: the texts stay right after it let the old ones go.
    for (std::int64_t s = 0; s < 5000; ++s) (void)formatter.date(FileTimestamp{1'600'000'000 + s * 60, 0});
    for (const auto& [time, text] : cases) EXPECT_EQ(formatter.date(time), text) << time.seconds;
}

TEST(RowFormatter, SizeTextsOfFilesAndFolders) {
    const RowFormatter units = german(SizeColumnStyle::units);
    const RowFormatter bytes = german(SizeColumnStyle::bytes);
    const FileItem file = entry(1, "a.txt", FileKind::file, 1'500'000);
    const FileItem folder = entry(2, "docs", FileKind::directory, 4096);

    struct Case {
        const FileItem* item;
        std::optional<std::int64_t> folderSize;
        std::string unitsList;
        std::string bytesList;
        std::string single;
    };
    const Case cases[] = {
        {&file, std::nullopt, "1,5 MB", "1.500.000", "1.500.000 Byte"},
        // A folder whose size is not computed is never shown as a size, let alone 0 bytes.
        {&folder, std::nullopt, "--", "--", "<DIR>"},
        {&folder, 0, "Null Byte", "0", "0 Byte"},
        {&folder, 2'345'678, "2,3 MB", "2.345.678", "2.345.678 Byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(units.listSize(*c.item, c.folderSize), c.unitsList) << c.item->name;
        EXPECT_EQ(bytes.listSize(*c.item, c.folderSize), c.bytesList) << c.item->name;
        EXPECT_EQ(units.size(*c.item, c.folderSize), c.single) << c.item->name;
    }
}

TEST(ByteSizeTexts, MemoStartsOverAfterItsLimit) {
    ByteSizeTexts texts("de_DE");
    for (std::int64_t n = 0; n < static_cast<std::int64_t>(ByteSizeTexts::memoLimit); ++n) texts.text(n);
    EXPECT_EQ(texts.memoCount(), ByteSizeTexts::memoLimit);
    EXPECT_EQ(texts.text(5), "5 Byte");  // known: no growth
    EXPECT_EQ(texts.memoCount(), ByteSizeTexts::memoLimit);
    EXPECT_EQ(texts.text(1'000'000), "1 MB");
    EXPECT_EQ(texts.memoCount(), 1u);
}

TEST(RowFormatter, CopiesShareTheirMemos) {
    const RowFormatter a = german();
    RowFormatter b = a;
    b.sizeStyle = SizeColumnStyle::bytes;
    EXPECT_EQ(&a.kindDescriptions(), &b.kindDescriptions());
    EXPECT_EQ(&a.byteSizeTexts(), &b.byteSizeTexts());
    EXPECT_EQ(a.sizeStyle, SizeColumnStyle::units);
}

PaneState folderState(std::string path, std::vector<FileItem> entries) {
    PaneState state(FSLocation(FSPath::local(path)));
    state.entries = std::move(entries);
    state.showsHiddenEntries = true;
    return state;
}

TEST(RowFormatterRows, ParentRowLeadsAndCarriesTheCursorOnlyWhenOnIt) {
    const RowFormatter formatter = german();
    PaneState state = folderState("/data/work", {});
    auto rows = formatter.rows(state);
    ASSERT_EQ(rows.size(), 1u);
    const RowSnapshot& parent = rows[0];
    EXPECT_EQ(parent.id, CursorRow::parent());
    EXPECT_EQ(parent.name(), "..");
    EXPECT_EQ(parent.fullName, "..");
    EXPECT_EQ(parent.size(), "--");
    EXPECT_TRUE(parent.isParent && parent.isDirectory);
    EXPECT_FALSE(parent.isCursor);
    EXPECT_EQ(parent.symbol(), FileSymbol::system);
    EXPECT_TRUE(parent.date().empty() && parent.kind().empty() && parent.ext().empty());

    state.entries = {entry(1, "a.txt")};
    state.cursor = CursorRow::parent();
    rows = formatter.rows(state);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isCursor);
    EXPECT_FALSE(rows[1].isCursor);

    // The root of the local file system has no parent row.
    EXPECT_TRUE(formatter.rows(folderState("/", {})).empty());
}

TEST(RowFormatterRows, EntryRowsCarryTheirTextsAndFlags) {
    const RowFormatter formatter = german();
    FileItem plain = entry(1, "report.txt", FileKind::file, 2000);
    FileItem dot = entry(2, ".env");
    FileItem exempt = entry(3, ".well");
    exempt.exemptFromDotHiding = true;
    FileItem flagged = entry(4, "Secret");
    flagged.flags = FileItem::hiddenFlag;
    FileItem sidecar = entry(5, "._photo.jpg");
    sidecar.isAppleDoubleSidecar = true;
    FileItem lonely = entry(6, "._");
    lonely.isAppleDoubleSidecar = true;
    FileItem folder = entry(7, "docs", FileKind::directory, 4096);
    FileItem badBytes = entry(8, "bad\xFFname.txt");

    PaneState state = folderState("/data", {plain, dot, exempt, flagged, sidecar, lonely, folder, badBytes});
    state.cursor = CursorRow::item(plain.id);
    state.marked = {plain.id, folder.id};
    state.folderSizes[folder.id] = 3'000'000;
    CommandEffect::Tint tint{FSPath::local("/data"), {dot.id}, {plain.id, dot.id}, std::string("make")};

    const auto rows = formatter.rows(state, state.entries, tint);
    ASSERT_EQ(rows.size(), 9u);

    struct Expect {
        std::string name, fullName, ext, size, kind;
        bool isDirectory, isMarked, isCursor, isHidden;
        std::optional<std::string> note;
        CommandRowTint tint;
    };
    const Expect expected[] = {
        {"report", "report.txt", "txt", "2 kB", "Text", false, true, true, false, std::nullopt, CommandRowTint::changed},
        {".env", ".env", "", "Null Byte", "Datei", false, false, false, true, std::nullopt, CommandRowTint::new_},
        {".well", ".well", "", "Null Byte", "Datei", false, false, false, false, std::nullopt, CommandRowTint::none},
        {"Secret", "Secret", "", "Null Byte", "Datei", false, false, false, true, std::nullopt, CommandRowTint::none},
        {"._photo", "._photo.jpg", "jpg", "Null Byte", "Unbekannt", false, false, false, true,
         "Metadaten zu „photo.jpg“", CommandRowTint::none},
        {"._", "._", "", "Null Byte", "Datei", false, false, false, true, std::nullopt, CommandRowTint::none},
        {"docs", "docs", "", "3 MB", "Ordner", true, true, false, false, std::nullopt, CommandRowTint::none},
        {"bad\uFFFDname", "bad\uFFFDname.txt", "txt", "Null Byte", "Text", false, false, false, false, std::nullopt,
         CommandRowTint::none},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const RowSnapshot& row = rows[i + 1];
        const Expect& e = expected[i];
        SCOPED_TRACE(e.fullName);
        EXPECT_EQ(row.id, CursorRow::item(state.entries[i].id));
        EXPECT_EQ(row.name(), e.name);
        EXPECT_EQ(row.fullName, e.fullName);
        EXPECT_EQ(row.ext(), e.ext);
        EXPECT_EQ(row.size(), e.size);
        EXPECT_EQ(row.kind(), e.kind);
        EXPECT_EQ(row.date(), "14.11.23 23:13");
        EXPECT_EQ(row.isDirectory, e.isDirectory);
        EXPECT_FALSE(row.isParent);
        EXPECT_EQ(row.isMarked, e.isMarked);
        EXPECT_EQ(row.isCursor, e.isCursor);
        EXPECT_EQ(row.isHidden, e.isHidden);
        EXPECT_EQ(row.appleDoubleNote(), e.note);
        EXPECT_EQ(row.commandTint, e.tint);
        EXPECT_EQ(row.commandName(), e.tint == CommandRowTint::none ? std::nullopt : std::optional<std::string>("make"));
        EXPECT_EQ(row.logicalSize, state.entries[i].logicalSize);  // the listed size, also for folders
        EXPECT_TRUE(row.relativePath().empty());
        EXPECT_FALSE(row.archive().has_value());
    }
}

TEST(RowFormatterRows, LinkRowsTellWhatTheyLeadToAndShowTheSymbolOfAFileTheyLeadTo) {
    const RowFormatter formatter = german();
    const auto link = [](std::uint64_t ino, std::string name, LinkTarget target) {
        FileItem item = entry(ino, std::move(name), FileKind::symlink);
        item.mode = 0120777;
        item.linkTarget = target;
        return item;
    };
    PaneState state = folderState("/data", {entry(1, "notes.txt"), link(2, "to-notes.txt", LinkTarget::file),
                                            link(3, "gone.txt", LinkTarget::broken),
                                            link(4, "docs", LinkTarget::directory)});
    const auto rows = formatter.rows(state);
    ASSERT_EQ(rows.size(), 5u);
    const RowSnapshot& file = rows[1];
    const RowSnapshot& toFile = rows[2];
    EXPECT_EQ(file.link, LinkTarget::unknown);
    EXPECT_EQ(toFile.link, LinkTarget::file);
    EXPECT_EQ(toFile.symbol(), file.symbol());
    EXPECT_NE(toFile.symbol(), FileSymbol::executable);
    EXPECT_EQ(rows[3].link, LinkTarget::broken);
    EXPECT_EQ(rows[3].symbol(), FileSymbol::system);
    EXPECT_EQ(rows[4].link, LinkTarget::directory);
    EXPECT_FALSE(rows[4].isDirectory);  // what is done to the row acts on the link
}

TEST(RowFormatterRows, NameAndExtensionArePartsOfTheShownName) {
    // Bad bytes on either side of the dot are shown replaced; the parts still add up.
    const RowFormatter formatter = german();
    FileItem badExtension = entry(1, "notes.t\xFF\xFEx");
    FileItem badBoth = entry(2, "\xC3.\xE2\x82");
    FileItem trailingDot = entry(3, "draft.");
    const auto rows = formatter.rows(folderState("/data", {badExtension, badBoth, trailingDot}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].name(), "notes");
    EXPECT_EQ(rows[1].ext(), "t\uFFFD\uFFFDx");
    EXPECT_EQ(rows[2].name(), "\uFFFD");
    EXPECT_EQ(rows[2].ext(), "\uFFFD");
    EXPECT_EQ(rows[3].name(), "draft.");
    EXPECT_EQ(rows[3].ext(), "");

    // A length that does not end in a dot-separated extension keeps the whole name.
    struct Case {
        const char* full;
        std::size_t extLength;
        const char* name;
        const char* ext;
    };
    for (const Case c : {Case{"a.txt", 3, "a", "txt"}, Case{"a.txt", 2, "a.txt", ""}, Case{".txt", 3, ".txt", ""},
                         Case{"txt", 3, "txt", ""}, Case{"..", 0, "..", ""}, Case{"a.txt", 9, "a.txt", ""}}) {
        RowSnapshot row;
        row.setName(c.full, c.extLength);
        EXPECT_EQ(row.name(), c.name) << c.full << " " << c.extLength;
        EXPECT_EQ(row.ext(), c.ext) << c.full << " " << c.extLength;
    }
}

TEST(RowFormatterRows, ResultListRowsShowTheHitsRelativePath) {
    const FileItem listed = entry(1, "z.txt");
    const FileItem stray = entry(2, "stray.txt");
    const FSPath root = FSPath::local("/data");
    SearchResultsSnapshot list(root, "Suche",
                               {SearchHit{FSPath::local("/data/a/b/z.txt"), listed, {"a", "b", "z.txt"}, 3}},
                               HistoryEntry{FSLocation(root), std::nullopt, std::nullopt}, false, false);
    PaneState state(FSLocation(root, list.id()));
    state.results = list;
    state.showsHiddenEntries = true;
    state.entries = {listed, stray};

    const auto rows = german().rows(state);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].relativePath(), "a/b/z.txt");
    EXPECT_EQ(rows[2].relativePath(), "");  // not in the list's index
}

}  // namespace ZORVIK_UNITY_ID
