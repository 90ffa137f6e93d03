#include "FileOps/Planning/Preflight.h"

#include "FileOps/Planning/TreeWalker.h"
#include "FileOps/Support/FaultyFileSystem.h"
#include "FileOps/Support/ScriptedTree.h"
#include "PlanningFixture.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/time.h>

#include <algorithm>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::LocalTarget;
using testing::sourceEntry;

const std::unordered_map<FSPath, FSPath> noHolds;

void setModified(const std::filesystem::path& path, std::int64_t seconds) {
    const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes(path.c_str(), times);
}

struct LocalFixture : LocalTarget {
    platform::testing::TempFolder sources;
    FSPath src(const std::string& name) const { return FSPath::local((sources.path() / name).string()); }
    void put(const std::filesystem::path& path, const std::string& bytes, std::int64_t mtime = 1'700'000'000) {
        std::ofstream(path) << bytes;
        setModified(path, mtime);
    }
    WalkedEntry entry(const FSPath& path) { return source(path.posix()); }
};

TEST(Preflight, LocalTargetConflictsInOrderAndTargetUnchanged) {
    LocalFixture f;
    f.put(f.temp.path() / "same.txt", "s");
    std::filesystem::create_directory(f.temp.path() / "dir");
    f.put(f.temp.path() / "other.txt", "xy");
    f.put(f.temp.path() / "ident.txt", "abc");
    f.put(f.sources.path() / "dir", "file");
    f.put(f.sources.path() / "other.txt", "abc");
    f.put(f.sources.path() / "ident.txt", "abc");
    f.put(f.sources.path() / "new.txt", "n");
    f.put(f.sources.path() / "near.txt", "abc", 1'700'000'001);
    f.put(f.temp.path() / "near.txt", "abc");
    const auto before = f.names();

    const FSPath longSource = FSPath::local("/s/" + std::string(256, 'a'));
    std::vector<WalkedEntry> entries = {f.entry(f.at("same.txt")),      f.entry(f.src("dir")),
                                        f.entry(f.src("other.txt")),    f.entry(f.src("ident.txt")),
                                        sourceEntry(longSource),        f.entry(f.src("new.txt")),
                                        f.entry(f.src("near.txt"))};
    auto report = Preflight::run(entries, false, f.folder(), f.fs, "ext4", noHolds, nullptr);
    ASSERT_TRUE(report) << report.error().describe();
    // Whether the temporary folder keeps extended attributes is the machine's business.
    std::erase_if(report->conflicts, [](const Conflict& c) { return c.kind == ConflictKind::metadataLoss; });

    auto c = [&](ConflictKind kind, const FSPath& source, const std::string& name, std::optional<std::string> detail) {
        return Conflict{kind, source, f.at(name), std::move(detail)};
    };
    const std::vector<Conflict> expected = {
        {ConflictKind::sourceIncomplete, f.at("same.txt"), f.folder(), std::nullopt},
        c(ConflictKind::sameFile, f.at("same.txt"), "same.txt", "same.txt"),
        c(ConflictKind::directoryCollision, f.src("dir"), "dir", "dir"),
        c(ConflictKind::fileCollision, f.src("other.txt"), "other.txt", "other.txt"),
        c(ConflictKind::identicalFile, f.src("ident.txt"), "ident.txt", "ident.txt"),
        c(ConflictKind::nameTooLong, longSource, std::string(256, 'a'), "256"),
        c(ConflictKind::fileCollision, f.src("near.txt"), "near.txt", "near.txt"),  // 1 s apart, both local
    };
    EXPECT_EQ(report->conflicts, expected);
    EXPECT_TRUE(report->availableBytes.has_value());
    std::int64_t required = 0;
    for (const auto& e : entries) required += e.item.kind == FileKind::file ? e.item.physicalSize : 0;
    EXPECT_EQ(report->requiredBytes, required);
    EXPECT_EQ(f.names(), before);
}

// Where the volume tells names apart by their bytes, the target's listing answers for the names:
// the report is the one that probing every name by creation gives, with one placeholder made.
TEST(Preflight, ExactNamesAreAnsweredByTheListingWithTheSameReport) {
    LocalFixture f;
    f.put(f.temp.path() / "ident.txt", "abc");
    f.put(f.temp.path() / "other.txt", "xy");
    f.put(f.temp.path() / "Case.txt", "c");
    f.put(f.temp.path() / "\xC3\xBC" "ber.txt", "c");  // über.txt, composed
    std::vector<WalkedEntry> entries;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "n" + std::to_string(i);
        f.put(f.sources.path() / name, "x");
        entries.push_back(f.entry(f.src(name)));
    }
    for (const char* name : {"ident.txt", "other.txt", "case.txt", "u\xCC\x88" "ber.txt"}) {
        f.put(f.sources.path() / name, "abc");
        entries.push_back(f.entry(f.src(name)));
    }
    std::filesystem::create_directory(f.sources.path() / "sub");
    f.put(f.sources.path() / "sub" / "n0", "y");
    entries.push_back(f.entry(f.src("sub/n0")));
    const auto before = f.names();

    // The entries created in the target while `run` runs.
    auto creations = [&](const std::function<void()>& run) {
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(watch, 0);
        EXPECT_GE(::inotify_add_watch(watch, f.temp.path().c_str(), IN_CREATE), 0);
        run();
        int created = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;
                 at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                ++created;
        }
        ::close(watch);
        return created;
    };
    testsupport::FaultyFileSystem probing(f.fs);  // no batch backend: every name is probed by creation
    std::optional<std::expected<PreflightReport, AnyError>> probed, listed;
    const int placeholders = creations([&] { probed = Preflight::run(entries, true, f.folder(), probing, "ext4", noHolds, nullptr); });
    const int made = creations([&] { listed = Preflight::run(entries, true, f.folder(), f.fs, "ext4", noHolds, nullptr); });

    ASSERT_TRUE(*probed) << probed->error().describe();
    ASSERT_TRUE(*listed) << listed->error().describe();
    EXPECT_EQ((*listed)->conflicts, (*probed)->conflicts);
    EXPECT_EQ((*listed)->requiredBytes, (*probed)->requiredBytes);
    const auto sameName = [](const Conflict& c) { return c.kind == ConflictKind::sourceInternalCollision; };
    EXPECT_EQ(std::ranges::count_if((*listed)->conflicts, sameName), 1);
    // Other spellings are other files here: neither the decomposed "über.txt" nor "case.txt" meets one.
    for (const Conflict& c : (*listed)->conflicts)
        EXPECT_TRUE(c.kind != ConflictKind::caseFoldCollision && c.kind != ConflictKind::normalizationFoldCollision)
            << c.plannedTarget.posix();
    EXPECT_EQ(probing.creates, static_cast<int>(entries.size()));
    EXPECT_GE(placeholders, 40);
    EXPECT_EQ(made, f.fs.namesAreExact(f.folder()) ? 1 : placeholders);
    EXPECT_EQ(f.names(), before);
}

// Every name taken: the report is the one that probing each name by creation gives, in a folder
// that takes new entries and in one that does not, and the probe that told it is gone again.
TEST(Preflight, TakenNamesFirstGiveTheReportOfProbingEachName) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable);
        if (!writable && ::geteuid() == 0) continue;  // root writes anyway
        LocalFixture f;
        std::vector<WalkedEntry> entries;
        for (int i = 0; i < 30; ++i) {
            const std::string name = "t" + std::to_string(i);
            f.put(f.temp.path() / name, "old");
            f.put(f.sources.path() / name, "new");
            entries.push_back(f.entry(f.src(name)));
        }
        f.put(f.sources.path() / "free", "x");
        entries.push_back(f.entry(f.src("free")));
        const auto before = f.names();
        if (!writable) std::filesystem::permissions(f.temp.path(), std::filesystem::perms::owner_write,
                                                    std::filesystem::perm_options::remove);
        testsupport::FaultyFileSystem probing(f.fs);  // no batch backend: every name is probed by creation
        auto probed = Preflight::run(entries, true, f.folder(), probing, "ext4", noHolds, nullptr);
        auto listed = Preflight::run(entries, true, f.folder(), f.fs, "ext4", noHolds, nullptr);
        std::filesystem::permissions(f.temp.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        ASSERT_TRUE(probed) << probed.error().describe();
        ASSERT_TRUE(listed) << listed.error().describe();
        EXPECT_EQ(listed->conflicts, probed->conflicts);
        // Whether the temporary folder keeps extended attributes is the machine's business.
        std::erase_if(listed->conflicts, [](const Conflict& c) { return c.kind == ConflictKind::metadataLoss; });
        EXPECT_EQ(listed->conflicts.size(), 30u);  // one per taken name
        EXPECT_EQ(f.names(), before);
    }
}

TEST(Preflight, FailedCreateRemovesEarlierProbesAndCapacityMayBeUnknown) {
    LocalFixture f;
    std::vector<WalkedEntry> entries;
    for (const char* name : {"a", "b", "c", "d"}) {
        f.put(f.sources.path() / name, "x");
        entries.push_back(f.entry(f.src(name)));
    }
    testsupport::FaultyFileSystem faulty(f.fs);
    faulty.capacityFault = AnyError(PosixError(ENOTSUP));
    auto report = Preflight::run(entries, true, f.folder(), faulty, "ext4", noHolds, nullptr);
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->availableBytes.has_value());
    EXPECT_TRUE(report->conflicts.empty());

    faulty.capacityFault.reset();
    faulty.creates = 0;
    faulty.createFault = [](int number, const FSPath& path) -> std::optional<AnyError> {
        if (number == 3) return WriteError::posix(ENOSPC, path);
        return std::nullopt;
    };
    report = Preflight::run(entries, true, f.folder(), faulty, "ext4", noHolds, nullptr);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().errnoValue(), ENOSPC);
    EXPECT_EQ(faulty.creates, 3);
    EXPECT_TRUE(f.names().empty());

    faulty.createFault = nullptr;
    faulty.capacityFault = AnyError(PosixError(EIO));
    report = Preflight::run(entries, true, f.folder(), faulty, "ext4", noHolds, nullptr);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().errnoValue(), EIO);
}

TEST(Preflight, UnremovableProbeFailsTheRunAndReplacedOnesSurvive) {
    LocalFixture f;
    for (const char* name : {"a", "b"}) f.put(f.sources.path() / name, "x");
    testsupport::FaultyFileSystem faulty(f.fs);
    faulty.removeFault = [&](const FSPath& path) -> std::optional<AnyError> {
        if (path != f.at("a")) return std::nullopt;
        // Meanwhile another program put its own file under the next probe's name.
        std::filesystem::remove(f.temp.path() / "b");
        std::ofstream(f.temp.path() / "b");
        return WriteError::posix(EACCES, path);
    };
    auto report = Preflight::run(std::vector{f.entry(f.src("a")), f.entry(f.src("b"))}, true, f.folder(), faulty,
                                 "ext4", noHolds, nullptr);
    ASSERT_FALSE(report);
    const auto* error = report.error().as<PreflightError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, PreflightError::probeCleanupIncomplete({f.at("a")}));
    EXPECT_TRUE(f.names().contains("b"));
}

TEST(Preflight, HeldNamesAreTheirHoldersNotOccupants) {
    LocalFixture f;
    f.put(f.temp.path() / "x.txt", "");  // the planning's own placeholder
    f.put(f.sources.path() / "x.txt", "abc");
    const FSPath holder = FSPath::local("/elsewhere/x.txt");
    const std::unordered_map<FSPath, FSPath> reserved = {{f.at("x.txt"), holder}};
    auto report =
        Preflight::run(std::vector{f.entry(f.src("x.txt"))}, true, f.folder(), f.fs, "ext4", reserved, nullptr);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->conflicts, (std::vector<Conflict>{{ConflictKind::sourceInternalCollision, f.src("x.txt"),
                                                         f.at("x.txt"), holder.posix()}}));
}

// A server that answers look-ups ignoring case and composition, as some do.
class FoldingServer : public testsupport::ScriptedTree {
public:
    FSResult<FileItem> stat(const FSPath& path) override {
        ++lookUps;
        for (const auto& item : items)
            if (Preflight::folded(item.name) == Preflight::folded(*path.lastComponent())) return item;
        return std::unexpected(ReadError::posix(ENOENT, path));
    }
    FSResult<std::int64_t> availableCapacity(const FSPath&) override { return 1000; }
    std::vector<FileItem> items;
    int lookUps = 0;
};

TEST(Preflight, ServerTargetFoldsNamesAndLooksUpOnlyNearMisses) {
    FoldingServer server;
    const FSPath target(FSEndpoint::sftp(SFTPConnectionID()), "/t");
    const std::string nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
    server.items = {testsupport::itemNamed("Foo.txt", FileKind::file, 10, 3),
                    testsupport::itemNamed(nfd, FileKind::file, 11, 3),
                    testsupport::itemNamed("same", FileKind::file, 12, 3),
                    testsupport::itemNamed("FOO.txt", FileKind::file, 13, 3)};
    server.setFolder(target, server.items);
    server.capabilitiesByTarget[target.posix()] = FSCapabilities{.probed = true, .extendedAttr = false};

    auto entry = [](const std::string& name, std::uint64_t ino, std::int64_t seconds = 1'700'000'000) {
        WalkedEntry e{testsupport::itemNamed(name, FileKind::file, ino, 3), FSPath::local("/s/" + name), {}, 0};
        e.item.modified.seconds = seconds;
        return e;
    };
    const std::vector<WalkedEntry> entries = {entry("foo.txt", 1), entry(nfc, 2), entry("a.txt", 3),
                                              entry("A.txt", 4), entry("same", 5, 1'700'000'001)};
    auto report = Preflight::run(entries, true, target, server, "sftp", noHolds, nullptr);
    ASSERT_TRUE(report) << report.error().describe();
    auto at = [&](const std::string& name) { return target.appending(name); };
    const std::vector<Conflict> expected = {
        {ConflictKind::metadataLoss, entries[0].path, target, "sftp"},
        // Of the names that fold alike the first in byte order, whatever order they were listed in.
        {ConflictKind::caseFoldCollision, entries[0].path, at("foo.txt"), "FOO.txt"},
        {ConflictKind::normalizationFoldCollision, entries[1].path, at(nfc), nfd},
        {ConflictKind::sourceInternalCollision, entries[3].path, at("A.txt"), "a.txt"},
        {ConflictKind::identicalFile, entries[4].path, at("same"), "same"},  // within the server's window
    };
    EXPECT_EQ(report->conflicts, expected);
    EXPECT_EQ(server.lookUps, 2);  // only the two names that fold onto an occupant
    EXPECT_EQ(server.calls("createExclusive"), 0);
    EXPECT_EQ(report->availableBytes, 1000);
}

TEST(Preflight, MisbehavingListingIsUnreadableBeforeAnythingIsCreated) {
    const FSPath target = FSPath::local("/t");
    const auto item = testsupport::itemNamed("x", FileKind::file, 1);
    const std::vector<testsupport::ScriptedTree::Script> scripts = {
        {{ListingEvent::batch({item})}, std::nullopt},                                       // no end
        {{ListingEvent::end({}), ListingEvent::batch({item})}, std::nullopt},                // batch after end
        {{}, AnyError(ReadError::posix(EIO, target))},                                       // failing stream
    };
    for (const auto& script : scripts) {
        testsupport::ScriptedTree fs;
        fs.setScript(target, script);
        auto report = Preflight::run(std::vector{sourceEntry(FSPath::local("/s/a"))}, true, target, fs, "ext4",
                                     noHolds, nullptr);
        ASSERT_FALSE(report);
        const auto* error = report.error().as<PreflightError>();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(*error, PreflightError::targetUnreadable(target));
        EXPECT_EQ(fs.calls("createExclusive"), 0);
    }

    testsupport::ScriptedTree empty;
    empty.setScript(target, {{ListingEvent::end({})}, std::nullopt});
    auto report = Preflight::run({}, true, target, empty, "ext4", noHolds, nullptr);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->conflicts.empty());
    EXPECT_EQ(report->requiredBytes, 0);
}

}  // namespace
}  // namespace zorvik::fileops
