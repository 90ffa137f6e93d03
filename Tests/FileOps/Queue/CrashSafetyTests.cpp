// No half-written file under a final name, even after kill -9: a real launch runs a job, is
// killed with SIGKILL at a chosen point, and the next launch's sweep leaves every touched folder
// as if the job had either not run or run in full.

#include "FileKitCore/Uuid.h"
#include "Support/BuildPaths.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverNotice.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ScratchMount.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#ifdef ZORVIK_HAVE_FUSE3
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>
#include "Support/FuseMount.h"
#include "Support/PassThroughFuse.h"
#endif

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::fileops::testing {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using filekitcore::Uuid;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
// Bytes that differ from block to block, so a misplaced block shows.
std::string pattern(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x);
    }
    return out;
}

struct Scenario {
    const char* name;
    bool withoutExclusiveRename = false;
    bool replaceProbe = false;  // the parent puts a real file where the probe placeholder lay
    bool withoutHardLinks = false;  // dst/ is a FUSE volume with neither hard links nor rename flags
};

class CrashSafety : public ::testing::TestWithParam<Scenario> {
protected:
    using ScratchMount = localfs::writetests::ScratchMount;

    platform::testing::TempFolder work;
    platform::testing::TempFolder support;
    std::vector<std::unique_ptr<ScratchMount>> volumes;
    std::vector<fs::path> bound;
#ifdef ZORVIK_HAVE_FUSE3
    std::unique_ptr<testsupport::FuseMount> fuse;  // goes before the work folder it lies in
#endif
    fs::path src() const { return work.path() / "src"; }
    fs::path dst() const { return work.path() / "dst"; }

    void TearDown() override {
        for (const auto& at : bound) ::umount2(at.c_str(), MNT_DETACH);
    }

    // Puts a volume of its own under `at` (a folder of the work folder); false with the reason
    // when this machine cannot mount one.
    bool mountVolumeAt(const fs::path& at, ScratchMount::Kind kind, std::string& whyNot) {
        auto volume = ScratchMount::make(kind, whyNot);
        if (!volume) return false;
        fs::create_directories(at);
        if (::mount(volume->path().c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            whyNot = "bind mounts are not permitted here";
            return false;
        }
        bound.push_back(at);
        volumes.push_back(std::move(volume));
        return true;
    }

    // Puts a FUSE volume without hard links or rename flags under `at`, its files kept in
    // `store`; served by a thread of this process until the test ends. False with the reason
    // when this machine cannot mount one.
    bool mountLinklessVolumeAt(const fs::path& at, const fs::path& store, std::string& whyNot) {
#ifdef ZORVIK_HAVE_FUSE3
        fs::create_directories(at);
        fs::create_directories(store);
        testsupport::passthrough::backing = store.string();
        fuse = std::make_unique<testsupport::FuseMount>(at.string(), testsupport::passthrough::operationsRemovingAtOnce(), nullptr);
        if (fuse->mounted()) return true;
        fuse.reset();
        whyNot = "cannot mount a FUSE file system here";
#else
        (void)at;
        (void)store;
        whyNot = "built without libfuse3";
#endif
        return false;
    }

    // Starts the child, waits for it to name its point, kills it and reaps it. Everything the
    // child needs is made before the fork: a thread of this process may serve a FUSE volume.
    void runChildUntilItsPoint(const Scenario& s) {
        std::vector<std::string> args = {ZORVIK_CRASH_CHILD, s.name, work.path().string(), support.path().string()};
        if (s.withoutExclusiveRename) args.push_back("noexcl");
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = {"XDG_DATA_HOME=" + support.path().string()};
        for (char** e = environ; *e != nullptr; ++e)
            if (!std::string_view(*e).starts_with("XDG_DATA_HOME=")) variables.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char byte = 0;
        pollfd ready{out[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&ready, 1, 120'000) == 1 && ::read(out[0], &byte, 1) == 1)
            line.push_back(byte);
        ::close(out[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_EQ(line, std::string(s.name) + "\n") << "the child did not reach its point (exit status " << status << ")";
        ASSERT_TRUE(WIFSIGNALED(status));
    }

    std::vector<fs::path> ownNames() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::recursive_directory_iterator(work.path()))
            if (entry.path().filename().string().starts_with(".zorv-")) out.push_back(entry.path());
        return out;
    }
};

TEST_P(CrashSafety, TheNextLaunchLeavesNoHalfWrittenFileUnderAFinalName) {
    const Scenario s = GetParam();
    const std::string scenario = s.name;
    const std::string big = pattern(64 << 20, 1);
    const std::string old = pattern(1 << 20, 2);
    std::map<fs::path, std::string> meant;  // final names and what they may hold when present
    std::string whyNot;
    if (scenario == "crossmove" && !(mountVolumeAt(src(), ScratchMount::Kind::tmpfs, whyNot) &&
                                     mountVolumeAt(dst(), ScratchMount::Kind::tmpfs, whyNot)))
        GTEST_SKIP() << whyNot;
    if (scenario == "backup" && !mountVolumeAt(dst(), ScratchMount::Kind::cloning, whyNot)) GTEST_SKIP() << whyNot;
    const bool endedJob = scenario == "endedexchanged";
    const bool exchanges = scenario == "staged" || scenario == "exchanged" || endedJob;
    // Both sides alike, so that no metadata the target cannot keep stops the copy.
    if (exchanges && !(mountVolumeAt(src(), ScratchMount::Kind::tmpfs, whyNot) &&
                       mountVolumeAt(dst(), ScratchMount::Kind::tmpfs, whyNot)))
        GTEST_SKIP() << whyNot;
    const bool rotates = scenario.starts_with("batchswap") || scenario == "rotateclaimed";
    const bool swapsPairs = scenario.starts_with("pair");
    const bool renamesFolder = scenario.starts_with("folder");
    if (s.withoutHardLinks &&
        !mountLinklessVolumeAt(rotates || renamesFolder || swapsPairs ? src() : dst(), work.path() / "store", whyNot))
        GTEST_SKIP() << whyNot;
    fs::create_directories(dst());
    if (scenario == "create" || scenario == "claimed" || scenario == "claimunrecorded" || scenario == "overwrite" ||
        scenario == "backup" || exchanges) {
        // The volume that exchanges is a small one; the new file's other size tells it from the old.
        if (exchanges) write(dst() / "big", old);
        const std::string& bytes = exchanges ? pattern((1 << 20) + 4096, 3) : big;
        write(src() / "big", bytes);
        meant[dst() / "big"] = bytes;
        if (scenario == "overwrite" || scenario == "backup" || scenario == "staged") {
            if (!exchanges) write(dst() / "big", old);
            meant[dst() / "big"] = old;
        }
        if (endedJob) {
            for (auto name : {"a", "b", "c"}) {
                write(dst() / name, std::string("old ") + name);
                // An hour older than the new one: replacing it asks nothing.
                fs::last_write_time(dst() / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
                write(src() / name, std::string("new ") + name);
                meant[dst() / name] = std::string("new ") + name;
            }
        }
    } else if (scenario.starts_with("probe")) {
        write(src() / "big", "small");
        meant[dst() / "big"] = s.replaceProbe ? "a real file" : "";
    } else if (scenario == "crossmove") {
        write(src() / "big", old);
        meant[src() / "big"] = old;
        meant[dst() / "big"] = old;
    } else if (scenario == "rename" || scenario == "renamelinked" || scenario == "directlinked" ||
               scenario == "movelinked") {
        write(src() / "a", "A");
    } else if (rotates) {
        for (auto name : {"a", "b", "c"}) write(src() / name, std::string("content of ") + name);
    } else if (renamesFolder) {
        write(src() / "d" / "inside", "in d");
    } else if (swapsPairs) {
        for (auto name : {"p", "q", "r", "s"}) write(src() / name, std::string("content of ") + name);
    } else if (scenario == "many") {
        for (int i = 0; i < 200; ++i) {
            const std::string name = "f" + std::to_string(i);
            write(src() / name, pattern(4096, 10 + i));
            meant[dst() / "src" / name] = pattern(4096, 10 + i);
        }
    }

    runChildUntilItsPoint(s);
    if (HasFatalFailure()) return;

    if (scenario == "claimed" && s.withoutHardLinks) {  // the kill came while the placeholder held the name
        ASSERT_TRUE(fs::exists(dst() / "big"));
        ASSERT_EQ(fs::file_size(dst() / "big"), 0u);
    }

    std::optional<fs::path> realFile;
    if (s.replaceProbe) {
        realFile = dst() / "big";
        ASSERT_TRUE(fs::exists(*realFile));
        ASSERT_EQ(fs::file_size(*realFile), 0u);
        fs::remove(*realFile);
        write(*realFile, "a real file");
    }

    auto volumes = std::make_shared<SystemLeftoverVolumes>();
    auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
    const Uuid owner = Uuid::random();
    auto ledger = std::make_shared<LeftoverLedger>(LeftoverStartup::ledgerRoot(support.path()), owner, volumes);
    const auto launch = LeftoverStartup::run(ledger, LeftoverStartup::lockRoot(support.path()), local, volumes);
    ASSERT_TRUE(launch.lock);
    EXPECT_EQ(launch.report.waiting, 0);

    EXPECT_TRUE(ownNames().empty());
    if (realFile) {
        EXPECT_EQ(contents(*realFile), "a real file");
    } else if (scenario.starts_with("probe") || scenario == "claimunrecorded" ||
               (scenario == "claimed" && s.withoutHardLinks)) {
        EXPECT_FALSE(fs::exists(dst() / "big"));
    }
    for (const auto& [path, bytes] : meant) {
        if (!fs::exists(path)) continue;
        EXPECT_TRUE(contents(path) == bytes) << path << " holds other bytes (" << fs::file_size(path) << " bytes)";
    }
    if (scenario == "overwrite" || scenario == "backup" || exchanges) {
        EXPECT_TRUE(fs::exists(dst() / "big"));
    }
    if (scenario == "backup" || exchanges) {
        // The backup is revealed beside the file, not deleted; the new text that had not yet
        // been exchanged is no backup.
        std::vector<std::string> revealed;
        for (const auto& entry : fs::directory_iterator(dst()))
            if (entry.path().filename().string().find("(vorher") != std::string::npos) {
                revealed.push_back(entry.path().filename().string());
                EXPECT_TRUE(contents(entry.path()) == old) << entry.path() << " is not a whole backup";
            }
        EXPECT_EQ(revealed.size(), scenario == "staged" ? 0u : 1u) << ::testing::PrintToString(revealed);
    }
    if (endedJob) {
        // The job that had ended leaves nothing beside the user's files: its originals are in the
        // Trash under their own names, and the notice says so in one line beside the one shown.
        std::map<std::string, std::string> trashed;
        for (const auto& entry : fs::recursive_directory_iterator(work.path()))
            if (entry.path().parent_path().filename() == "files" &&
                entry.path().parent_path().parent_path().filename().string().starts_with(".Trash"))
                trashed[entry.path().filename().string()] = contents(entry.path());
        EXPECT_EQ(trashed, (std::map<std::string, std::string>{{"a", "old a"}, {"b", "old b"}, {"c", "old c"}}));
        EXPECT_EQ(launch.report.trashedBackups, 3);
        ASSERT_EQ(launch.report.madeVisible.size(), 1u);
        EXPECT_EQ(launch.report.madeVisible[0].lastComponent().value_or("").find("big"), 0u);
        const auto notice = LeftoverNotice::text(launch.report);
        ASSERT_TRUE(notice);
        EXPECT_NE(notice->message.find("\n3 frühere Fassungen von Dateien, die beendete Aufträge ersetzt hatten, liegen "
                                       "jetzt unter deren Namen im Papierkorb."),
                  std::string::npos)
            << notice->message;
    }
    if (scenario == "crossmove") {  // both copies complete
        EXPECT_TRUE(fs::exists(src() / "big"));
        EXPECT_TRUE(fs::exists(dst() / "big"));
    }
    if (scenario == "rename" || scenario == "renamelinked" || scenario == "directlinked") {
        // The one file under its old name only.
        EXPECT_EQ(contents(src() / "a"), "A");
        EXPECT_EQ(std::distance(fs::directory_iterator(src()), fs::directory_iterator()), 1);
        EXPECT_EQ(fs::hard_link_count(src() / "a"), 1u);
    }
    if (scenario == "movelinked") {  // under its old name in the other folder only
        EXPECT_EQ(contents(src() / "a"), "A");
        EXPECT_EQ(fs::hard_link_count(src() / "a"), 1u);
        EXPECT_EQ(std::distance(fs::directory_iterator(dst()), fs::directory_iterator()), 0);
    }
    if (renamesFolder) {  // the folder under its old name, and no empty folder under the new one
        EXPECT_EQ(contents(src() / "d" / "inside"), "in d");
        EXPECT_FALSE(fs::exists(src() / "e")) << "an empty folder stands under the new name";
    }
    if (rotates) {  // every content once, under a name of its own
        std::multiset<std::string> found;
        for (const auto& entry : fs::directory_iterator(src())) found.insert(contents(entry.path()));
        EXPECT_EQ(found, (std::multiset<std::string>{"content of a", "content of b", "content of c"}));
        if (scenario == "batchswap" || scenario == "rotateclaimed") {  // the parked entry has its old name back
            for (auto name : {"a", "b", "c"}) EXPECT_EQ(contents(src() / name), std::string("content of ") + name);
        }
        if (scenario == "batchswapsecond") {
            // c took a's name before the kill: the parked a keeps its own name, tagged as set
            // aside, and the notice says that a rename was interrupted and what it left.
            EXPECT_EQ(contents(src() / "a (beiseitegelegt)"), "content of a");
            EXPECT_EQ(contents(src() / "a"), "content of c");
            EXPECT_EQ(launch.report.interruptedRenames,
                      std::vector<filekitcore::FSPath>{filekitcore::FSPath::local((src() / "a (beiseitegelegt)").string())});
            const auto notice = LeftoverNotice::text(launch.report);
            ASSERT_TRUE(notice);
            EXPECT_NE(notice->message.find("Ein Umbenennen wurde unterbrochen."), std::string::npos) << notice->message;
            EXPECT_NE(notice->message.find((src() / "a (beiseitegelegt)").string()), std::string::npos) << notice->message;
        }
    }
    if (swapsPairs) {  // the first pair swapped, the second as it was; nothing swapped before the first exchange
        const bool first = scenario == "pairswap";
        const std::map<std::string, std::string> names{
            {"p", first ? "q" : "p"}, {"q", first ? "p" : "q"}, {"r", "r"}, {"s", "s"}};
        for (const auto& [name, from] : names) EXPECT_EQ(contents(src() / name), "content of " + from) << name;
        EXPECT_EQ(std::distance(fs::directory_iterator(src()), fs::directory_iterator()), 4);
    }
    for (const auto& file : ledger->storedFiles()) EXPECT_EQ(file.owner, owner) << file.url;

    const auto again = LeftoverStartup::sweep(ledger, LeftoverStartup::lockRoot(support.path()), local, volumes);
    EXPECT_EQ(again, SweepReport{});
}

INSTANTIATE_TEST_SUITE_P(KilledAtItsPoint, CrashSafety,
                         ::testing::Values(Scenario{"create"}, Scenario{"overwrite"}, Scenario{"probe"},
                                           Scenario{"probe", false, true}, Scenario{"probeunrecorded"},
                                           Scenario{"backup"}, Scenario{"staged"}, Scenario{"exchanged"}, Scenario{"endedexchanged"},
                                           Scenario{"crossmove"}, Scenario{"rename"}, Scenario{"batchswap"},
                                           Scenario{"batchswapsecond"}, Scenario{"pairswap"},
                                           Scenario{"pairswap", false, false, true}, Scenario{"pairexchanging"},
                                           Scenario{"many"},
                                           Scenario{"create", true}, Scenario{"many", true},
                                           Scenario{"create", false, false, true}, Scenario{"claimed", false, false, true},
                                           Scenario{"claimunrecorded", false, false, true},
                                           Scenario{"rotateclaimed", false, false, true},
                                           Scenario{"foldermade", false, false, true},
                                           Scenario{"folderclaimed", false, false, true},
                                           Scenario{"renamelinked", true}, Scenario{"directlinked", true},
                                           Scenario{"movelinked", true}),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name) + (info.param.withoutExclusiveRename ? "WithoutExclusiveRename" : "") +
                                    (info.param.replaceProbe ? "ReplacedByARealFile" : "") +
                                    (info.param.withoutHardLinks ? "WithoutHardLinks" : "");
                         });

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::fileops::testing
