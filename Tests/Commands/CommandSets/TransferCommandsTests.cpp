// F5, F6, F8 and Shift+F8 through the workspace store's chord dispatch, into real jobs on real
// folders: the other pane as target, the freedesktop trash, grouping by folder, the duplicate
// guard, a failed plan and the write-protection refusals.

#include "Commands/CommandSets/CommandSetFixture.h"
#include "Commands/Pane/SearchResultsSnapshot.h"

#include <cctype>

using namespace zorvik::testsupport;
namespace stdfs = std::filesystem;

namespace ZORVIK_UNITY_ID {

class TransferCommandsTest : public CommandSetFixture {
protected:
    void SetUp() override {
        write(temp.path() / "left" / "a.txt", "alpha");
        write(temp.path() / "left" / "b.txt", "bravo!");
        write(temp.path() / "left" / "c.txt", "charlie");
        dir("right");
        buildStandard(folder("left"), folder("right"));
    }
    stdfs::path left() const { return temp.path() / "left"; }
    stdfs::path right() const { return temp.path() / "right"; }
    stdfs::path trashFiles() const { return temp.path() / "data" / "Trash" / "files"; }
    stdfs::path trashInfo() const { return temp.path() / "data" / "Trash" / "info"; }
    std::vector<std::string> jobTitles() {
        std::vector<std::string> titles;
        for (const auto& job : store->jobs().jobs()) titles.push_back(job.group ? job.group->title : job.title);
        return titles;
    }
};

TEST_F(TransferCommandsTest, CopyAndMoveOfMarkedFilesGoIntoTheOtherPane) {
    markNamed(store->left(), {"a.txt", "b.txt"});
    ASSERT_EQ(press("F5"), ChordOutcome::performed);
    awaitJobs();
    EXPECT_EQ(read(right() / "a.txt"), "alpha");
    EXPECT_EQ(read(right() / "b.txt"), "bravo!");
    EXPECT_TRUE(stdfs::exists(left() / "a.txt"));
    EXPECT_FALSE(stdfs::exists(right() / "c.txt"));

    settle();
    markNamed(store->left(), {"c.txt"});
    ASSERT_EQ(press("F6"), ChordOutcome::performed);
    awaitJobs();
    EXPECT_EQ(read(right() / "c.txt"), "charlie");
    EXPECT_FALSE(stdfs::exists(left() / "c.txt"));
    EXPECT_TRUE(store->transfersInFlight().planning.empty());
    EXPECT_EQ(store->planningCount(), 0);
}

TEST_F(TransferCommandsTest, TrashMovesIntoTheFreedesktopTrashWithItsInfo) {
    markNamed(store->left(), {"a.txt", "b.txt"});
    ASSERT_EQ(press("F8"), ChordOutcome::performed);
    awaitJobs();
    EXPECT_FALSE(stdfs::exists(left() / "a.txt"));
    EXPECT_EQ(read(trashFiles() / "a.txt"), "alpha");
    EXPECT_EQ(read(trashFiles() / "b.txt"), "bravo!");
    const std::string info = read(trashInfo() / "a.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path=" + (left() / "a.txt").string()), std::string::npos) << info;
    EXPECT_EQ(jobTitles(), std::vector<std::string>{"In den Papierkorb: 2 Objekte"});
    EXPECT_TRUE(store->transfersInFlight().planning.empty());
}

TEST_F(TransferCommandsTest, DeletePermanentlyAsksFirstAndDeletesOnlyWhenConfirmed) {
    markNamed(store->left(), {"a.txt", "b.txt", "c.txt"});
    ASSERT_EQ(press("shift+F8"), ChordOutcome::performed);
    ASSERT_EQ(presenter->confirms.size(), 1U);
    EXPECT_EQ(presenter->confirms[0].title, "Endgültig löschen?");
    EXPECT_EQ(presenter->confirms[0].message,
              "Ohne Umweg über den Papierkorb entfernen: 3 Objekte. Das lässt sich nicht rückgängig machen.");
    EXPECT_TRUE(presenter->confirms[0].destructive);
    EXPECT_TRUE(stdfs::exists(left() / "a.txt"));  // declined: nothing planned, no planning status
    EXPECT_TRUE(store->jobs().jobs().empty());

    presenter->confirmAnswers = {true};
    ASSERT_EQ(press("shift+F8"), ChordOutcome::performed);
    awaitJobs();
    EXPECT_TRUE(stdfs::is_empty(left()));
    EXPECT_FALSE(stdfs::exists(trashFiles() / "a.txt"));
    EXPECT_EQ(jobTitles(), std::vector<std::string>{"Löschen: 3 Objekte"});
}

TEST_F(TransferCommandsTest, TheSameRequestWhileOneIsInFlightIsRefused) {
    int duplicates = 0;
    store->onDuplicateJobHook = [&] { ++duplicates; };
    auto refused = [&] {
        return std::ranges::count_if(shown, [](const TransientStatus& s) {
            return s.text == "Dieser Auftrag läuft bereits." && !s.isFailure;
        });
    };

    // A copy waiting in its conflict sheet is still being planned.
    write(right() / "a.txt", "older");
    markNamed(store->left(), {"a.txt"});
    std::optional<WorkspaceStore::ChordResult> first;
    store->perform(*KeyChord::parse("F5"), [&](auto r) { first = r; });
    ASSERT_TRUE(pumpUntil([&] { return presenter->heldConflict != nullptr; }));
    ASSERT_EQ(press("F5"), ChordOutcome::performed);
    EXPECT_EQ(refused(), 1);
    EXPECT_EQ(duplicates, 1);
    std::exchange(presenter->heldConflict, nullptr)(ConflictAnswer::cancelled());
    ASSERT_TRUE(pumpUntil([&] { return first.has_value(); }));
    EXPECT_EQ(read(right() / "a.txt"), "older");

    // A trash whose job still runs; another selection of the same folder is no duplicate.
    store->transfersInFlight().running.emplace(zorvik::fileops::JobID(),
                                               TransferKey(zorvik::fileops::OperationKind::trash,
                                                           {FSPath::local((left() / "a.txt").string())}, folder("left")));
    ASSERT_EQ(press("F8"), ChordOutcome::performed);
    EXPECT_EQ(duplicates, 2);  // the message is the one still shown
    EXPECT_TRUE(stdfs::exists(left() / "a.txt"));
    markNamed(store->left(), {"b.txt"});
    ASSERT_EQ(press("F8"), ChordOutcome::performed);
    awaitJobs();
    EXPECT_EQ(duplicates, 2);
    EXPECT_EQ(read(trashFiles() / "b.txt"), "bravo!");
}

TEST_F(TransferCommandsTest, ResultListEntriesOfThreeFoldersGoToTheTrashAsOneGroup) {
    std::vector<SearchHit> hits;
    std::uint64_t n = 0;
    for (auto rel : {"x/1", "x/2", "y/3", "z/4", "y/5"}) {
        write(temp.path() / "found" / rel, rel);
        auto path = FSPath::local((temp.path() / "found" / rel).string());
        auto item = local->stat(path);
        ASSERT_TRUE(item);
        hits.push_back(SearchHit{path, *item, {rel}, 1});
        ++n;
    }
    SearchResultsSnapshot list(folder("found"), "Suche", hits, HistoryEntry{FSLocation(folder("left")), {}, {}}, false,
                               false);
    store->left().openResultsTab(list, false);
    settle();
    store->left().markAll();
    std::vector<JobAccepted> accepted;
    store->onJobAccepted = [&](const JobAccepted& a) { accepted.push_back(a); };
    ASSERT_EQ(press("F8"), ChordOutcome::performed);
    awaitJobs();
    for (auto rel : {"x/1", "x/2", "y/3", "z/4", "y/5"}) EXPECT_FALSE(stdfs::exists(temp.path() / "found" / rel)) << rel;
    const auto& tracked = store->jobs().jobs();
    ASSERT_EQ(tracked.size(), 3U);
    for (const auto& job : tracked) {
        ASSERT_TRUE(job.group);
        EXPECT_EQ(job.group->title, "In den Papierkorb: 5 Objekte");
        EXPECT_EQ(job.group, tracked.front().group);
    }
    ASSERT_EQ(accepted.size(), 1U);
    EXPECT_EQ(accepted[0].count, 5);
}

TEST_F(TransferCommandsTest, APlanFailureInALaterFolderSubmitsNothing) {
    write(temp.path() / "p" / "one", "1");
    write(temp.path() / "q" / "two", "2");
    std::vector<SearchHit> hits;
    for (auto rel : {"p/one", "q/two"}) {
        auto path = FSPath::local((temp.path() / rel).string());
        auto item = local->stat(path);
        ASSERT_TRUE(item);
        hits.push_back(SearchHit{path, *item, {rel}, 1});
    }
    SearchResultsSnapshot list(folder("p"), "Suche", hits, HistoryEntry{FSLocation(folder("left")), {}, {}}, false,
                               false);
    store->left().openResultsTab(list, false);
    settle();
    store->left().markAll();
    stdfs::remove(temp.path() / "q" / "two");  // gone since listed: its plan fails
    ASSERT_EQ(press("F8"), ChordOutcome::performed);
    awaitJobs();
    EXPECT_EQ(presenter->errors.size(), 1U);
    EXPECT_TRUE(store->jobs().jobs().empty());
    EXPECT_TRUE(stdfs::exists(temp.path() / "p" / "one"));
    EXPECT_TRUE(store->transfersInFlight().planning.empty());
    EXPECT_EQ(store->planningCount(), 0);
}

struct ProtectionRow {
    const char* chord;
    PaneSide protectedSide;
    bool refused;
};

class TransferProtectionTest : public TransferCommandsTest, public ::testing::WithParamInterface<ProtectionRow> {};

TEST_P(TransferProtectionTest, WriteProtectedTabsRefuseWhatWouldWriteIntoThem) {
    const auto row = GetParam();
    auto& pane = *store->pane(row.protectedSide);
    pane.toggleWriteProtection(pane.stack().active().id);
    markNamed(store->left(), {"a.txt"});
    presenter->confirmAnswers = {true};
    auto outcome = press(row.chord);
    awaitJobs();
    const bool copied = stdfs::exists(right() / "a.txt");
    const bool gone = !stdfs::exists(left() / "a.txt");
    if (row.refused) {
        EXPECT_EQ(outcome, ChordOutcome::disabled);
        EXPECT_TRUE(std::ranges::any_of(shown, [](const TransientStatus& s) {
            return s.isFailure && s.text.starts_with("Schreibgeschützter Tab: ");
        }));
        EXPECT_FALSE(copied || gone);
        // The action itself refuses too when it is run without the store's test.
        const auto id = store->keymap().bindings.at(*KeyChord::parse(row.chord));
        std::optional<CommandContext> context;
        store->context([&](CommandContext c) { context = std::move(c); });
        ASSERT_TRUE(pumpUntil([&] { return context.has_value(); }));
        store->post(TransientStatus{"vorher", false, TransientStatus::defaultDuration});
        shown.clear();
        std::optional<CommandResult> result;
        store->registry().find(id)->run(*context, *store, [&](CommandResult r) { result = r; });
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        awaitJobs();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_TRUE(shown[0].text.starts_with("Schreibgeschützter Tab: ")) << shown[0].text;
        EXPECT_TRUE(store->jobs().jobs().empty());
        EXPECT_TRUE(presenter->confirms.empty());
    } else {
        EXPECT_EQ(outcome, ChordOutcome::performed);
        EXPECT_TRUE(copied || gone);
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, TransferProtectionTest,
                         ::testing::Values(ProtectionRow{"F5", PaneSide::right, true},
                                           ProtectionRow{"F5", PaneSide::left, false},
                                           ProtectionRow{"F6", PaneSide::left, true},
                                           ProtectionRow{"F6", PaneSide::right, true},
                                           ProtectionRow{"F8", PaneSide::left, true},
                                           ProtectionRow{"F8", PaneSide::right, false},
                                           ProtectionRow{"shift+F8", PaneSide::left, true}),
                         [](const ::testing::TestParamInfo<ProtectionRow>& info) {
                             std::string name;
                             for (char c : std::string(info.param.chord)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name + (info.param.protectedSide == PaneSide::left ? "_left" : "_right");
                         });

}  // namespace ZORVIK_UNITY_ID
