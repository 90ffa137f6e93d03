#include "Commands/Jobs/JobTitles.h"

#include "Commands/RemoteView/RemoteViewText.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands::OperationRunner;
using zorvik::filekitcore::FileKind;
using zorvik::filekitcore::FSPath;
using zorvik::fileops::OperationKind;
using zorvik::fileops::OperationPlan;
using zorvik::fileops::PlannedAction;
using zorvik::fileops::PlannedEntry;

PlannedEntry row(FileKind kind, PlannedAction action) {
    PlannedEntry entry;
    entry.source.item.kind = kind;
    entry.action = std::move(action);
    return entry;
}

struct TitleCase {
    OperationKind kind;
    std::int64_t count;
    FSPath target;
    std::int64_t folders;
    std::optional<RowBreakdown> rows;
    std::string expected;
};

TEST(JobTitles, TitlesByKind) {
    const FSPath downloads = FSPath::local("/home/u/Downloads");
    const std::vector<TitleCase> cases{
        {OperationKind::copy, 3, downloads, 1, std::nullopt, "Kopieren: 3 Objekte → Downloads"},
        {OperationKind::copy, 1, FSPath::local("/home/u/Backup"), 1, RowBreakdown{12, 2},
         "Kopieren: 12 Einträge (Ordner: 2, Dateien: 10) → Backup"},
        {OperationKind::copy, 1, FSPath::local("/"), 1, std::nullopt, "Kopieren: 1 Objekt → /"},
        {OperationKind::move, 2, downloads, 1, std::nullopt, "Verschieben: 2 Objekte → Downloads"},
        {OperationKind::trash, 2, downloads, 1, std::nullopt, "In den Papierkorb: 2 Objekte aus Downloads"},
        {OperationKind::delete_, 0, downloads, 1, std::nullopt, "Löschen: 0 Objekte aus Downloads"},
        {OperationKind::rename, 5, downloads, 1, std::nullopt, "Mehrfach-Umbenennen: 5 Objekte in Downloads"},
        {OperationKind::rename, 40, downloads, 3, std::nullopt, "Mehrfach-Umbenennen: 40 Objekte in 3 Ordnern"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title(c.kind, c.count, c.target, c.folders, c.rows), c.expected);
    }
}

TEST(JobTitles, RowBreakdownCountsFoldersByKind) {
    OperationPlan plan;
    plan.entries = {row(FileKind::directory, PlannedAction::move(zorvik::fileops::CommitMode::create)),
                    row(FileKind::directory, PlannedAction::makeDirectory()),
                    row(FileKind::file, PlannedAction::copyFile(zorvik::fileops::CommitMode::create))};
    // A folder moved whole in one row counts as a file; only created folders count for a move.
    EXPECT_EQ(rowBreakdown(plan, 1, OperationKind::move), (RowBreakdown{3, 1}));
    EXPECT_EQ(rowBreakdown(plan, 1, OperationKind::copy), (RowBreakdown{3, 2}));
    EXPECT_EQ(rowBreakdown(plan, 3, OperationKind::copy), std::nullopt);
    EXPECT_EQ(rowBreakdown(plan, 1, OperationKind::rename), std::nullopt);
    EXPECT_EQ(rowBreakdown(OperationPlan{}, 2, OperationKind::copy), (RowBreakdown{0, 0}));
    EXPECT_EQ(entryCount({0, 0}), "0 Einträge (Ordner: 0, Dateien: 0)");
}

TEST(JobTitles, TouchedFoldersAndReadPaths) {
    const auto target = FSPath::local("/t");
    const auto a = FSPath::local("/f/a.txt");
    const auto b = FSPath::local("/f/b.txt");
    const auto c = FSPath::local("/g/c.txt");
    EXPECT_EQ(touchedFolders(OperationKind::copy, {a, c}, target), std::vector<FSPath>{target});
    EXPECT_EQ(touchedFolders(OperationKind::trash, {a, b}, FSPath::local("/f")), std::vector<FSPath>{FSPath::local("/f")});
    EXPECT_EQ(touchedFolders(OperationKind::move, {a, c, b}, target),
              (std::vector<FSPath>{target, FSPath::local("/f"), FSPath::local("/g")}));
    EXPECT_EQ(readPaths({a, b, a}), (std::vector<FSPath>{a, b}));
}

TEST(JobTitles, ViewCopyTitle) {
    EXPECT_EQ(zorvik::commands::RemoteViewText::jobTitle("bild.png"), "Lade bild.png zum Ansehen");
    EXPECT_EQ(objectCount(1), "1 Objekt");
}

}  // namespace ZORVIK_UNITY_ID
