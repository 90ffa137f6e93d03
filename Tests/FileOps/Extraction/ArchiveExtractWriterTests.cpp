// The local extract writer in real folders: confinement below the root, commits and their
// fallbacks, the rescue of a folder that could not be swapped back, and cleanup.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Extraction/ArchiveExtractWriter.h"
#include "FileOps/Extraction/ExtractionFixture.h"
#include "FileOps/Leftovers/FakeLeftoverVolumes.h"
#include "FileOps/Leftovers/LeftoverJob.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ChildProcess.h"
#include "Platform/Log.h"
#include "Platform/TempFolder.h"
#include "Support/FailureOf.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zorvik::fileops;
using namespace zorvik::fileops::testing;
using zorvik::filekitcore::AnyError;
using zorvik::filekitcore::ArchiveExtractFinding;
using zorvik::filekitcore::ArchiveSkipReason;
using zorvik::filekitcore::CommitMode;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::TaskContext;
using zorvik::filekitcore::WriteError;
namespace fs = std::filesystem;
using W = ArchiveExtractWriter;

namespace ZORVIK_UNITY_ID {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
}

AnyError finding(ArchiveExtractFinding f) { return ArchiveExtractFailure(std::move(f)); }

class ExtractWriter : public ::testing::Test {
protected:
    FSPath root() const { return FSPath::local(dir.path().string()); }
    fs::path at(const std::string& rel) const { return dir.path() / rel; }
    W::Result<W::FileResult> put(const std::vector<std::string>& components, const std::string& bytes,
                                 CommitMode mode = CommitMode::create, W::FileContext context = {}) {
        BytesSource source(bytes);
        context.declaredBytes = static_cast<std::int64_t>(bytes.size());
        return W::writeFile(components, root(), mode, source, W::FileMetadata(0644, std::nullopt), context);
    }

    zorvik::platform::testing::TempFolder dir;
};

TEST_F(ExtractWriter, BadComponentsAndForeignRootsAreRefusedBeforeAnythingIsCreated) {
    const std::vector<std::vector<std::string>> bad = {
        {}, {".."}, {"."}, {""}, {"a", "..", "b"}, {"a/b"}, {std::string("a\0b", 3)}, {"ok", ""}};
    for (const auto& components : bad) {
        auto result = W::makeDirectory(components, root(), std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().errnoValue(), EINVAL);
        EXPECT_FALSE(put(components, "x"));
    }
    const FSPath server(zorvik::filekitcore::FSEndpoint::sftp({}), dir.path().string());
    EXPECT_EQ(FAILURE_OF(W::makeDirectory({"a"}, server, std::nullopt)).errnoValue(), EINVAL);
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST_F(ExtractWriter, AFolderOnTheWayThatIsALinkIsRefusedAlsoWhenItAppearsBetweenEntries) {
    fs::create_directories(at("inside"));
    fs::create_directory_symlink("inside", at("via"));
    EXPECT_EQ(FAILURE_OF(put({"via", "f"}, "x")), finding(ArchiveExtractFinding::linkInPath()));
    EXPECT_TRUE(fs::is_empty(at("inside")));

    // The root's own path may contain links.
    fs::create_directory_symlink(dir.path(), at("rootlink"));
    ASSERT_TRUE(W::makeDirectory({"d"}, FSPath::local(at("rootlink").string()), std::nullopt));

    // A folder made by one entry and swapped for a link before the next.
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    fs::remove(at("d"));
    fs::create_directory_symlink(outside, at("d"));
    EXPECT_EQ(FAILURE_OF(put({"d", "f"}, "x")), finding(ArchiveExtractFinding::linkInPath()));
    EXPECT_EQ(FAILURE_OF(W::makeDirectory({"d", "e"}, root(), std::nullopt)),
              finding(ArchiveExtractFinding::linkInPath()));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(ArchiveExtractWriterLinks, ConfinementTable) {
    struct Case {
        const char* target;
        std::int64_t depth;
        bool inside;
    };
    const Case cases[] = {
        {"../x", 1, true},  {"../../x", 1, false}, {"./../x", 1, true}, {"a/../b", 1, false},
        {"/etc", 1, false}, {"", 1, false},        {"../x", 0, false},  {"a//b", 0, true},
        {".", 0, true},     {"x", -1, false},
    };
    for (const auto& c : cases) EXPECT_EQ(W::symlinkStaysInside(c.target, c.depth), c.inside) << c.target;
    EXPECT_FALSE(W::symlinkStaysInside(std::string("a\0b", 3), 3));
}

TEST_F(ExtractWriter, LinksAreMadeOnlyWhenConfined) {
    fs::create_directories(at("d"));
    EXPECT_EQ(*W::createSymlink({"d", "up"}, root(), "../x"), ArchiveExtractOutcome::written());
    EXPECT_EQ(fs::read_symlink(at("d/up")), "../x");
    EXPECT_EQ(*W::createSymlink({"d", "out"}, root(), "../../x"),
              ArchiveExtractOutcome::skipped(ArchiveSkipReason::symlinkOutward));
    EXPECT_EQ(*W::createSymlink({"abs"}, root(), "/etc"), ArchiveExtractOutcome::skipped(ArchiveSkipReason::symlinkOutward));
    EXPECT_EQ(namesIn(at("d")), std::vector<std::string>{"up"});
    EXPECT_EQ(FAILURE_OF(W::createSymlink({"d", "up"}, root(), "y")).errnoValue(), EEXIST);
    EXPECT_EQ(FAILURE_OF(W::makeDirectory({"d"}, root(), std::nullopt)).errnoValue(), EEXIST);
}

TEST_F(ExtractWriter, CreateNeverReplacesAndOverwriteNeedsAFile) {
    std::ofstream(at("taken")) << "mine";
    EXPECT_EQ(FAILURE_OF(put({"taken"}, "new")), AnyError(WriteError::posix(EEXIST, root().appending("taken"))));
    EXPECT_EQ(readFile(at("taken")), "mine");
    EXPECT_EQ(FAILURE_OF(put({"missing"}, "new", CommitMode::overwrite)).errnoValue(), ENOENT);
    fs::create_directories(at("folder/keep"));
    EXPECT_EQ(FAILURE_OF(put({"folder"}, "new", CommitMode::overwrite)).errnoValue(), EISDIR);
    EXPECT_TRUE(fs::exists(at("folder/keep")));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "taken"}));

    ASSERT_TRUE(put({"taken"}, "replaced", CommitMode::overwrite));
    EXPECT_EQ(readFile(at("taken")), "replaced");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "taken"}));
}

TEST_F(ExtractWriter, WrittenFileKeepsOnlyThePermissionBitsAndTheTime) {
    BytesSource source("data");
    W::FileContext context;
    context.declaredBytes = 4;
    const auto when = std::chrono::system_clock::from_time_t(1'500'000'000) + std::chrono::nanoseconds(123);
    auto result = W::writeFile({"f"}, root(), CommitMode::create, source, W::FileMetadata(06755 | 01000, when), context);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(*result, (W::FileResult{4, false}));
    struct stat st {};
    ASSERT_EQ(::stat(at("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123);
}

// Renames through the real call, except the flags a test takes away.
W::RenameFunction withoutFlags(unsigned missing, std::vector<unsigned>* calls = nullptr) {
    return [missing, calls](int a, const std::string& b, int c, const std::string& d, unsigned flags) {
        if (calls) calls->push_back(flags);
        if (flags & missing) return EINVAL;
        return W::systemRename(a, b, c, d, flags);
    };
}

TEST_F(ExtractWriter, FallbacksWithoutExclusiveRenameOrSwap) {
    std::vector<unsigned> calls;
    W::FileContext context;
    context.rename = withoutFlags(W::renameNoReplace | W::renameExchange, &calls);
    // Create claims the name with a hard link: no plain rename, so never an empty file under it.
    ASSERT_TRUE(put({"a"}, "link path", CommitMode::create, context));
    EXPECT_EQ(readFile(at("a")), "link path");
    EXPECT_EQ(calls, std::vector<unsigned>{W::renameNoReplace});

    // Where hard links are refused: a placeholder, which the taken name refuses too.
    context.link = [](int, const std::string&, int, const std::string&) { return EPERM; };
    ASSERT_TRUE(put({"b"}, "placeholder path", CommitMode::create, context));
    EXPECT_EQ(readFile(at("b")), "placeholder path");
    EXPECT_EQ(FAILURE_OF(put({"b"}, "again", CommitMode::create, context)).errnoValue(), EEXIST);
    EXPECT_EQ(readFile(at("b")), "placeholder path");

    // Overwrite without swap: a plain rename.
    ASSERT_TRUE(put({"a"}, "plain", CommitMode::overwrite, context));
    EXPECT_EQ(readFile(at("a")), "plain");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ExtractWriter, AKillBetweenTheStepsOfACreateNeverLeavesAShortFileUnderTheName) {
    const std::string bytes(300'000, 'c');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        W::FileContext context;
        // Without exclusive rename; the process dies at any later rename.
        context.rename = [](int, const std::string&, int, const std::string&, unsigned flags) -> int {
            if (flags & W::renameNoReplace) return EINVAL;
            ::_exit(3);
        };
        auto written = put({"final"}, bytes, CommitMode::create, context);
        ::_exit(written ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(fs::exists(at("final")));
    EXPECT_EQ(readFile(at("final")), bytes);
}

TEST(ExtractWriterCrash, AKillWhileAPlaceholderHoldsTheNameLeavesNoEmptyFileAfterTheNextLaunch) {
    // Neither exclusive rename nor hard links: the name is held by an empty placeholder until the
    // plain rename, and the process dies right before that rename.
    zorvik::localfs::writetests::runInFreshProcess(
        [] {
            zorvik::platform::testing::TempFolder dir;
            zorvik::platform::testing::TempFolder support;
            const fs::path target = dir.path() / "out";
            fs::create_directories(target);
            // Volumes by table: the child looks nothing up on a thread of its own.
            auto volumes = std::make_shared<FakeLeftoverVolumes>();
            volumes->mounts[dir.path().string()] = "5D1F0C3A-0000-4000-8000-000000000001";
            volumes->mountedNow.emplace("5D1F0C3A-0000-4000-8000-000000000001", dir.path().string());
            auto ledger = std::make_shared<LeftoverLedger>(LeftoverStartup::ledgerRoot(support.path()),
                                                           zorvik::filekitcore::Uuid::random(), volumes);
            ledger->arm();
            const FSPath folder = FSPath::local(target.string());
            auto job = LeftoverJob::begin({folder}, *ledger);
            ASSERT_TRUE(job && job->covers(folder));

            const std::string bytes(200'000, 'p');
            auto outcome = zorvik::localfs::writetests::runInChild([&] {
                TaskContext::Scope scope(LeftoverScope{ledger, job, std::nullopt}.boundIn(TaskContext::current()));
                W::FileContext context;
                context.rename = [](int a, const std::string& b, int c, const std::string& d, unsigned flags) {
                    if (flags != 0) return EINVAL;
                    if (d == "final") zorvik::localfs::writetests::dieNow();
                    return W::systemRename(a, b, c, d, flags);
                };
                context.link = [](int, const std::string&, int, const std::string&) { return EPERM; };
                context.declaredBytes = static_cast<std::int64_t>(bytes.size());
                BytesSource source(bytes);
                (void)W::writeFile({"final"}, folder, CommitMode::create, source, W::FileMetadata(0644, std::nullopt),
                                   context);
                return 0;
            });
            ASSERT_EQ(outcome.signal, SIGKILL) << "the rename onto the placeholder was not reached";
            ASSERT_EQ(fs::file_size(target / "final"), 0u);

            auto local = std::make_shared<zorvik::localfs::LocalFS>(
                std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
            auto next = std::make_shared<LeftoverLedger>(LeftoverStartup::ledgerRoot(support.path()),
                                                         zorvik::filekitcore::Uuid::random(), volumes);
            const auto launch = LeftoverStartup::run(next, LeftoverStartup::lockRoot(support.path()), local, volumes);
            ASSERT_TRUE(launch.lock);
            EXPECT_EQ(launch.report.waiting, 0);
            // The placeholder and the temporary file are both gone: the extraction never happened.
            EXPECT_EQ(namesIn(target), std::vector<std::string>{});
        },
        std::chrono::seconds(120));
}

TEST_F(ExtractWriter, AFolderSwappedInIsSwappedBackOrRescued) {
    auto racing = [&](bool swapBackFails) {
        auto swaps = std::make_shared<int>(0);
        W::FileContext context;
        context.rename = [this, swaps, swapBackFails](int a, const std::string& b, int c, const std::string& d,
                                                      unsigned flags) {
            if (flags & W::renameExchange) {
                if (++*swaps == 1) {  // a folder takes the name between the check and the swap
                    fs::remove(at(d));
                    fs::create_directories(at(d) / "content");
                } else if (swapBackFails) {
                    return EIO;
                }
            }
            return W::systemRename(a, b, c, d, flags);
        };
        return context;
    };

    std::ofstream(at("t")) << "old";
    EXPECT_EQ(FAILURE_OF(put({"t"}, "new", CommitMode::overwrite, racing(false))).errnoValue(), EISDIR);
    EXPECT_TRUE(fs::exists(at("t/content")));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"t"});

    fs::remove_all(at("t"));
    std::ofstream(at("t")) << "old";
    EXPECT_EQ(FAILURE_OF(put({"t"}, "new", CommitMode::overwrite, racing(true))),
              finding(ArchiveExtractFinding::folderRescued("t (gerettet)")));
    EXPECT_EQ(readFile(at("t")), "new");
    EXPECT_TRUE(fs::exists(at("t (gerettet)/content")));

    fs::remove(at("t"));
    std::ofstream(at("t")) << "old";
    EXPECT_EQ(FAILURE_OF(put({"t"}, "new", CommitMode::overwrite, racing(true))),
              finding(ArchiveExtractFinding::folderRescued("t (gerettet 2)")));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"t", "t (gerettet 2)", "t (gerettet)"}));
}

TEST_F(ExtractWriter, AnUnremovableTemporaryMarksTheJobAndIsLogged) {
    fs::create_directories(at("locked"));
    const fs::path locked = at("locked");
    auto job = std::make_shared<LeftoverJob>(7, std::vector<zorvik::fileops::JobRecord>{},
                                             std::unordered_set<FSPath>{});
    TaskContext::Scope scope(TaskContext::current().withValue(LeftoverScope{nullptr, job, std::nullopt}));
    std::vector<std::string> lines;
    zorvik::platform::LogCapture capture([&](const zorvik::platform::LogLine& line) {
        if (line.category == "commit") lines.push_back(line.message);
    });

    const bool root = ::geteuid() == 0;
    BytesSource source("abc");
    bool lockedIt = false;
    source.onRead = [&]() -> std::expected<void, AnyError> {
        // The folder refuses removals from now on: immutable for root, read-only for others.
        const int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (root) {
            lockedIt = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                       (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        } else {
            lockedIt = ::fchmod(fd, 0555) == 0;
        }
        ::close(fd);
        return std::unexpected(AnyError(zorvik::filekitcore::PosixError(EIO)));
    };
    W::FileContext context;
    auto result = W::writeFile({"locked", "f"}, root ? FSPath::local(dir.path().string()) : this->root(),
                               CommitMode::create, source, W::FileMetadata(0644, std::nullopt), context);
    auto unlock = [&] {
        const int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (root && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::fchmod(fd, 0755);
        ::close(fd);
    };
    unlock();
    if (!lockedIt) GTEST_SKIP() << "this volume cannot lock a folder against removals";
    EXPECT_EQ(FAILURE_OF(result), AnyError(WriteError::posix(EIO, this->root().appending("locked").appending("f"))));
    EXPECT_TRUE(job->leftBehind());
    EXPECT_NE(std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("Temp blieb nach Fehlschlag liegen: "); }),
              lines.end());
}

}  // namespace ZORVIK_UNITY_ID
