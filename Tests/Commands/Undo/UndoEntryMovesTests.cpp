// Removing created entries, moving entries back and aside, and the steps of the executor.

#include "Commands/Undo/UndoFixture.h"
#include "Commands/Undo/UndoSteps.h"

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::posix;
using testing::UndoFixture;
using PV = UndoPreviousVersion;
using Form = fileops::PlannedAction::Form;

UndoStep created(UndoFixture& f, const std::string& name) {
    f.write(name, "neu");
    return UndoStep::removeCreated(f.at(name), EntryIdentity::of(*f.local.stat(f.at(name))));
}

TEST(UndoRemoveCreated, AnUnchangedFileWithoutTrashIsDeletedThroughARecordedIntermediateName) {
    UndoFixture f;
    f.fs.capabilitiesOverride = FSCapabilities{.identityPolicy = VolumeIdentityPolicy::unchanged};
    const auto step = created(f, "Bericht.txt");
    std::size_t recordsWhileAside = 0;
    f.fs.removeFault = [&](const FSPath&) -> std::optional<AnyError> {
        recordsWhileAside = f.ledger.files();
        return std::nullopt;
    };
    EXPECT_EQ(f.undo(step).applied, 1);
    EXPECT_EQ(recordsWhileAside, 1u);
    EXPECT_EQ(f.names(), std::set<std::string>{});
    EXPECT_EQ(f.ledger.files(), 0u);
}

TEST(UndoRemoveCreated, ChangedOrUnprovedFilesStay) {
    UndoFixture f;
    f.fs.capabilitiesOverride = FSCapabilities{.supportsTrash = true};
    auto step = std::get<UndoStep::RemoveCreated>(created(f, "a.txt").value);
    step.identity->modified.nanoseconds += 1;
    EXPECT_EQ(f.undo(UndoStep{step}).kept, std::vector<FSPath>{f.at("a.txt")});
    step.identity.reset();
    EXPECT_EQ(f.undo(UndoStep{step}).kept, std::vector<FSPath>{f.at("a.txt")});
    EXPECT_TRUE(f.exists("a.txt"));
    EXPECT_EQ(f.fs.calls("trashItem"), 0);
    // Gone already: nothing left to do.
    std::filesystem::remove(f.disk("a.txt"));
    EXPECT_EQ(f.undo(UndoStep{step}).applied, 1);
}

TEST(UndoRemoveCreated, TrashFailuresAreReportedWithThePath) {
    UndoFixture f;
    f.fs.capabilitiesOverride = FSCapabilities{.supportsTrash = true};
    const auto step = created(f, "a.txt");
    f.fs.trashOverride = [](const FSPath& path) -> FSResult<FSPath> { return std::unexpected(posix(EPERM, path)); };
    const auto outcome = f.undo(step);
    EXPECT_EQ(outcome.trashFailed, std::vector<FSPath>{f.at("a.txt")});
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].errnoValue, EPERM);
    EXPECT_TRUE(outcome.failedWithoutEffect());
    f.fs.trashOverride = [](const FSPath& path) -> FSResult<FSPath> { return std::unexpected(posix(ENOENT, path)); };
    EXPECT_EQ(f.undo(step).applied, 1);
}

TEST(UndoRemoveCreated, AFileChangedAtTheIntermediateNameGoesBackOrBesideItsSuccessor) {
    for (const bool nameTaken : {false, true}) {
        UndoFixture f;
        f.fs.capabilitiesOverride = FSCapabilities{.identityPolicy = VolumeIdentityPolicy::unchanged};
        const auto step = created(f, "Bericht.txt");
        f.scripted();
        f.script = [&](const std::string& call, int number, const FSPath& path) -> std::optional<AnyError> {
            if (call == "stat" && number == 2) {  // at the intermediate name
                std::ofstream(f.disk(*path.lastComponent()), std::ios::app) << "!";
                if (nameTaken) f.write("Bericht.txt", "fremd");
            }
            return std::nullopt;
        };
        const auto outcome = f.undo(step);
        const std::string home = nameTaken ? "Bericht (vorher).txt" : "Bericht.txt";
        EXPECT_EQ(outcome.kept, std::vector<FSPath>{f.at(home)});
        EXPECT_EQ(f.read(home), "neu!");
        EXPECT_TRUE(f.hiddenNames().empty());
        EXPECT_EQ(f.ledger.files(), 0u);
    }
}

TEST(UndoRemoveCreated, AFailedDeletionMovesTheFileBackOrStrandsIt) {
    for (const bool backFails : {false, true}) {
        UndoFixture f;
        f.fs.capabilitiesOverride = FSCapabilities{.identityPolicy = VolumeIdentityPolicy::unchanged};
        const auto step = created(f, "a.txt");
        f.fs.removeFault = [](const FSPath& path) -> std::optional<AnyError> { return posix(EACCES, path); };
        f.scripted();
        f.script = [&](const std::string& call, int number, const FSPath& path) -> std::optional<AnyError> {
            if (call == "relocate" && number == 2 && backFails) return posix(EIO, path);
            return std::nullopt;
        };
        const auto outcome = f.undo(step);
        ASSERT_EQ(outcome.failures.size(), 1u);
        if (backFails) {
            EXPECT_EQ(outcome.failures[0].errnoValue, std::nullopt);
            ASSERT_EQ(outcome.stranded.size(), 1u);
            EXPECT_TRUE(outcome.stranded[0].path.lastComponent()->starts_with(".zorv-rn-"));
            EXPECT_TRUE(outcome.touched);
            EXPECT_EQ(f.ledger.files(), 1u);
        } else {
            EXPECT_EQ(outcome.failures[0].errnoValue, EACCES);
            EXPECT_EQ(f.read("a.txt"), "neu");
            EXPECT_EQ(f.ledger.files(), 0u);
        }
    }
}

TEST(UndoRemoveCreated, CreatedFoldersGoOnlyWhenEmptyOrHeldByKeptEntries) {
    UndoFixture f;
    f.fs.capabilitiesOverride = FSCapabilities{.supportsTrash = true};
    std::vector<FSPath> trashed;
    f.fs.trashOverride = [&](const FSPath& path) -> FSResult<FSPath> {
        std::filesystem::remove(path.posix());
        trashed.push_back(path);
        return path;
    };
    std::filesystem::create_directories(f.disk("leer"));
    EXPECT_EQ(f.undo(UndoStep::removeCreated(f.at("leer"), std::nullopt)).applied, 1);
    EXPECT_EQ(trashed, std::vector<FSPath>{f.at("leer")});

    // A folder with a file that the same undo kept because it changed.
    f.write("d/a.txt", "neu");
    auto copied = std::get<UndoStep::RemoveCreated>(created(f, "d/a.txt").value);
    f.append("d/a.txt", "!");
    UndoRecord record = UndoRecord::single("t", UndoStep::removeCreated(f.at("d"), std::nullopt));
    record.rows.push_back(UndoRow{Form::copyFile, f.at("d/a.txt"), f.at("d/a.txt"), UndoStep{copied}});
    auto outcome = UndoExecutor::perform(record, f.fs);
    EXPECT_EQ(outcome.kept, std::vector<FSPath>{f.at("d/a.txt")});
    EXPECT_TRUE(outcome.failures.empty());
    // Without that kept entry the full folder is a failure.
    outcome = f.undo(UndoStep::removeCreated(f.at("d"), std::nullopt));
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].errnoValue, ENOTEMPTY);
    EXPECT_TRUE(f.exists("d/a.txt"));

    // A folder with its recorded identity on a volume without trash goes with the folder removal.
    f.fs.capabilitiesOverride = FSCapabilities{};
    std::filesystem::create_directories(f.disk("e"));
    const auto identity = EntryIdentity::of(*f.local.stat(f.at("e")));
    EXPECT_EQ(f.undo(UndoStep::removeCreated(f.at("e"), identity)).applied, 1);
    EXPECT_FALSE(f.exists("e"));
}

TEST(UndoEntryMoves, SetAsideAndPutBackNeverReplace) {
    UndoFixture f;
    f.write("Bericht.txt", "jetzt");
    f.write("Bericht (vorher).txt", "");
    f.write(".zorv-b", "alt");
    EXPECT_EQ(undo::setAside(f.at(".zorv-b"), f.at("Bericht.txt"), f.fs), f.at("Bericht (vorher 2).txt"));
    f.write(".zorv-c", "alt");
    EXPECT_EQ(undo::putBack(f.at(".zorv-c"), f.at("Neu.txt"), f.fs), undo::StepResult::applied());
    f.write(".zorv-d", "alt");
    EXPECT_EQ(undo::putBack(f.at(".zorv-d"), f.at("Neu.txt"), f.fs),
              undo::StepResult::setAside(f.at("Neu.txt"), f.at("Neu (vorher).txt")));

    const auto noPlace = undo::setAside(f.at(".zorv-b"), FSPath::local("/"), f.fs);
    ASSERT_FALSE(noPlace);
    EXPECT_EQ(noPlace.error().as<undo::SetAsideFailure>()->cause.errnoValue(), EINVAL);
    for (int n = 3; n <= 100; ++n) f.write("Bericht (vorher " + std::to_string(n) + ").txt", "");
    f.write(".zorv-e", "alt");
    const auto full = undo::setAside(f.at(".zorv-e"), f.at("Bericht.txt"), f.fs);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().as<undo::SetAsideFailure>()->cause, AnyError(WriteError::posix(EEXIST, f.at("Bericht.txt"))));
}

TEST(UndoEntryMoves, MoveAsideExclusiveKeepsItsRecordUnlessTheMoveWasClearlyRefused) {
    struct Case {
        int code;
        std::optional<int> statAtAside;  // none: the real answer (nothing there)
        std::size_t recordsAfter;
        bool unclear;
    };
    for (const Case c : {Case{EACCES, std::nullopt, 0, false}, Case{EIO, std::nullopt, 1, false},
                         Case{EEXIST, std::nullopt, 0, false}, Case{EIO, EACCES, 1, true}}) {
        UndoFixture f;
        f.write("a.txt", "x");
        f.scripted();
        f.script = [&](const std::string& call, int, const FSPath& path) -> std::optional<AnyError> {
            if (call == "relocate") return posix(c.code, path);
            if (call == "stat" && c.statAtAside) return posix(*c.statAtAside, path);
            return std::nullopt;
        };
        const auto moved = undo::moveAsideExclusive(f.at("a.txt"), f.fs);
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().is<undo::AsideUnclear>(), c.unclear) << c.code;
        EXPECT_EQ(f.ledger.files(), c.recordsAfter) << c.code;
    }
}

TEST(UndoEntryMoves, MissingParentsAreMadeOutermostFirstButNeverAVolumeMountPoint) {
    UndoFixture f;
    bool touched = false;
    f.scripted();
    f.script = [&](const std::string& call, int number, const FSPath& path) -> std::optional<AnyError> {
        if (call == "makeDirectory" && number == 1) return posix(EACCES, path);
        return std::nullopt;
    };
    auto made = undo::makeMissingParents(f.at("x/y/z/f"), touched, f.fs);
    EXPECT_EQ(f.counted["makeDirectory"], 3);
    EXPECT_TRUE(made.empty());  // x failed, so y and z failed beneath it
    EXPECT_FALSE(touched);
    f.script = nullptr;
    made = undo::makeMissingParents(f.at("x/y/z/f"), touched, f.fs);
    EXPECT_EQ(made, (std::vector<FSPath>{f.at("x"), f.at("x/y"), f.at("x/y/z")}));
    EXPECT_TRUE(touched);

    if (FSPath::standardVolumeRoots().empty()) return;
    touched = false;
    const auto root = FSPath::standardVolumeRoots().front();
    const auto volume = root.appending("zorvik-missing-volume");
    EXPECT_TRUE(undo::makeMissingParents(volume.appending("a").appending("b.txt"), touched, f.fs).empty());
    EXPECT_FALSE(touched);
}

TEST(UndoExecutor, StepsRunNewestFirstAndFailuresDoNotStopOlderRows) {
    UndoFixture f;
    f.fs.capabilitiesOverride = FSCapabilities{.identityPolicy = VolumeIdentityPolicy::unchanged};
    std::filesystem::create_directories(f.disk("d"));
    f.write("d/a.txt", "x");
    const auto file = EntryIdentity::of(*f.local.stat(f.at("d/a.txt")));
    f.write("moved.txt", "m");
    const auto landed = EntryIdentity::of(*f.local.stat(f.at("moved.txt")));

    UndoRecord record = UndoRecord::single("t", UndoStep::removeCreated(f.at("d"), std::nullopt));
    record.rows.push_back({Form::copyFile, f.at("s/a.txt"), f.at("d/a.txt"), UndoStep::removeCreated(f.at("d/a.txt"), file)});
    record.rows.push_back({Form::trashItem, f.at("t"), f.at("t"),
                           UndoStep::restoreFromTrash(f.at("nowhere"), f.at("t"), std::nullopt)});
    record.rows.push_back({Form::move, f.at("back/home.txt"), f.at("moved.txt"),
                           UndoStep::moveBack(f.at("moved.txt"), f.at("back/home.txt"), landed)});
    record.rows.push_back({Form::removeSourceDirectory, f.at("old"), f.at("old"), UndoStep::recreateDirectory(f.at("old"))});
    record.rows.push_back({Form::skip, f.at("s"), f.at("s"), std::nullopt});

    const auto outcome = UndoExecutor::perform(record, f.fs);
    EXPECT_EQ(outcome.applied, 4);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].errnoValue, ENOENT);
    EXPECT_EQ(outcome.failures[0].path(), f.at("nowhere"));
    EXPECT_TRUE(outcome.touched);  // "back" was made again
    EXPECT_EQ(f.read("back/home.txt"), "m");
    EXPECT_TRUE(std::filesystem::is_directory(f.disk("old")));
    EXPECT_FALSE(f.exists("d"));
}

TEST(UndoExecutor, MovesBackOnlyWhatIsStillTheMovedEntry) {
    UndoFixture f;
    f.fs.capabilitiesOverride = FSCapabilities{.identityPolicy = VolumeIdentityPolicy::unchanged};
    f.write("moved.txt", "m");
    const auto landed = EntryIdentity::of(*f.local.stat(f.at("moved.txt")));
    f.append("moved.txt", "!");
    const auto step = UndoStep::moveBack(f.at("moved.txt"), f.at("home.txt"), landed);
    EXPECT_EQ(f.undo(step, Form::move).kept, std::vector<FSPath>{f.at("moved.txt")});
    EXPECT_EQ(f.undo(UndoStep::moveBack(f.at("moved.txt"), f.at("home.txt"), std::nullopt), Form::move).kept.size(), 1u);
    EXPECT_FALSE(f.exists("home.txt"));

    // A failed move back removes the folders it made for it.
    const auto fresh = EntryIdentity::of(*f.local.stat(f.at("moved.txt")));
    f.scripted();
    f.script = [&](const std::string& call, int, const FSPath& path) -> std::optional<AnyError> {
        return call == "relocate" ? std::optional<AnyError>(posix(EACCES, path)) : std::nullopt;
    };
    const auto outcome = f.undo(UndoStep::moveBack(f.at("moved.txt"), f.at("new/home.txt"), fresh), Form::move);
    EXPECT_EQ(outcome.failures.size(), 1u);
    EXPECT_FALSE(f.exists("new"));
}

TEST(UndoExecutor, AReplacingMoveComesBackWithTheBackupBehindIt) {
    struct Case {
        const char* name;
        std::function<void(UndoFixture&)> meanwhile;
        std::int64_t applied;
        std::size_t failures, kept, setAside;
        const char* atTarget;
    };
    const Case cases[] = {
        {"unchanged", [](UndoFixture&) {}, 1, 0, 0, 0, "alt"},
        {"changed", [](UndoFixture& f) { f.append("ziel.txt", "!"); }, 0, 0, 1, 1, "bewegt!"},
        {"gone", [](UndoFixture& f) { std::filesystem::remove(f.disk("ziel.txt")); }, 0, 1, 0, 0, "alt"},
    };
    for (const auto& c : cases) {
        UndoFixture f;
        f.fs.capabilitiesOverride = FSCapabilities{.identityPolicy = VolumeIdentityPolicy::unchanged};
        f.write("ziel.txt", "bewegt");
        f.write(".zorv-undo-z.tmp", "alt");
        const auto landed = EntryIdentity::of(*f.local.stat(f.at("ziel.txt")));
        UndoRecord record = UndoRecord::single("t", UndoStep::restoreBackup(f.at(".zorv-undo-z.tmp"), f.at("ziel.txt"),
                                                                         std::nullopt, landed));
        record.rows[0] = UndoRow{Form::move, f.at("quelle.txt"), f.at("ziel.txt"), record.rows[0].step};
        c.meanwhile(f);
        const auto outcome = UndoExecutor::perform(record, f.fs);
        EXPECT_EQ(outcome.applied, c.applied) << c.name;
        EXPECT_EQ(outcome.failures.size(), c.failures) << c.name;
        EXPECT_EQ(outcome.kept.size(), c.kept) << c.name;
        EXPECT_EQ(outcome.setAside.size(), c.setAside) << c.name;
        EXPECT_EQ(f.read("ziel.txt"), c.atTarget) << c.name;
        if (c.applied == 1) {
            EXPECT_EQ(f.read("quelle.txt"), "bewegt");
        }
        if (c.failures == 1) {
            EXPECT_EQ(outcome.failures[0].errnoValue, ENOENT);
        }
    }
}

// Where the rename back is refused as crossing volumes, the entry is copied back and removed
// where it landed only once the copy stands and the entry is still the one that was copied.
TEST(UndoExecutor, AMoveBackAcrossVolumesCopiesBackAndRemovesOnlyAnUnchangedEntry) {
    struct Case {
        const char* name;
        bool replacing;  // the move replaced a target, whose backup goes back behind it
        bool changesWhileCopied;
        bool removalRefused;
        std::int64_t applied;
        std::size_t failures, kept;
        bool touched;
        std::optional<std::string> atHome, atLanded;
    };
    const Case cases[] = {
        {"plain", false, false, false, 1, 0, 0, false, "bewegt", std::nullopt},
        {"replacing", true, false, false, 1, 0, 0, false, "bewegt", "alt"},
        {"changed while copied", false, true, false, 0, 0, 1, false, std::nullopt, "bewegt!"},
        {"removal refused", false, false, true, 0, 1, 0, true, "bewegt", "bewegt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UndoFixture f;
        f.fs.capabilitiesOverride = FSCapabilities{.identityPolicy = VolumeIdentityPolicy::unchanged};
        f.write("ziel.txt", "bewegt");
        const auto landed = EntryIdentity::of(*f.local.stat(f.at("ziel.txt")));
        UndoRecord record = UndoRecord::single("t", UndoStep::moveBack(f.at("ziel.txt"), f.at("quelle.txt"), landed));
        if (c.replacing) {
            f.write(".zorv-undo-z.tmp", "alt");
            record.rows[0].step = UndoStep::restoreBackup(f.at(".zorv-undo-z.tmp"), f.at("ziel.txt"), std::nullopt, landed);
        }
        record.rows[0] = UndoRow{Form::move, f.at("quelle.txt"), f.at("ziel.txt"), record.rows[0].step};
        f.scripted();
        f.script = [&](const std::string& call, int, const FSPath& path) -> std::optional<AnyError> {
            if (call == "relocate" && path == f.at("ziel.txt")) return posix(EXDEV, path);
            if (call == "copyContents" && c.changesWhileCopied) f.append("ziel.txt", "!");
            return std::nullopt;
        };
        if (c.removalRefused)
            f.fs.removeFault = [&](const FSPath& path) -> std::optional<AnyError> {
                if (path == f.at("ziel.txt")) return posix(EACCES, path);
                return std::nullopt;
            };
        const auto outcome = UndoExecutor::perform(record, f.fs);
        EXPECT_EQ(outcome.applied, c.applied);
        EXPECT_EQ(outcome.failures.size(), c.failures);
        if (!outcome.failures.empty()) {
            EXPECT_EQ(outcome.failures[0].errnoValue, EACCES);
        }
        EXPECT_EQ(outcome.kept.size(), c.kept);
        EXPECT_EQ(outcome.touched, c.touched);
        EXPECT_EQ(f.exists("quelle.txt") ? std::optional(f.read("quelle.txt")) : std::nullopt, c.atHome);
        EXPECT_EQ(f.exists("ziel.txt") ? std::optional(f.read("ziel.txt")) : std::nullopt, c.atLanded);
        EXPECT_TRUE(f.hiddenNames().empty());
    }
}

TEST(UndoExecutor, RecreatingAFolderAcceptsAFolderButNotAFile) {
    UndoFixture f;
    std::filesystem::create_directories(f.disk("d"));
    EXPECT_EQ(f.undo(UndoStep::recreateDirectory(f.at("d"))).applied, 1);
    f.write("file", "");
    const auto outcome = f.undo(UndoStep::recreateDirectory(f.at("file")));
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].errnoValue, EEXIST);
}

TEST(UndoOutcome, FailedWithoutEffect) {
    const UndoFailure failure{UndoStep::recreateDirectory(FSPath::local("/d")), EIO};
    const PV v{FSPath::local("/a"), FSPath::local("/.zorv-b")};
    UndoOutcome outcome;
    EXPECT_FALSE(outcome.failedWithoutEffect());
    outcome.failures = {failure};
    outcome.trashFailed = {FSPath::local("/a")};
    EXPECT_TRUE(outcome.failedWithoutEffect());
    outcome.hidden = {v};
    EXPECT_FALSE(outcome.failedWithoutEffect());
    outcome.retryableHidden = {v};
    EXPECT_TRUE(outcome.failedWithoutEffect());
    outcome.touched = true;
    EXPECT_FALSE(outcome.failedWithoutEffect());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
