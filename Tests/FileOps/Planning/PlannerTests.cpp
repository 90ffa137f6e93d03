#include "FileOps/Planning/Planner.h"

#include "FileKitCore/EntryBatches.h"
#include "FileKitCore/Operations/Verdict.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/PlanError.h"
#include "FileOps/Support/FaultyFileSystem.h"
#include "FileOps/Support/ScriptedTree.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
namespace fs = std::filesystem;

const ConflictLedger noLedger;
const std::unordered_map<Conflict, Verdict> noDecisions;
const std::unordered_set<ArchiveSourceKey> noExclusions;
const std::unordered_map<FSPath, ListedIdentity> notListed;

struct Tree {
    platform::testing::TempFolder temp;
    localfs::LocalFS local{nullptr};
    FSPath at(const std::string& relative) const { return FSPath::local((temp.path() / relative).string()); }
    void file(const std::string& relative, const std::string& bytes = "x") const {
        fs::create_directories((temp.path() / relative).parent_path());
        std::ofstream(temp.path() / relative) << bytes;
    }
    std::set<std::string> names(const std::string& folder) const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(temp.path() / folder)) out.insert(entry.path().filename());
        return out;
    }
};

std::vector<std::pair<std::string, PlannedAction::Form>> rowsOf(const OperationPlan& plan, const Tree& tree) {
    std::vector<std::pair<std::string, PlannedAction::Form>> out;
    const std::string base = tree.temp.path().string() + "/";
    for (const auto& row : plan.entries) {
        std::string text = row.target.posix();
        if (text.starts_with(base)) text.erase(0, base.size());
        out.emplace_back(text, row.action.form());
    }
    return out;
}

TEST(Planner, StaleListingIsCheckedBeforeAnythingElse) {
    Tree t;
    t.file("a", "abc");
    auto listedItem = *t.local.stat(t.at("a"));
    listedItem.logicalSize = 1;  // what the pane saw is no longer there
    const std::unordered_map<FSPath, ListedIdentity> listed = {{t.at("a"), ListedIdentity::of(listedItem)}};
    auto plan = Planner::plan({t.at("a")}, t.at(""), OperationKind::rename, t.local, "ext4", noLedger, noDecisions,
                              noExclusions, listed);
    ASSERT_FALSE(plan);
    ASSERT_NE(plan.error().as<PlanError>(), nullptr);
    EXPECT_EQ(*plan.error().as<PlanError>(), PlanError::staleListing(t.at("a")));

    // A vanished source is left to the walk; an archive source is never read.
    testsupport::ScriptedTree scripted;
    const FSPath archived(FSEndpoint::archive(ArchiveID()), "/x");
    const std::unordered_map<FSPath, ListedIdentity> gone = {{FSPath::local("/gone"), ListedIdentity::of(listedItem)},
                                                             {archived, ListedIdentity::of(listedItem)}};
    plan = Planner::plan({FSPath::local("/gone"), archived}, FSPath::local("/"), OperationKind::rename, scripted,
                         "ext4", noLedger, noDecisions, noExclusions, gone);
    ASSERT_NE(plan.error().as<PlanError>(), nullptr);
    EXPECT_EQ(*plan.error().as<PlanError>(), PlanError::notPlannedFromSources(OperationKind::rename));
}

TEST(Planner, ManySourcesOfOneFolderAreCheckedAndPlannedFromOneReading) {
    Tree t;
    const std::vector<std::string> names{"a", "b", "c", "d"};
    std::vector<FSPath> sources;
    std::unordered_map<FSPath, ListedIdentity> listed;
    for (const auto& name : names) {
        t.file("src/" + name, name + name);
        sources.push_back(t.at("src/" + name));
        listed.emplace(sources.back(), ListedIdentity::of(*t.local.stat(sources.back())));
    }
    fs::create_directories(t.temp.path() / "dst");

    // Each source's row carries the item stat reads.
    auto planned = Planner::plan(sources, t.at("dst"), OperationKind::copy, t.local, "ext4", noLedger, noDecisions,
                                 noExclusions, listed);
    ASSERT_TRUE(planned) << planned.error().describe();
    ASSERT_EQ(planned->entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(planned->entries[i].source.path, sources[i]);
        EXPECT_EQ(planned->entries[i].source.item, *t.local.stat(sources[i]));
    }

    // A source changed since the listing is found among the others of its folder.
    t.file("src/c", "changed");
    auto plan = Planner::plan(sources, t.at("dst"), OperationKind::copy, t.local, "ext4", noLedger, noDecisions,
                              noExclusions, listed);
    ASSERT_FALSE(plan);
    ASSERT_NE(plan.error().as<PlanError>(), nullptr) << plan.error().describe();
    EXPECT_EQ(plan.error(), AnyError(PlanError::staleListing(t.at("src/c")))) << plan.error().describe();
}

// The local backend with its batch calls, counting the entries of a folder that are examined in
// full: by its listings or by name.
class ExaminationCounting final : public testsupport::FaultyFileSystem, public EntryBatches {
public:
    ExaminationCounting(localfs::LocalFS& local, FSPath counted)
        : FaultyFileSystem(local), local_(local), counted_(std::move(counted)) {}

    std::shared_ptr<std::atomic<int>> listed = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> examined = std::make_shared<std::atomic<int>>(0);

    Stream<ListingEvent> list(const FSPath& folder, const ListingOptions& options) override {
        if (folder != counted_) return local_.list(folder, options);
        ListingOptions counting = options;
        counting.examines = [inner = options.examines, listed = listed, examined = examined](std::string_view name,
                                                                                            FileKind kind) {
            ++*listed;
            const bool full = !inner || inner(name, kind);
            if (full) ++*examined;
            return full;
        };
        return local_.list(folder, counting);
    }
    Stream<ListingEvent> list(const FSPath& folder) override { return list(folder, ListingOptions::standard()); }
    std::optional<std::vector<std::optional<FileItem>>> statEntries(const FSPath& folder,
                                                                    const std::vector<std::string>& names) override {
        if (folder == counted_) *examined += static_cast<int>(names.size());
        return local_.statEntries(folder, names);
    }
    bool removeFileIf(const FSPath& path, const std::function<bool(const FileItem&)>& stillWanted) override {
        return local_.removeFileIf(path, stillWanted);
    }
    bool namesAreExact(const FSPath& folder) override { return local_.namesAreExact(folder); }

private:
    localfs::LocalFS& local_;
    const FSPath counted_;
};

// A file with one fixed modification time, so that a source and a target of the same bytes are
// identical files.
void putDated(Tree& t, const std::string& relative, const std::string& bytes) {
    t.file(relative, bytes);
    const std::int64_t mtime = 1'700'000'000;
    const struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimes((t.temp.path() / relative).c_str(), times);
}

// The copy into dst planned through the file system given, and as probing every name by creation
// plans it (a file system without a batch backend).
auto copiedIntoDst(Tree& t, const std::vector<FSPath>& sources, FileSystem& fileSystem) {
    auto listed = Planner::plan(sources, t.at("dst"), OperationKind::copy, fileSystem, "ext4", noLedger, noDecisions,
                                noExclusions, notListed);
    testsupport::FaultyFileSystem probing(t.local);
    auto probed = Planner::plan(sources, t.at("dst"), OperationKind::copy, probing, "ext4", noLedger, noDecisions,
                                noExclusions, notListed);
    return std::pair(std::move(listed), std::move(probed));
}

// Many sources into a folder of many entries: only the target entries a source name folds to are
// examined in full, and the report is the one that probing every name by creation gives.
TEST(Planner, OnlyTargetEntriesASourceNameFoldsToAreExaminedAndTheReportStaysThatOfProbing) {
    Tree t;
    auto put = [&](const std::string& relative, const std::string& bytes) { putDated(t, relative, bytes); };
    for (int i = 0; i < 300; ++i) put("dst/unrelated-" + std::to_string(i), "u");
    put("dst/same", "s");
    fs::create_directories(t.temp.path() / "dst/dir");
    put("dst/ident.txt", "abc");
    put("dst/other.txt", "xy");
    put("dst/Case.txt", "c");
    std::vector<FSPath> sources = {t.at("dst/same")};
    for (const char* name : {"dir", "ident.txt", "other.txt", "case.txt"}) {
        put(std::string("src/") + name, "abc");
        sources.push_back(t.at(std::string("src/") + name));
    }
    // Enough names of one folder to be examined in parts.
    for (int i = 0; i < 2100; ++i) {
        put("src/new-" + std::to_string(i), std::string(static_cast<std::size_t>(i % 7), 'n'));
        sources.push_back(t.at("src/new-" + std::to_string(i)));
    }
    fs::create_directory(t.temp.path() / "src/new-folder");
    fs::create_symlink("nowhere", t.temp.path() / "src/new-link");
    sources.push_back(t.at("src/new-folder"));
    sources.push_back(t.at("src/new-link"));
    const auto before = t.names("dst");

    ExaminationCounting counting(t.local, t.at("dst"));
    auto [listed, probed] = copiedIntoDst(t, sources, counting);
    ASSERT_TRUE(listed) << listed.error().describe();
    ASSERT_TRUE(probed) << probed.error().describe();
    EXPECT_EQ(listed->report.conflicts, probed->report.conflicts);
    EXPECT_EQ(listed->report.requiredBytes, probed->report.requiredBytes);
    EXPECT_EQ(*counting.listed, 305);
    EXPECT_EQ(*counting.examined, 5);  // same, dir, ident.txt, other.txt and Case.txt

    // Whether the volume folds case or keeps extended attributes is the machine's business.
    std::vector<Conflict> conflicts = listed->report.conflicts;
    std::erase_if(conflicts, [&](const Conflict& c) {
        return c.kind == ConflictKind::metadataLoss || c.source == t.at("src/case.txt");
    });
    const std::vector<Conflict> expected = {
        {ConflictKind::sameFile, t.at("dst/same"), t.at("dst/same"), "same"},
        {ConflictKind::directoryCollision, t.at("src/dir"), t.at("dst/dir"), "dir"},
        {ConflictKind::identicalFile, t.at("src/ident.txt"), t.at("dst/ident.txt"), "ident.txt"},
        {ConflictKind::fileCollision, t.at("src/other.txt"), t.at("dst/other.txt"), "other.txt"},
    };
    EXPECT_EQ(conflicts, expected);

    // Each source's row carries the item stat reads, whichever part examined it.
    ASSERT_EQ(listed->entries.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ASSERT_EQ(listed->entries[i].source.path, sources[i]);
        EXPECT_EQ(listed->entries[i].source.item, *t.local.stat(sources[i])) << sources[i].posix();
        EXPECT_EQ(listed->entries[i].source.item, probed->entries[i].source.item) << sources[i].posix();
    }
    EXPECT_EQ(t.names("dst"), before);
}

// More taken names than one run of examination holds, some of them beside a name that differs
// only by case: every taken name is found with the occupant probing finds, and the rows ask about
// the same conflicts.
TEST(Planner, TakenNamesExaminedInRunsGiveTheReportAndRowsOfProbing) {
    Tree t;
    auto put = [&](const std::string& relative, const std::string& bytes) { putDated(t, relative, bytes); };
    std::vector<FSPath> sources;
    for (int i = 0; i < 1300; ++i) {
        const std::string name = "f-" + std::to_string(i) + ".txt";
        put("src/" + name, "abc");
        if (i % 5 != 4) put("dst/" + name, i % 2 ? "abc" : "other");  // every fifth name is free
        if (i % 97 == 0) put("dst/F-" + std::to_string(i) + ".TXT", "x");
        sources.push_back(t.at("src/" + name));
    }
    fs::create_directories(t.temp.path() / "dst/f-1300.txt");
    put("src/f-1300.txt", "abc");
    sources.push_back(t.at("src/f-1300.txt"));
    const auto before = t.names("dst");

    auto [listed, probed] = copiedIntoDst(t, sources, t.local);
    ASSERT_TRUE(listed) << listed.error().describe();
    ASSERT_TRUE(probed) << probed.error().describe();
    EXPECT_EQ(listed->report.conflicts, probed->report.conflicts);
    std::map<ConflictKind, int> kinds;
    for (const Conflict& conflict : listed->report.conflicts) ++kinds[conflict.kind];
    EXPECT_EQ(kinds[ConflictKind::identicalFile], 520);
    EXPECT_EQ(kinds[ConflictKind::fileCollision], 520);
    EXPECT_EQ(kinds[ConflictKind::directoryCollision], 1);
    ASSERT_EQ(listed->entries.size(), probed->entries.size());
    for (std::size_t i = 0; i < listed->entries.size(); ++i)
        EXPECT_EQ(listed->entries[i].action, probed->entries[i].action) << sources[i].posix();
    EXPECT_EQ(t.names("dst"), before);
}

TEST(Planner, TrashJudgesALinkByItsFolder) {
    testsupport::ScriptedTree scripted;
    auto link = testsupport::itemNamed("link", FileKind::symlink, 1);
    scripted.setItem(FSPath::local("/v/link"), link);
    scripted.setItem(FSPath::local("/w/f"), testsupport::itemNamed("f", FileKind::file, 2));
    FSCapabilities trash;
    trash.probed = true;
    trash.supportsTrash = true;
    scripted.capabilitiesByTarget["/v"] = trash;
    auto plan = Planner::plan({FSPath::local("/v/link")}, FSPath(), OperationKind::trash, scripted, "", noLedger,
                              noDecisions, noExclusions, notListed);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->entries.size(), 1u);
    EXPECT_EQ(plan->entries[0].action, PlannedAction::trashItem());
    EXPECT_EQ(plan->report.availableBytes, 0);

    plan = Planner::plan({FSPath::local("/v/link"), FSPath::local("/w/f")}, FSPath(), OperationKind::trash, scripted,
                         "", noLedger, noDecisions, noExclusions, notListed);
    ASSERT_FALSE(plan);
    EXPECT_EQ(*plan.error().as<PlanError>(), PlanError::trashUnavailable(FSPath::local("/w/f")));
}

TEST(Planner, DeleteRemovesChildrenFirst) {
    Tree t;
    t.file("d/a");
    t.file("d/e/b");
    auto plan = Planner::plan({t.at("d")}, FSPath(), OperationKind::delete_, t.local, "ext4", noLedger, noDecisions,
                              noExclusions, notListed);
    ASSERT_TRUE(plan) << plan.error().describe();
    using F = PlannedAction::Form;
    EXPECT_EQ(rowsOf(*plan, t), (std::vector<std::pair<std::string, F>>{{"d/e/b", F::removeSourceFile},
                                                                         {"d/e", F::removeSourceDirectory},
                                                                         {"d/a", F::removeSourceFile},
                                                                         {"d", F::removeSourceDirectory}}));
    EXPECT_TRUE(plan->unresolvedOperationConflicts.empty());
}

TEST(Planner, MoveRemovesSourceFoldersDeepestFirstAndExclusionsAreLeftOut) {
    Tree t;
    t.file("src/d/a");
    t.file("src/d/e/b");
    t.file("src/d/skip/c");
    fs::create_directory(t.temp.path() / "dst");
    const std::unordered_set<ArchiveSourceKey> excluding = {ArchiveSourceKey::of(t.at("src/d/skip"))};
    auto plan = Planner::plan({t.at("src/d")}, t.at("dst"), OperationKind::move, t.local, "ext4", noLedger,
                              noDecisions, excluding, notListed);
    ASSERT_TRUE(plan) << plan.error().describe();
    using F = PlannedAction::Form;
    EXPECT_EQ(rowsOf(*plan, t), (std::vector<std::pair<std::string, F>>{{"dst/d", F::makeDirectory},
                                                                         {"dst/d/a", F::move},
                                                                         {"dst/d/e", F::makeDirectory},
                                                                         {"dst/d/e/b", F::move},
                                                                         {"src/d/e", F::removeSourceDirectory},
                                                                         {"src/d", F::removeSourceDirectory}}));
    EXPECT_TRUE(t.names("dst").empty());
    EXPECT_TRUE(Planner::isExcluded(t.at("src/d/skip/c"), excluding));
    EXPECT_FALSE(Planner::isExcluded(t.at("src/d/skipped"), excluding));
}

TEST(Planner, TargetInsideASourceThroughALink) {
    Tree t;
    t.file("src/d/sub/f");
    fs::create_directory_symlink(t.temp.path() / "src/d/sub", t.temp.path() / "lnk");
    auto plan = Planner::plan({t.at("src/d")}, t.at("lnk"), OperationKind::copy, t.local, "ext4", noLedger,
                              noDecisions, noExclusions, notListed);
    ASSERT_FALSE(plan);
    ASSERT_NE(plan.error().as<PlanError>(), nullptr);
    EXPECT_EQ(*plan.error().as<PlanError>(), PlanError::targetInsideSource(t.at("lnk")));
}

TEST(Planner, TargetListingUnchangedAfterSuccessFailureAndCancellation) {
    Tree t;
    t.file("s1/a.txt", "one");
    t.file("s2/a.txt", "two!");
    t.file("dst/a.txt", "x");
    const auto before = t.names("dst");
    std::unordered_map<Conflict, Verdict> decisions;
    for (const char* source : {"s1/a.txt", "s2/a.txt"})
        decisions.insert_or_assign(Conflict{ConflictKind::fileCollision, t.at(source), t.at("dst/a.txt"), "a.txt"},
                                   Verdict::autoRename());

    testsupport::FaultyFileSystem faulty(t.local);
    auto run = [&] {
        faulty.creates = 0;
        return Planner::plan({t.at("s1/a.txt"), t.at("s2/a.txt")}, t.at("dst"), OperationKind::copy, faulty, "ext4",
                             noLedger, decisions, noExclusions, notListed);
    };
    auto plan = run();
    ASSERT_TRUE(plan) << plan.error().describe();
    using F = PlannedAction::Form;
    EXPECT_EQ(rowsOf(*plan, t),
              (std::vector<std::pair<std::string, F>>{{"dst/a 2.txt", F::copyFile}, {"dst/a 3.txt", F::copyFile}}));
    EXPECT_EQ(t.names("dst"), before);

    // Cancelled after the first placeholder of planning, and failing with a full disk.
    for (auto error : {AnyError(WriteError::cancelled(t.at("dst/a 3.txt"))), AnyError(WriteError::posix(ENOSPC, {}))}) {
        faulty.createFault = [&](int number, const FSPath&) -> std::optional<AnyError> {
            if (number == 5) return error;
            return std::nullopt;
        };
        plan = run();
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error().errnoValue(), error.errnoValue());
        EXPECT_EQ(t.names("dst"), before);
    }
}

}  // namespace
}  // namespace zorvik::fileops
