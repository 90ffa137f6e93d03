// Copying paths, names and paths relative to the Git working tree, against real repositories
// made with `git init`.

#include "Commands/CommandSets/CommandSetFixture.h"
#include "Commands/CommandSets/PathCopy.h"

#include "FileKitCore/Concurrency/Deadline.h"

#include <latch>
#include <semaphore>
#include <thread>

using namespace zorvik::testsupport;
namespace stdfs = std::filesystem;

namespace ZORVIK_UNITY_ID {

class PathCopyTest : public CommandSetFixture {
protected:
    void SetUp() override {
        write(temp.path() / "proj" / "src" / "main.c", "int main;");
        write(temp.path() / "proj" / "README", "r");
        write(temp.path() / "proj" / "sub" / "lib.c", "l");
        write(temp.path() / "other" / "x.c", "x");
        gitInit(temp.path() / "proj");
        gitInit(temp.path() / "proj" / "sub");  // nested, like a submodule
        gitInit(temp.path() / "other");
        buildStandard(folder("proj"), folder("other"));
    }
    static void gitInit(const stdfs::path& folder) {
        const std::string command = "git init -q '" + folder.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    FSPath at(const std::string& rest) { return FSPath::local((temp.path() / rest).string()); }

    std::optional<FSPath> root(std::vector<FSPath> paths) {
        return PathCopy::sharedRepoRoot(paths, PathCopy::repoSearchDeadline, PathCopy::hasGitEntry, clock);
    }
    // Copies through the operation and answers what reached the pasteboard, or the status text.
    std::string copied(std::vector<FSPath> paths, PathCopyStyle style) {
        pasteboard.clear();
        shown.clear();
        bool done = false;
        PathCopy::copy(paths, style, *store, [&] { done = true; });
        EXPECT_TRUE(pumpUntil([&] { return done; }));
        if (!pasteboard.empty()) return pasteboard.back();
        const auto& status = store->transientStatus();  // a repeated message is no new change
        return status ? "status: " + status->text : std::string();
    }
};

TEST_F(PathCopyTest, TheThreeForms) {
    const auto main = at("proj/src/main.c");
    EXPECT_EQ(copied({main}, PathCopyStyle::relativeToRepo), "src/main.c");
    EXPECT_EQ(copied({at("proj")}, PathCopyStyle::relativeToRepo), ".");
    EXPECT_EQ(copied({main}, PathCopyStyle::full), (temp.path() / "proj/src/main.c").string());
    EXPECT_EQ(copied({main}, PathCopyStyle::name), "main.c");
    EXPECT_EQ(copied({main, at("proj/README"), at("proj/src")}, PathCopyStyle::relativeToRepo),
              "src/main.c\nREADME\nsrc");
    EXPECT_EQ(PathCopy::text({FSPath::local("/")}, PathCopyStyle::name, std::nullopt), "/");
    EXPECT_EQ(PathCopy::text({FSPath::local("/")}, PathCopyStyle::full, std::nullopt), "/");
    EXPECT_EQ(PathCopy::text({}, PathCopyStyle::full, std::nullopt), "");
}

TEST_F(PathCopyTest, NestedAndSeparateRepositories) {
    const std::string none = "status: Kein Git-Repo über dem Eintrag gefunden";
    EXPECT_EQ(copied({at("proj/src/main.c"), at("other/x.c")}, PathCopyStyle::relativeToRepo), none);
    // The nested repository first: its root does not hold the outer entry.
    EXPECT_EQ(copied({at("proj/sub/lib.c"), at("proj/README")}, PathCopyStyle::relativeToRepo), none);
    EXPECT_FALSE(store->transientStatus()->isFailure);
    // The outer first: both lines relative to the outer root.
    EXPECT_EQ(copied({at("proj/README"), at("proj/sub/lib.c")}, PathCopyStyle::relativeToRepo), "README\nsub/lib.c");
    EXPECT_EQ(root({at("proj/sub/lib.c")}), at("proj/sub"));
}

TEST_F(PathCopyTest, AGitFileMarksARootAndTheSystemRootHasNone) {
    write(temp.path() / "worktree" / ".git", "gitdir: elsewhere\n");
    write(temp.path() / "worktree" / "a" / "b", "b");
    EXPECT_EQ(root({at("worktree/a/b")}), at("worktree"));
    EXPECT_EQ(PathCopy::repoRoot(FSPath::local("/"), PathCopy::repoSearchDeadline,
                                 [](const FSPath&) { return false; }, clock),
              std::nullopt);
    const FSPath remote(zorvik::filekitcore::FSEndpoint::sftp(zorvik::filekitcore::SFTPConnectionID()), "/srv/x");
    EXPECT_EQ(root({remote}), std::nullopt);
}

TEST_F(PathCopyTest, ASearchThatOutlastsTheLimitFindsNothing) {
    std::latch release{1};
    std::binary_semaphore entered{0};
    auto blocking = [&](const FSPath&) {
        entered.release();
        release.wait();
        return true;
    };
    std::optional<std::optional<FSPath>> answer;
    std::jthread search([&] {
        answer = PathCopy::sharedRepoRoot({at("proj/README")}, std::chrono::seconds(2), blocking, clock);
    });
    const bool testing = entered.try_acquire_for(std::chrono::seconds(10));
    const bool waiting = clock.waitForSleepers(1, std::chrono::seconds(10));
    clock.advance(std::chrono::seconds(2));
    search.join();
    release.count_down();
    ASSERT_TRUE(testing && waiting);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_TRUE(zorvik::filekitcore::waitForAbandonedDeadlineThreads(0, std::chrono::seconds(10)));
}

TEST_F(PathCopyTest, CommandsCopyTheSelectionAndRefuseNonLocalEntries) {
    markNamed(store->left(), {"README", "src"});
    ASSERT_EQ(press("cmd+opt+c"), ChordOutcome::performed);
    ASSERT_EQ(pasteboard.size(), 1U);
    // In the order of the list: folders first.
    EXPECT_EQ(pasteboard.back(), (temp.path() / "proj/src").string() + "\n" + (temp.path() / "proj/README").string());
    ASSERT_TRUE(run(CommandID::copyRelativePath).has_value());
    ASSERT_TRUE(pumpUntil([&] { return pasteboard.size() == 2; }));
    EXPECT_EQ(pasteboard.back(), "src\nREADME");
}

}  // namespace ZORVIK_UNITY_ID
