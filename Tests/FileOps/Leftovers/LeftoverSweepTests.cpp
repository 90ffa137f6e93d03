#include "FileOps/Leftovers/LeftoverSweep.h"

#include "FileKitCore/FileSystem.h"
#include "FileOps/Leftovers/FakeLeftoverVolumes.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Undo/UndoTaggedNames.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"
#include "Platform/TempFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::EntryIdentity;
using filekitcore::FSPath;
using filekitcore::Uuid;
namespace fs = std::filesystem;

const std::string kVolume = "0C7A5E19-2B84-4F3D-9A61-E58D4C2B7F03";

std::string jobTemp(std::uint64_t token, std::uint64_t unique) { return fmt::format(".zorv-{:016x}-{:016x}.tmp", token, unique); }

class LeftoverSweepTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    fs::path ledgerRoot = temp.path() / "Leftovers";
    std::string disk = (temp.path() / "disk").native();
    std::shared_ptr<testing::FakeLeftoverVolumes> volumes = std::make_shared<testing::FakeLeftoverVolumes>();
    std::shared_ptr<LeftoverLedger> dead = makeLedger(Uuid::random());
    std::shared_ptr<LeftoverLedger> ledger = makeLedger(Uuid::random());
    std::shared_ptr<localfs::LocalFS> fileSystem = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());

    void SetUp() override {
        fs::create_directories(disk);
        dead->arm();
    }
    std::shared_ptr<LeftoverLedger> makeLedger(const Uuid& owner) {
        return std::make_shared<LeftoverLedger>(ledgerRoot, owner, volumes, [](int, LeftoverLedger::DurableSync) { return 0; });
    }
    SweepReport sweep(const std::unordered_set<Uuid>& live = {}) {
        return LeftoverSweep(ledger, fileSystem, volumes, UndoTaggedNames::previousName, UndoTaggedNames::asideName).run(live);
    }

    std::string write(const std::string& path, const std::string& content = "data") {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    EntryIdentity identity(const std::string& path) { return EntryIdentity::of(*fileSystem->stat(FSPath::local(path))); }
    // The same content and times under a new inode (made beside it, then moved over it).
    void replaceKeepingTimes(const std::string& path) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const std::string twin = path + ".twin";
        fs::copy_file(path, twin);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, twin.c_str(), times, 0), 0);
        fs::rename(twin, path);
    }
    void touchOneNanosecond(const std::string& path) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    LeftoverEntry entry(LeftoverKind kind, const std::string& path, std::optional<EntryIdentity> id, bool discard = false,
                        std::optional<std::string> reference = "a.txt") {
        return LeftoverEntry{kind, VolumeKey::plain(path), std::move(reference), std::move(id), dead->owner(), discard, std::nullopt};
    }
    EntryRecord record(const LeftoverEntry& e) { return *dead->record(e); }
    std::size_t ledgerFiles() const {
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(ledgerRoot, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
    static bool contains(const std::vector<FSPath>& paths, const std::string& text) {
        return std::ranges::find(paths, FSPath::local(text)) != paths.end();
    }
};

// Every kind against an entry that matches its record and one that does not; all of them
// settled in one sweep.
TEST_F(LeftoverSweepTest, EachKindIsRemovedRevealedOrRestoredByWhetherItMatches) {
    enum class Change { none, content, oneNanosecond, otherInode, noIdentity };
    enum class Outcome { removed, stays, visible, restored };
    struct Case {
        const char* label;
        LeftoverKind kind;
        bool discard;
        Change change;
        bool folder;
        std::string content;
        Outcome outcome;
        std::string shownAs;  // the visible or restored name
    };
    const Case cases[] = {
        {"temp unchanged", LeftoverKind::temp, false, Change::none, false, "data", Outcome::removed, ""},
        {"temp rewritten", LeftoverKind::temp, false, Change::content, false, "data", Outcome::stays, ""},
        {"temp another inode", LeftoverKind::temp, false, Change::otherInode, false, "data", Outcome::stays, ""},
        {"temp folder", LeftoverKind::temp, false, Change::none, true, "", Outcome::stays, ""},
        {"temp without identity: new contents of its file", LeftoverKind::temp, false, Change::noIdentity, false, "data",
         Outcome::visible, "a (beiseitegelegt).txt"},
        {"probe empty", LeftoverKind::probe, false, Change::none, false, "", Outcome::removed, ""},
        {"probe with content", LeftoverKind::probe, false, Change::none, false, "data", Outcome::stays, ""},
        {"probe touched", LeftoverKind::probe, false, Change::oneNanosecond, false, "", Outcome::stays, ""},
        {"probe folder, empty", LeftoverKind::probe, false, Change::none, true, "", Outcome::removed, ""},
        {"undo to discard", LeftoverKind::undo, true, Change::none, false, "data", Outcome::removed, ""},
        {"undo to discard, changed", LeftoverKind::undo, true, Change::content, false, "data", Outcome::visible, "a (vorher).txt"},
        {"undo without identity", LeftoverKind::undo, false, Change::noIdentity, false, "data", Outcome::visible, "a (vorher).txt"},
        {"undo folder kept", LeftoverKind::undo, false, Change::none, true, "", Outcome::visible, "a (vorher).txt"},
        {"aside unchanged", LeftoverKind::aside, false, Change::none, false, "data", Outcome::removed, ""},
        {"aside touched", LeftoverKind::aside, false, Change::oneNanosecond, false, "data", Outcome::visible,
         "a (beiseitegelegt).txt"},
        {"aside folder", LeftoverKind::aside, false, Change::none, true, "", Outcome::visible, "a (beiseitegelegt).txt"},
        {"rn changed", LeftoverKind::rn, false, Change::content, false, "data", Outcome::restored, "a.txt"},
    };
    std::vector<std::string> hidden;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string path = fmt::format("{}/{}/.zorv-rn-0123456789abcdef.tmp", disk, i);
        if (c.folder)
            fs::create_directories(path);
        else
            write(path, c.content);
        std::optional<EntryIdentity> recorded = identity(path);
        if (c.change == Change::noIdentity) recorded.reset();
        if (c.change == Change::content) std::ofstream(path, std::ios::app) << "more";
        if (c.change == Change::oneNanosecond) touchOneNanosecond(path);
        if (c.change == Change::otherInode) replaceKeepingTimes(path);
        record(entry(c.kind, path, recorded, c.discard));
        hidden.push_back(path);
    }

    const SweepReport report = sweep();

    int removed = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string shown = fmt::format("{}/{}/{}", disk, i, c.shownAs);
        switch (c.outcome) {
            case Outcome::removed:
                ++removed;
                EXPECT_FALSE(fs::exists(hidden[i])) << c.label;
                break;
            case Outcome::stays:
                EXPECT_TRUE(fs::exists(hidden[i])) << c.label;
                break;
            case Outcome::visible:
                EXPECT_FALSE(fs::exists(hidden[i])) << c.label;
                EXPECT_TRUE(fs::exists(shown)) << c.label;
                EXPECT_TRUE(contains(report.madeVisible, shown)) << c.label;
                break;
            case Outcome::restored:
                EXPECT_TRUE(fs::exists(shown)) << c.label;
                EXPECT_TRUE(contains(report.restoredNames, shown)) << c.label;
                break;
        }
    }
    EXPECT_EQ(report.removed, removed);
    EXPECT_EQ(report.waiting, 0);
    EXPECT_EQ(report.madeVisible.size(), 6u);
    EXPECT_EQ(ledgerFiles(), 0u);
}

TEST_F(LeftoverSweepTest, TakenNamesMoveToTheNextCounterAndAFullRowWaits) {
    const std::string backup = write(disk + "/b/.zorv-backup");
    write(disk + "/b/a (vorher).txt", "someone else's");
    record(entry(LeftoverKind::undo, backup, std::nullopt));
    const std::string renamed = write(disk + "/r/.zorv-rn-1");
    write(disk + "/r/a.txt", "took the name meanwhile");
    record(entry(LeftoverKind::rn, renamed, std::nullopt));

    const std::string crowded = write(disk + "/c/.zorv-aside");
    write(disk + "/c/a (beiseitegelegt).txt");
    for (int n = 2; n <= 100; ++n) write(fmt::format("{}/c/a (beiseitegelegt {}).txt", disk, n));
    record(entry(LeftoverKind::aside, crowded, std::nullopt));

    const SweepReport report = sweep();
    EXPECT_TRUE(fs::exists(disk + "/b/a (vorher 2).txt"));
    // A renamed entry whose name was taken is no earlier version of the one that took it.
    EXPECT_TRUE(fs::exists(disk + "/r/a (beiseitegelegt).txt"));
    EXPECT_TRUE(contains(report.madeVisible, disk + "/b/a (vorher 2).txt"));
    EXPECT_EQ(report.interruptedRenames, (std::vector<FSPath>{FSPath::local(disk + "/r/a (beiseitegelegt).txt")}));
    EXPECT_TRUE(report.restoredNames.empty());
    // After 100 taken names the entry stays hidden and its record waits.
    EXPECT_TRUE(fs::exists(crowded));
    EXPECT_EQ(report.waiting, 1);
    EXPECT_EQ(ledgerFiles(), 1u);
    std::ifstream taken(disk + "/r/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "took the name meanwhile");
}

// Ledger files may be hostile: a reference name that is not one entry name never leads out of
// the entry's folder.
TEST_F(LeftoverSweepTest, AReferenceNameThatIsNoSingleNameIsNotFollowed) {
    const std::string renamed = write(disk + "/r/.zorv-rn-1");
    record(entry(LeftoverKind::rn, renamed, std::nullopt, false, "../escaped"));
    const std::string backup = write(disk + "/b/.zorv-backup");
    record(entry(LeftoverKind::undo, backup, std::nullopt, false, "../../escaped.txt"));

    const SweepReport report = sweep();
    EXPECT_TRUE(fs::exists(renamed));  // waits: it has no usable name to go back to
    EXPECT_EQ(report.waiting, 1);
    EXPECT_EQ(report.madeVisible, (std::vector<FSPath>{FSPath::local(disk + "/b/.zorv-backup (vorher)")}));
    EXPECT_FALSE(fs::exists(disk + "/escaped"));
    EXPECT_FALSE(fs::exists(temp.path() / "escaped.txt"));
}

TEST_F(LeftoverSweepTest, GoneEntriesAreDroppedAndThoseInAGoneFolderAreListed) {
    fs::create_directories(disk + "/still");
    record(entry(LeftoverKind::rn, disk + "/still/.zorv-rn-1", std::nullopt));          // folder there: dropped
    record(entry(LeftoverKind::aside, disk + "/moved/.zorv-aside", std::nullopt));      // folder gone: listed
    record(entry(LeftoverKind::undo, disk + "/moved/.zorv-backup", std::nullopt));      // listed
    record(entry(LeftoverKind::undo, disk + "/moved/.zorv-old", std::nullopt, true));   // to discard: dropped
    record(entry(LeftoverKind::temp, disk + "/moved/.zorv-temp", std::nullopt));        // dropped

    const SweepReport report = sweep();
    EXPECT_EQ(report.inMissingFolder.size(), 2u);
    EXPECT_TRUE(contains(report.inMissingFolder, disk + "/moved/.zorv-aside"));
    EXPECT_TRUE(contains(report.inMissingFolder, disk + "/moved/.zorv-backup"));
    EXPECT_EQ(report.waiting, 0);
    EXPECT_EQ(ledgerFiles(), 0u);
}

// Backups whose places a job recorded ahead in one file, with a line about the new text that was
// put there before each exchange, and the backup's own record where the launch got that far: the
// sweep removes only the new text and what undo let go, shows every original once, whichever file
// it reads first.
TEST_F(LeftoverSweepTest, ABackupsPlaceRecordedAheadShowsWhatNoOtherLineSettles) {
    for (const char* unique : {"00000000-0000-4000-8000-000000000000", "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"}) {
        SCOPED_TRACE(unique);
        const std::string folder = disk + "/" + std::string(unique).substr(0, 1);
        const std::string other = write(folder + "/other", "something else");
        enum class NewText { none, matching, replaced };  // the line about the new text put there
        struct Backup {
            const char* name;
            const char* content;         // none: never made
            NewText newText;
            std::optional<bool> record;  // the backup's own record: to discard or to keep
            const char* shownAs;         // none: removed or never there
        };
        const Backup backups[] = {
            {"a.txt", "new", NewText::matching, std::nullopt, nullptr},           // its exchange never came
            {"b.txt", "old b", NewText::replaced, std::nullopt, "b (vorher).txt"},  // exchanged, not yet recorded
            {"c.txt", "old c", NewText::replaced, false, "c (vorher).txt"},         // exchanged and recorded
            {"d.txt", "old d", NewText::replaced, true, nullptr},                   // undo let it go
            {"e.txt", "old e", NewText::none, std::nullopt, "e (vorher).txt"},      // only the line ahead
            {"f.txt", nullptr, NewText::none, std::nullopt, nullptr},               // never made
        };
        std::vector<LeftoverEntry> ahead;
        std::vector<std::string> paths;
        for (const auto& backup : backups) {
            paths.push_back(folder + "/.zorv-undo-" + backup.name);
            if (backup.content) write(paths.back(), backup.content);
            ahead.push_back(entry(LeftoverKind::undo, paths.back(), std::nullopt, false, backup.name));
        }
        ASSERT_TRUE(dead->recordCovers(ahead));
        std::size_t shown = 0;
        for (std::size_t i = 0; i < std::size(backups); ++i) {
            if (backups[i].shownAs) ++shown;
            if (backups[i].newText == NewText::none) continue;
            const auto newText = identity(backups[i].newText == NewText::matching ? paths[i] : other);
            EXPECT_TRUE(dead->appendAhead(entry(LeftoverKind::temp, paths[i], newText, true, std::nullopt)));
            if (backups[i].record)
                record(entry(LeftoverKind::undo, paths[i], identity(paths[i]), *backups[i].record, backups[i].name));
        }
        // The file of the lines ahead sorts before or after every other file of its owner.
        for (const auto& file : dead->storedFiles())
            if (LeftoverLedger::lines(file.url)->size() > 1)
                fs::rename(file.url, ledgerRoot / ledgerFileName(dead->owner(), *Uuid::parse(unique), false));

        const SweepReport report = sweep();
        EXPECT_EQ(report.madeVisible.size(), shown) << ::testing::PrintToString(report.madeVisible);
        for (std::size_t i = 0; i < std::size(backups); ++i) {
            EXPECT_FALSE(fs::exists(paths[i])) << backups[i].name;
            if (!backups[i].shownAs) continue;
            std::ifstream in(folder + "/" + backups[i].shownAs, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), backups[i].content) << backups[i].name;
        }
        EXPECT_EQ(report.waiting, 0);
        EXPECT_EQ(ledgerFiles(), 0u);
    }
}

TEST_F(LeftoverSweepTest, EntriesOnAMissingVolumeWaitForIt) {
    const FSPath media = FSPath::local(temp.path().native() + "/media");
    volumes->volumeRoots = {media};
    const std::string onStick = media.posix() + "/STICK/dir/.zorv-backup";
    record(entry(LeftoverKind::undo, onStick, std::nullopt));
    // A volume named by its UUID that is not mounted.
    LeftoverEntry byUUID = entry(LeftoverKind::aside, "/mnt/old/x/.zorv-aside", std::nullopt);
    byUUID.location = VolumeKey{kVolume, std::nullopt, std::nullopt, "x/.zorv-aside", "/mnt/old/x/.zorv-aside"};
    record(byUUID);
    // Off the volume roots a missing path is simply gone.
    record(entry(LeftoverKind::undo, disk + "/gone/.zorv-backup", std::nullopt));

    fs::create_directories(media.posix() + "/STICK");  // a mount-point folder left behind proves nothing
    SweepReport report = sweep();
    EXPECT_EQ(report.waiting, 2);
    EXPECT_EQ(report.inMissingFolder, (std::vector<FSPath>{FSPath::local(disk + "/gone/.zorv-backup")}));
    EXPECT_EQ(ledgerFiles(), 2u);

    // Mounted again (the UUID volume at another mount point): both are handled.
    volumes->mountPoints = {media.posix() + "/STICK"};
    volumes->mountedNow.insert({kVolume, disk + "/again"});
    const std::string aside = write(disk + "/again/x/.zorv-aside");
    report = sweep();
    EXPECT_EQ(report.waiting, 0);
    EXPECT_TRUE(contains(report.inMissingFolder, onStick));
    EXPECT_TRUE(contains(report.madeVisible, disk + "/again/x/a (beiseitegelegt).txt"));
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_EQ(ledgerFiles(), 0u);
}

TEST_F(LeftoverSweepTest, OnlyFilesOfDeadOwnersAreReadAndBrokenOnesAreHandledByTheirKind) {
    const std::string probe = write(disk + "/probe", "");
    const auto live = makeLedger(Uuid::random());
    live->arm();
    ledger->arm();
    (void)live->record(entry(LeftoverKind::probe, probe, identity(probe)));
    (void)ledger->record(entry(LeftoverKind::probe, probe, identity(probe)));

    auto raw = [&](const std::string& content, bool rewrite = false) {
        const auto path = ledgerRoot / ledgerFileName(dead->owner(), Uuid::random(), rewrite);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
    const auto rewriteLeft = raw("{\"entry\":", true);
    const auto empty = raw("");
    const auto onlyReservation = raw(
        "{\"reservation\":{\"identity\":{\"id\":{\"inode\":{\"dev\":1,\"ino\":2}},\"modified\":{\"nanoseconds\":0,\"seconds\":1},"
        "\"size\":0},\"location\":{\"absolutePath\":\"/x\",\"relativePath\":\"/x\"}}}\n");
    const auto nothingUsable = raw("{}\n");
    const auto link = ledgerRoot / ledgerFileName(dead->owner(), Uuid::random(), false);
    fs::create_symlink(empty, link);  // unreadable: waits, at every sweep

    for (int run = 0; run < 2; ++run) {
        const SweepReport report = sweep({live->owner()});
        EXPECT_EQ(report, (SweepReport{{}, {}, 0, 1, {}, {}}));
        EXPECT_TRUE(fs::exists(probe));
        EXPECT_FALSE(fs::exists(rewriteLeft));
        EXPECT_FALSE(fs::exists(empty));
        EXPECT_FALSE(fs::exists(onlyReservation));
        EXPECT_FALSE(fs::exists(nothingUsable));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ledgerFiles(), 3u);  // the live owner's, our own and the link
    }
}

TEST_F(LeftoverSweepTest, JobHeadersRemoveOnlyTheirOwnRegularTemporaries) {
    const std::uint64_t token = 0x00ab'cdef'0123'4567;
    const std::string folder = disk + "/job";
    const std::string mine = write(folder + "/" + jobTemp(token, 1));
    const std::string sidecar = write(folder + "/._" + jobTemp(token, 2));
    const std::string otherJob = write(folder + "/" + jobTemp(token + 1, 3));
    const std::string upper = write(folder + "/" + fmt::format(".zorv-{:016x}-{:016X}.tmp", token, 0xABCDEFull));
    const std::string user = write(folder + "/notes.txt");
    fs::create_directories(folder + "/" + jobTemp(token, 4));
    fs::create_symlink(user, folder + "/" + jobTemp(token, 5));
    const std::string gone = disk + "/removed-meanwhile";

    const auto job = dead->recordJob(token, VolumeKey::plain("/"), {folder, gone});
    ASSERT_TRUE(job);
    // Cut short by a crash in the middle of appending a reservation: the header still counts.
    std::ofstream(job->file, std::ios::app) << "{\"reservation\":{\"identity\":";

    const SweepReport report = sweep();
    EXPECT_EQ(report.removed, 2);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(sidecar));
    for (const auto& stays : {otherJob, upper, user}) EXPECT_TRUE(fs::exists(stays)) << stays;
    EXPECT_TRUE(fs::is_directory(folder + "/" + jobTemp(token, 4)));
    EXPECT_TRUE(fs::is_symlink(folder + "/" + jobTemp(token, 5)));
    EXPECT_EQ(report.waiting, 0);
    EXPECT_EQ(ledgerFiles(), 0u);
}

TEST_F(LeftoverSweepTest, AJobWaitsForFoldersItCannotReadButNotForABadToken) {
    const std::uint64_t token = 7;
    const std::string notAFolder = write(disk + "/plain-file");
    const std::string kept = write(disk + "/f/" + jobTemp(token, 1));
    ASSERT_TRUE(dead->recordJob(token, VolumeKey::plain("/"), {disk + "/f", notAFolder}));

    // A token that is no number: deleted without a look at its folders, even one on a missing volume.
    const FSPath media = FSPath::local(temp.path().native() + "/media");
    volumes->volumeRoots = {media};
    std::string header = LedgerLine{std::nullopt, LedgerLine::JobHeader{"zz", VolumeKey::plain("/"), {media.posix() + "/STICK"}, dead->owner()},
                                    std::nullopt, std::nullopt}
                             .encode()
                             .dump();
    std::ofstream(ledgerRoot / ledgerFileName(dead->owner(), Uuid::random(), false)) << header << "\n";

    const SweepReport report = sweep();
    EXPECT_EQ(report.removed, 1);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(report.waiting, 1);  // the job with the unlistable folder
    EXPECT_EQ(ledgerFiles(), 1u);
}

TEST_F(LeftoverSweepTest, ReservationsRemoveOnlyTheUnchangedEmptyProbe) {
    const std::string probe = write(disk + "/t/IMG_1.jpg", "");
    const std::string written = write(disk + "/t/IMG_2.jpg", "");
    const std::string replaced = write(disk + "/t/IMG_3.jpg", "");
    auto job = dead->recordJob(42, VolumeKey::plain("/"), {});
    ASSERT_TRUE(job);
    for (const auto& path : {probe, written, replaced, disk + "/t/IMG_4.jpg"}) {
        const auto id = fs::exists(path) ? identity(path) : identity(probe);
        dead->appendReservation(*job, VolumeKey::plain(path), id);
    }
    std::ofstream(written, std::ios::app) << "photo";
    replaceKeepingTimes(replaced);

    const SweepReport report = sweep();
    EXPECT_EQ(report.removed, 1);
    EXPECT_FALSE(fs::exists(probe));
    EXPECT_TRUE(fs::exists(written));
    EXPECT_TRUE(fs::exists(replaced));
    EXPECT_EQ(ledgerFiles(), 0u);
}

TEST(LeftoverVolumesMissing, OnlyTheMountTableProvesAVolumeUnderAVolumeRoot) {
    const std::vector<FSPath> roots{FSPath::local("/media/anna"), FSPath::local("/mnt")};
    const std::vector<std::string> mounted{"/media/anna/USB", "/mnt"};
    struct Case {
        const char* path;
        bool missing;
    };
    const Case cases[] = {
        {"/media/anna/USB/a/b", false}, {"/media/anna/Backup/a", true}, {"/media/anna/Backup", true},
        {"/mnt/data/x", true},          {"/media/anna", false},         {"/home/anna/x", false},
        {"/media/annabel/x/y", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemLeftoverVolumes::liesOnMissingVolume(FSPath::local(c.path), roots, mounted), c.missing) << c.path;
}

}  // namespace
}  // namespace zorvik::fileops
