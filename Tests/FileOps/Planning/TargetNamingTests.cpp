#include "FileOps/Planning/TargetNaming.h"

#include "FileOps/Planning/NameRules.h"
#include "FileOps/Planning/TargetProbes.h"
#include "PlanningFixture.h"

#include <gtest/gtest.h>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::LocalTarget;
using testing::sourceEntry;

TEST(NameRules, InvalidCharactersByTargetType) {
    struct Case {
        std::string name, type;
        std::set<std::string> invalid;
    };
    const std::vector<Case> cases = {
        {"a:b?.txt", "msdos", {":", "?"}},
        {"a:b?.txt", "exfat", {":", "?"}},
        {"a:b?.txt", "vfat", {":", "?"}},
        {"a:b?.txt", "MSDOS", {}},
        {"a:b?.txt", "ext4", {}},
        {"a\tb", "exfat", {"\t"}},
        {"a\tb", "ext4", {}},
        {"a\x7f" "b", "exfat", {}},
        {"x<y>|\"*\\", "vfat", {"<", ">", "|", "\"", "*", "\\"}},
        {"a/b", "ext4", {"/"}},
        {std::string("a\0b", 3), "ext4", {std::string(1, '\0')}},
        {"caf\xC3\xA9:", "exfat", {":"}},
        {"bad\xFF:", "exfat", {":"}},  // not UTF-8: still checked byte by byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameRules::invalidCharacters(c.name, c.type), c.invalid) << c.name << " on " << c.type;

    EXPECT_EQ(NameRules::sanitized("a:b?.txt", "exfat"), "a_b_.txt");
    EXPECT_EQ(NameRules::sanitized("plain.txt", "exfat"), "plain.txt");
    EXPECT_EQ(NameRules::sanitized("bad\xFF:", "vfat"), "bad\xFF_");
}

TEST(TargetNaming, NameFindingLengthBeforeCharacters) {
    LocalTarget t;
    t.context.targetFSTypeName = "msdos";
    const auto entry = sourceEntry(FSPath::local("/s/a"));
    const FSPath parent = FSPath::local("/t");
    auto finding = [&](const std::string& name) { return Planner::nameFinding(name, entry, parent, t.context); };

    EXPECT_EQ(finding(std::string(255, 'a')), std::nullopt);
    EXPECT_EQ(finding(std::string(256, 'a'))->detail, "256");
    EXPECT_EQ(finding(std::string(256, 'a'))->kind, ConflictKind::nameTooLong);
    // Outside the basic plane a character is two units: 128 of them are 256 units.
    std::string astral;
    for (int i = 0; i < 128; ++i) astral += "\xF0\x9F\x98\x80";
    EXPECT_EQ(finding(astral)->detail, "256");
    // 100 three-byte characters: 100 units but 300 bytes.
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\xE2\x82\xAC";
    EXPECT_EQ(finding(wide)->detail, "300");
    EXPECT_EQ(finding(std::string(300, ':'))->kind, ConflictKind::nameTooLong);

    const auto invalid = finding("a?b:c.txt");
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->kind, ConflictKind::invalidCharacter);
    EXPECT_EQ(invalid->detail, ":?");  // scalar order
    EXPECT_EQ(invalid->plannedTarget, FSPath::local("/t/a?b:c.txt"));
    EXPECT_EQ(invalid->source, entry.path);
}

TEST(TargetNaming, NumberedNames) {
    struct Case {
        std::string base;
        bool folder;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{{"report.txt", false, "report 2.txt"},
                                           {"archive.tar.gz", false, "archive.tar 2.gz"},
                                           {".hidden", false, ".hidden 2"},
                                           {"a.", false, "a 2."},
                                           {"x.y", true, "x.y 2"},
                                           {"Photos", false, "Photos 2"}})
        EXPECT_EQ(Planner::numberedName(c.base, 2, c.folder), c.expected) << c.base;
}

TEST(TargetNaming, AutomaticRenamingStopsAtOneHundred) {
    LocalTarget t;
    t.write("report.txt");
    for (int n = 2; n <= 100; ++n) t.write("report " + std::to_string(n) + ".txt");
    const auto before = t.names();
    const auto entry = sourceEntry(FSPath::local("/s/report.txt"));
    const Conflict asked{ConflictKind::fileCollision, entry.path, t.at("report.txt"), std::nullopt};
    Planner::RowPlan row{"report.txt", PlannedAction::copyFile(CommitMode::create), {}, false, asked, false};

    auto found = Planner::shapeName(entry, t.folder(), true, row, t.context, t.accumulator);
    ASSERT_TRUE(found) << found.error().describe();
    EXPECT_EQ(*found, Planner::NameFinding::exhausted(asked));
    EXPECT_EQ(row.name, "report.txt");
    EXPECT_EQ(t.names(), before);  // report 101.txt never tried
}

TEST(TargetNaming, NumberedCandidateTooLongStopsAtOnce) {
    LocalTarget t;
    const std::string base(254, 'b');
    const auto entry = sourceEntry(FSPath::local("/s/" + base));
    const Conflict asked{ConflictKind::fileCollision, entry.path, t.at(base), std::nullopt};
    Planner::RowPlan row{base, PlannedAction::copyFile(CommitMode::create), {}, false, asked, false};

    auto found = Planner::shapeName(entry, t.folder(), true, row, t.context, t.accumulator);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->kind, Planner::NameFinding::Kind::born);
    EXPECT_EQ(found->conflict->kind, ConflictKind::nameTooLong);
    EXPECT_EQ(found->conflict->detail, "256");
    EXPECT_TRUE(t.names().empty());
}

TEST(TargetNaming, RenamedNamesAreCheckedAndProbed) {
    LocalTarget t;
    t.write("taken.txt", "xyz");
    const auto first = sourceEntry(FSPath::local("/s1/a.txt"));
    const auto second = sourceEntry(FSPath::local("/s2/a.txt"));
    auto renamedRow = [](std::string name) {
        return Planner::RowPlan{std::move(name), PlannedAction::copyFile(CommitMode::create), {}, false, {}, true};
    };

    auto row = renamedRow("new.txt");
    auto found = Planner::shapeName(first, t.folder(), true, row, t.context, t.accumulator);
    EXPECT_EQ(*found, Planner::NameFinding::settled());
    EXPECT_TRUE(t.names().contains("new.txt"));  // the placeholder holds the name

    // The same name chosen for another row of the plan: that row is named, not the disk.
    row = renamedRow("new.txt");
    found = Planner::shapeName(second, t.folder(), true, row, t.context, t.accumulator);
    EXPECT_EQ(*found, Planner::NameFinding::born({ConflictKind::sourceInternalCollision, second.path,
                                                   t.at("new.txt"), first.path.posix()}));

    row = renamedRow("taken.txt");
    found = Planner::shapeName(second, t.folder(), true, row, t.context, t.accumulator);
    EXPECT_EQ(*found, Planner::NameFinding::born({ConflictKind::fileCollision, second.path, t.at("taken.txt"), {}}));

    row = renamedRow("a:b");
    t.context.targetFSTypeName = "vfat";
    found = Planner::shapeName(second, t.folder(), false, row, t.context, t.accumulator);
    EXPECT_EQ(found->conflict->kind, ConflictKind::invalidCharacter);

    // Not probeable, or the source's own name: nothing is looked at.
    row = renamedRow("taken.txt");
    EXPECT_EQ(*Planner::shapeName(second, t.folder(), false, row, t.context, t.accumulator),
              Planner::NameFinding::settled());
    Planner::releaseProbes(t.context, t.accumulator);
    EXPECT_EQ(t.names(), (std::set<std::string>{"taken.txt"}));
}

}  // namespace
}  // namespace zorvik::fileops
