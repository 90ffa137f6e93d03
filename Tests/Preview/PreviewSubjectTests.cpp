#include "Preview/PreviewSubject.h"
#include "Preview/Support/PreviewTestSupport.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::filekitcore;
using namespace zorvik::preview;
using namespace zorvik::preview::testsupport;

TEST(PreviewSubject, TypesANameByTheTextAfterItsLastDot) {
    FakeTypes types;
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"archive.tar.gz", "application/gzip"},
        {".config.json", "application/json"},
        {".profile", std::nullopt},
        {"notes.", std::nullopt},
        {"Makefile", std::nullopt},
        {"photo.unknownext", std::nullopt},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(PreviewSubject::type(name, types), type) << name;
}

TEST(PreviewSubject, MakeTakesKindSizeTimeAndTargetFromTheRow) {
    FakeTypes types;
    FileItem item;
    item.name = "d";
    item.kind = FileKind::directory;
    item.logicalSize = 4096;
    item.modified = FileTimestamp{1000, 500'000'000};
    const auto path = FSPath::local("/x/d");

    auto parent = PreviewSubject::make(path, item, true, std::nullopt, types);
    EXPECT_EQ(parent.kind, EntryKind::parent);
    EXPECT_EQ(parent.size, 4096);
    auto folderRow = PreviewSubject::make(path, item, false, std::nullopt, types);
    EXPECT_EQ(folderRow.kind, EntryKind::directory);
    EXPECT_EQ(folderRow.size, std::nullopt);
    EXPECT_EQ(folderRow.modified, std::chrono::system_clock::time_point(std::chrono::milliseconds(1'000'500)));

    item.kind = FileKind::other;
    item.name = "pipe";
    auto special = PreviewSubject::make(path, item, false, std::nullopt, types);
    EXPECT_EQ(special.kind, EntryKind::special);
    EXPECT_EQ(special.size, 4096);

    item.kind = FileKind::symlink;
    item.name = "l.txt";
    item.logicalSize = 12;
    const auto target = FSPath::local("/y/real.txt");
    auto link = PreviewSubject::make(FSPath::local("/x/l.txt"), item, false, target, types);
    EXPECT_EQ(link.kind, EntryKind::symlink);
    EXPECT_EQ(link.readPath(), target);
    EXPECT_EQ(link.path, FSPath::local("/x/l.txt"));
    EXPECT_EQ(link.size, 12);  // the link entry's own size
    EXPECT_EQ(link.utType, "text/plain");
    EXPECT_NE(link, PreviewSubject::make(FSPath::local("/x/l.txt"), item, false, std::nullopt, types));
}

}  // namespace ZORVIK_UNITY_ID
