#include "FileOps/Planning/TargetProbes.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Support/MemoryFileSystem.h"
#include "FileOps/Planning/TargetNaming.h"
#include "PlanningFixture.h"
#include "Platform/Log.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using Planner::ProbeOutcome;
using testing::LocalTarget;
using testing::sourceEntry;

const FSPath s1 = FSPath::local("/s1/a.txt");
const FSPath s2 = FSPath::local("/s2/a.txt");

TEST(TargetProbes, LocalProbesReserveByCreatingAndReleaseEverything) {
    LocalTarget t;
    t.write("a.txt", "x");
    const auto before = t.names();

    EXPECT_EQ(*Planner::probe(t.at("a.txt"), s1, t.context, t.accumulator), ProbeOutcome::taken());
    EXPECT_EQ(t.accumulator.holder(t.at("a.txt")), std::nullopt);  // its own hold given up again

    EXPECT_EQ(*Planner::probe(t.at("b.txt"), s1, t.context, t.accumulator), ProbeOutcome::free());
    EXPECT_EQ(std::filesystem::file_size(t.temp.path() / "b.txt"), 0u);
    EXPECT_EQ(*Planner::probe(t.at("b.txt"), s2, t.context, t.accumulator), ProbeOutcome::taken());
    EXPECT_EQ(t.accumulator.holder(t.at("b.txt")), s1);

    Planner::releaseProbes(t.context, t.accumulator);
    EXPECT_EQ(t.names(), before);
    EXPECT_TRUE(t.accumulator.holders.empty());
    EXPECT_TRUE(t.accumulator.foldedHolders.empty());
    EXPECT_TRUE(t.accumulator.unreleasedProbes.empty());
}

TEST(TargetProbes, TwoRowsMeetingOnOneNumberedName) {
    LocalTarget t;
    t.write("a.txt", "x");
    const auto first = sourceEntry(s1), second = sourceEntry(s2);
    auto row = [&](const WalkedEntry& e) {
        return Planner::RowPlan{"a.txt", PlannedAction::copyFile(CommitMode::create), {}, false,
                                Conflict{ConflictKind::fileCollision, e.path, t.at("a.txt"), {}}, false};
    };
    auto r1 = row(first), r2 = row(second);
    EXPECT_EQ(*Planner::shapeName(first, t.folder(), true, r1, t.context, t.accumulator), Planner::NameFinding::settled());
    EXPECT_EQ(*Planner::shapeName(second, t.folder(), true, r2, t.context, t.accumulator),
              Planner::NameFinding::settled());
    EXPECT_EQ(r1.name, "a 2.txt");
    EXPECT_EQ(r2.name, "a 3.txt");
    EXPECT_EQ(t.accumulator.holder(t.at("a 2.txt")), s1);
    Planner::releaseProbes(t.context, t.accumulator);
    EXPECT_EQ(t.names(), (std::set<std::string>{"a.txt"}));
}

TEST(TargetProbes, ReleaseRemovesOnlyWhatIsStillOurs) {
    LocalTarget t;
    std::vector<std::string> logged;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        if (line.category == "planner") logged.push_back(line.message);
    });
    for (const char* name : {"gone", "replaced", "rewritten", "kept"})
        ASSERT_EQ(*Planner::probe(t.at(name), s1, t.context, t.accumulator), ProbeOutcome::free());
    std::filesystem::remove(t.temp.path() / "gone");
    std::filesystem::remove(t.temp.path() / "replaced");
    t.write("replaced", "");  // another program's empty file under the same name
    t.write("rewritten", "data");

    // A stopped planning still removes its placeholders.
    auto stopped = TaskContext::makeRoot();
    stopped.requestStop();
    TaskContext::Scope scope(stopped);
    Planner::releaseProbes(t.context, t.accumulator);

    EXPECT_EQ(t.names(), (std::set<std::string>{"replaced", "rewritten"}));
    EXPECT_TRUE(t.accumulator.unreleasedProbes.empty());
    EXPECT_TRUE(logged.empty());
}

// Runs `check` as user 65534 in a child process; its exit status is the verdict.
void asUnprivileged(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                             ::setresuid(65534, 65534, 65534) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TargetProbes, DeniedWithoutWritePermission) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to user 65534";
    LocalTarget t;
    ::chmod(t.temp.path().c_str(), 0755);
    asUnprivileged([&] {
        auto outcome = Planner::probe(t.at("b.txt"), s1, t.context, t.accumulator);
        return outcome && *outcome == ProbeOutcome::denied(EACCES) && !t.accumulator.holder(t.at("b.txt"));
    });
    EXPECT_TRUE(t.names().empty());
}

TEST(TargetProbes, ServerProbesConsultHoldsBeforeLookingUp) {
    testsupport::MemoryFileSystem server;
    LocalTarget t;
    Planner::Context context{server, "", OperationKind::copy, {}, {}, false, ProbeMode::lookUpOnly, false, nullptr};
    const FSEndpoint endpoint = FSEndpoint::sftp(SFTPConnectionID());
    const FSPath folder(endpoint, "/t");
    server.putFile(folder.appending("taken"), "x");

    EXPECT_EQ(*Planner::probe(folder.appending("Readme"), s1, context, t.accumulator), ProbeOutcome::free());
    const int lookUps = server.calls("stat");
    EXPECT_EQ(*Planner::probe(folder.appending("README"), s2, context, t.accumulator), ProbeOutcome::taken());
    EXPECT_EQ(server.calls("stat"), lookUps);
    EXPECT_EQ(*Planner::probe(folder.appending("taken"), s2, context, t.accumulator), ProbeOutcome::taken());
    EXPECT_EQ(server.calls("createExclusive"), 0);
    Planner::releaseProbes(context, t.accumulator);
    EXPECT_TRUE(t.accumulator.holders.empty());
}

TEST(TargetProbes, CollisionKinds) {
    LocalTarget t;
    t.write("src.txt", "abc");
    t.write("same-size.txt", "xyz");
    t.write("other-size.txt", "xy");
    std::filesystem::create_directory(t.temp.path() / "dir");
    auto entry = t.source((t.temp.path() / "src.txt").string());
    entry.item.modified = t.fs.stat(t.at("same-size.txt"))->modified;

    auto kind = [&](const std::string& name) { return Planner::collision(entry, t.at(name), t.context)->kind; };
    EXPECT_EQ(kind("src.txt"), ConflictKind::sameFile);
    EXPECT_EQ(kind("dir"), ConflictKind::directoryCollision);
    EXPECT_EQ(kind("other-size.txt"), ConflictKind::fileCollision);
    EXPECT_EQ(kind("same-size.txt"), ConflictKind::identicalFile);
    EXPECT_EQ(kind("missing"), ConflictKind::fileCollision);

    // One second apart: a collision between local paths, identical towards a server.
    entry.item.modified.seconds += 1;
    EXPECT_EQ(kind("same-size.txt"), ConflictKind::fileCollision);
    testsupport::MemoryFileSystem server;
    const FSPath remote(FSEndpoint::sftp(SFTPConnectionID()), "/t/same-size.txt");
    server.putFile(remote, "xyz");
    entry.item.modified = server.stat(remote)->modified;
    entry.item.modified.seconds += 1;
    Planner::Context context{server, "", OperationKind::copy, {}, {}, false, ProbeMode::lookUpOnly, false, nullptr};
    const auto conflict = Planner::collision(entry, remote, context);
    EXPECT_EQ(*conflict, (Conflict{ConflictKind::identicalFile, entry.path, remote, std::nullopt}));
}

}  // namespace
}  // namespace zorvik::fileops
