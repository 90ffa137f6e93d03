// The undo's promise on real folders: run rows through the execution engine, undo the journal's
// record, and find the tree as it was (created copies may lie in the trash).

#include "Commands/Undo/UndoFixture.h"

#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Engine/Journal.h"
#include "LocalFS/Support/ScratchMount.h"
#include "LocalFS/Trash.h"
#include "Platform/TempFolder.h"

#include <unistd.h>

#include <map>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using fileops::PlannedAction;
using fileops::PlannedEntry;
using testing::UndoFixture;

// Every entry below the folder: files with their bytes, folders and links marked as such.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto relative = entry.path().lexically_relative(root).string();
        if (entry.is_directory()) tree[relative] = "<folder>";
        else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

struct Promise : UndoFixture {
    platform::testing::TempFolder home;  // holds the trash, on the same volume as the work folder
    std::filesystem::path work = temp.path() / "w";

    Promise() {
        localfs::TrashEnvironment environment;
        environment.environment = [h = home.path().string()](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return h;
            return std::nullopt;
        };
        environment.uid = ::geteuid();
        local.trash = std::make_shared<localfs::Trash>(environment);
        std::filesystem::create_directories(work);
    }
    FSPath w(const std::string& relative) const { return at("w/" + relative); }

    // Runs the rows one after another (each made from the disk just before it runs), undoes the
    // journal's record and answers the outcome.
    UndoOutcome runAndUndo(const std::vector<std::function<PlannedEntry()>>& rows,
                           const std::function<void()>& meanwhile = {}) {
        fileops::OperationPlan plan;
        std::vector<std::optional<JournalEntry>> results;
        for (const auto& make : rows) {
            plan.entries.push_back(make());
            results.push_back(fileops::ExecutionEngine::execute(plan.entries.back(), fs, fileops::UndoPolicy::capture()));
            EXPECT_EQ(results.back()->state, EntryState::done()) << plan.entries.back().target.posix();
        }
        fileops::Journal journal(plan);
        journal.results = results;
        const auto record = UndoRecord::fromJournal(journal, "t", UndoTier::full, fileops::JobID{1}, std::nullopt, {});
        EXPECT_TRUE(record);
        if (meanwhile) meanwhile();
        return record ? UndoExecutor::perform(*record, fs) : UndoOutcome{};
    }
    std::function<PlannedEntry()> rowOf(PlannedAction action, std::string source, std::string target) {
        return [=, this] { return row(action, w(source), w(target)); };
    }
    std::size_t trashInfoFiles() const {
        const auto info = home.path() / ".local/share/Trash/info";
        if (!std::filesystem::exists(info)) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(info), {}));
    }
    void expectClean() {
        for (const auto& [name, _] : snapshot(work)) EXPECT_EQ(name.find(".zorv-"), std::string::npos) << name;
        EXPECT_EQ(ledger.files(), 0u);
    }
};

TEST(UndoPromise, CopiesIntoEmptyAndOccupiedFoldersAreTakenBack) {
    for (const bool occupied : {false, true}) {
        Promise f;
        f.write("w/src/a.txt", "a");
        f.write("w/src/d/b.txt", "b");
        std::filesystem::create_directories(f.work / "dst");
        if (occupied) f.write("w/dst/other.txt", "o");
        const auto before = snapshot(f.work);
        const auto outcome = f.runAndUndo({
            f.rowOf(PlannedAction::copyFile(CommitMode::create), "src/a.txt", "dst/a.txt"),
            f.rowOf(PlannedAction::makeDirectory(), "src/d", "dst/d"),
            f.rowOf(PlannedAction::copyFile(CommitMode::create), "src/d/b.txt", "dst/d/b.txt"),
        });
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_EQ(outcome.applied, 3);
        EXPECT_EQ(snapshot(f.work), before) << occupied;
        f.expectClean();
    }
}

TEST(UndoPromise, AMoveWithinTheVolumeGoesBack) {
    Promise f;
    f.write("w/src/a.txt", "a");
    std::filesystem::create_directories(f.work / "dst");
    const auto before = snapshot(f.work);
    const auto outcome = f.runAndUndo({f.rowOf(PlannedAction::move(CommitMode::create), "src/a.txt", "dst/a.txt")});
    EXPECT_EQ(outcome.applied, 1);
    EXPECT_EQ(snapshot(f.work), before);
    f.expectClean();
}

// A move onto another file system copied every entry over; its undo copies them back and removes
// each from the other volume only once its copy is in place.
TEST(UndoPromise, AMoveToAnotherVolumeComesBackByteForByte) {
    Promise f;
    std::string whyNot;
    const auto other = localfs::writetests::ScratchMount::make(localfs::writetests::ScratchMount::Kind::tmpfs, whyNot);
    ASSERT_TRUE(other) << whyNot;
    const auto there = [&](const std::string& relative) { return FSPath::local((other->path() / relative).string()); };
    f.write("w/src/a.txt", std::string("a\0\xff", 3));
    f.write("w/src/d/b.txt", "zweite Datei\n");
    std::filesystem::create_symlink("a.txt", f.work / "src" / "link");
    const auto before = snapshot(f.work);
    const auto outcome = f.runAndUndo({
        [&] { return f.row(PlannedAction::move(CommitMode::create), f.w("src/a.txt"), there("a.txt")); },
        [&] { return f.row(PlannedAction::move(CommitMode::create), f.w("src/link"), there("link")); },
        [&] { return f.row(PlannedAction::makeDirectory(), f.w("src/d"), there("d")); },
        [&] { return f.row(PlannedAction::move(CommitMode::create), f.w("src/d/b.txt"), there("d/b.txt")); },
        [&] { return f.row(PlannedAction::removeSourceDirectory(), f.w("src/d"), there("d")); },
    });
    EXPECT_TRUE(outcome.failures.empty()) << (outcome.failures.empty() ? 0 : outcome.failures[0].errnoValue.value_or(0));
    EXPECT_EQ(outcome.applied, 5);
    EXPECT_EQ(snapshot(f.work), before);
    EXPECT_TRUE(std::filesystem::is_symlink(f.work / "src" / "link"));
    EXPECT_EQ(std::filesystem::read_symlink(f.work / "src" / "link"), "a.txt");
    // Nothing stays there but the emptied folder that the undo put in that volume's trash.
    const auto trash = other->path() / (".Trash-" + std::to_string(::geteuid()));
    for (const auto& left : std::filesystem::directory_iterator(other->path()))
        if (left.path() != trash) ADD_FAILURE() << left.path();
    for (const auto& left : std::filesystem::recursive_directory_iterator(trash / "files"))
        if (!left.is_directory()) ADD_FAILURE() << left.path();
    f.expectClean();
}

TEST(UndoPromise, ABatchRenameWithASwapAndATrashingAreReversed) {
    Promise f;
    f.write("w/a", "A");
    f.write("w/b", "B");
    f.write("w/weg.txt", "W");
    const auto before = snapshot(f.work);
    const std::string intermediate = ".zorv-rn-0123456789abcdef.tmp";
    const auto outcome = f.runAndUndo({
        f.rowOf(PlannedAction::renameEntry(true), "a", intermediate),
        f.rowOf(PlannedAction::renameEntry(false), "b", "a"),
        f.rowOf(PlannedAction::renameEntry(false), intermediate, "b"),
        [&] { return f.row(PlannedAction::trashItem(), f.w("weg.txt"), f.w("weg.txt")); },
    });
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(outcome.applied, 4);
    EXPECT_EQ(snapshot(f.work), before);
    EXPECT_EQ(f.trashInfoFiles(), 0u);  // the restored entry left no phantom in the trash
    f.expectClean();
}

TEST(UndoPromise, AnOverwriteComesBackByteForByteUnlessTheCopyChanged) {
    for (const bool changedAfterwards : {false, true}) {
        Promise f;
        f.fs.capabilitiesOverride = FSCapabilities{.probed = true, .clone = true};  // backups are offered
        f.write("w/src/Bericht.txt", "neue Fassung");
        f.write("w/dst/Bericht.txt", std::string("alte\0Fassung", 12));
        const auto before = snapshot(f.work);
        const auto outcome = f.runAndUndo(
            {f.rowOf(PlannedAction::copyFile(CommitMode::overwrite), "src/Bericht.txt", "dst/Bericht.txt")}, [&] {
                if (changedAfterwards) f.append("w/dst/Bericht.txt", " geändert");
            });
        EXPECT_TRUE(outcome.failures.empty());
        if (changedAfterwards) {
            EXPECT_EQ(f.read("w/dst/Bericht.txt"), "neue Fassung geändert");
            EXPECT_EQ(f.read("w/dst/Bericht (vorher).txt"), std::string("alte\0Fassung", 12));
            EXPECT_EQ(outcome.setAside.size(), 1u);
        } else {
            EXPECT_EQ(outcome.applied, 1);
            EXPECT_EQ(snapshot(f.work), before);
            f.expectClean();
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
