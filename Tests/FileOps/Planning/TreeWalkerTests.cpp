#include "FileOps/Planning/TreeWalker.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Support/ScriptedTree.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testsupport::itemNamed;
using testsupport::ScriptedTree;

const FSPath root = FSPath::local("/r");

std::vector<std::string> relativeTexts(const WalkResult& result) {
    std::vector<std::string> out;
    for (const auto& entry : result.entries) {
        std::string text;
        for (const auto& name : entry.relativePath) text += (text.empty() ? "" : "/") + name;
        out.push_back(text + "@" + std::to_string(entry.depth));
    }
    return out;
}

TEST(TreeWalker, PreOrderInByteOrderOnAScriptedTree) {
    ScriptedTree fs;
    fs.setItem(root, itemNamed("r", FileKind::directory, 1));
    fs.setFolder(root, {itemNamed("b", FileKind::file, 2), itemNamed("a", FileKind::directory, 3),
                        itemNamed("C", FileKind::file, 4), itemNamed("link", FileKind::symlink, 5)});
    fs.setFolder(root.appending("a"), {itemNamed("x", FileKind::file, 6)});

    auto result = TreeWalker::walk(root, fs);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(relativeTexts(*result), (std::vector<std::string>{"@0", "C@1", "a@1", "a/x@2", "b@1", "link@1"}));
    EXPECT_EQ(result->entries[3].path, FSPath::local("/r/a/x"));
    EXPECT_EQ(result->entries[0].path, root);
    EXPECT_TRUE(result->isGapless());
    // The link is listed, never descended.
    EXPECT_EQ(fs.listed(), (std::vector<std::string>{"/r", "/r/a"}));
}

TEST(TreeWalker, NonFolderRootsAreOneEntryAndListNothing) {
    for (FileKind kind : {FileKind::file, FileKind::symlink, FileKind::other}) {
        ScriptedTree fs;
        fs.setItem(root, itemNamed("r", kind, 1));
        auto result = TreeWalker::walk(root, fs);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->entries.size(), 1u);
        EXPECT_EQ(result->entries[0].depth, 0);
        EXPECT_TRUE(result->entries[0].relativePath.empty());
        EXPECT_TRUE(fs.listed().empty());
    }
}

TEST(TreeWalker, UnsafeNamesAreSetAsideAndCountedWithTheBackendsSkips) {
    ScriptedTree fs;
    fs.setItem(root, itemNamed("r", FileKind::directory, 1));
    std::vector<SkippedEntry> backendSkips;
    for (int i = 0; i < 999; ++i) backendSkips.push_back({"unreadable" + std::to_string(i), EACCES});
    fs.setFolder(root,
                 {itemNamed("", FileKind::file, 2), itemNamed(".", FileKind::directory, 3),
                  itemNamed("..", FileKind::directory, 4), itemNamed("a/b", FileKind::file, 5),
                  itemNamed(std::string("n\0ul", 4), FileKind::file, 6), itemNamed("ok", FileKind::file, 7)},
                 ListingSummary(backendSkips, 999));

    auto result = TreeWalker::walk(root, fs);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->entries.size(), 2u);
    EXPECT_EQ(result->entries[1].item.name, "ok");
    ASSERT_EQ(result->skipped.size(), 1u);
    const SkippedDirectory& skipped = result->skipped[0];
    EXPECT_EQ(skipped.directory, root);
    EXPECT_EQ(skipped.count, 1004);
    ASSERT_EQ(skipped.names.size(), 1000u);
    EXPECT_EQ(skipped.names[998].name, "unreadable998");
    EXPECT_EQ(skipped.names[999], (SkippedEntry{"", EINVAL}));
    EXPECT_TRUE(skipped.listIsTruncated());
    EXPECT_FALSE(result->isGapless());
}

TEST(TreeWalker, MisbehavingListingsFailTheWalk) {
    const FSPath sub = root.appending("s");
    struct Case {
        const char* what;
        ScriptedTree::Script script;
        AnyError expected;
    };
    const Case cases[] = {
        {"no end", {{ListingEvent::batch({itemNamed("f", FileKind::file, 9)})}, std::nullopt},
         WalkError::truncated(sub)},
        {"batch after end", {{ListingEvent::end(), ListingEvent::batch({})}, std::nullopt},
         WalkError::malformedListing(sub)},
        {"stream fails", {{}, AnyError(ReadError::posix(EIO, sub))}, ReadError::posix(EIO, sub)},
    };
    for (const Case& c : cases) {
        ScriptedTree fs;
        fs.setItem(root, itemNamed("r", FileKind::directory, 1));
        fs.setFolder(root, {itemNamed("s", FileKind::directory, 2)});
        fs.setScript(sub, c.script);
        auto result = TreeWalker::walk(root, fs);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error(), c.expected) << c.what;
    }
}

TEST(TreeWalker, RootFailuresAndCancellation) {
    ScriptedTree fs;
    fs.failStat(root, ReadError::posix(EACCES, root));
    auto unreadable = TreeWalker::walk(root, fs);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), AnyError(WalkError::rootNotFound(root)));

    fs.failStat(root, CancellationError{});
    auto cancelled = TreeWalker::walk(root, fs);
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancellation());

    // A stop request ends a listing early: that is a cancellation, not a truncated folder.
    ScriptedTree live;
    live.setItem(root, itemNamed("r", FileKind::directory, 1));
    auto context = TaskContext::makeRoot();
    TaskContext::Scope scope(context);
    context.requestStop();
    live.setScript(root, {{ListingEvent::batch({})}, std::nullopt});
    auto stopped = TreeWalker::walk(root, live);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().isCancellation()) << stopped.error().describe();
}

TEST(TreeWalker, AFolderMetTwiceIsACycleAndNotDescended) {
    ScriptedTree fs;
    fs.setItem(root, itemNamed("r", FileKind::directory, 1));
    fs.setFolder(root, {itemNamed("a", FileKind::directory, 2), itemNamed("b", FileKind::directory, 2)});
    fs.setFolder(root.appending("a"), {itemNamed("x", FileKind::file, 3)});
    auto result = TreeWalker::walk(root, fs);
    ASSERT_TRUE(result);
    EXPECT_EQ(relativeTexts(*result), (std::vector<std::string>{"@0", "a@1", "a/x@2", "b@1"}));
    EXPECT_EQ(result->cycles, (std::vector<FSPath>{root.appending("b")}));
    EXPECT_FALSE(result->isGapless());
}

// The same order and kinds through the local backend on a real folder.
TEST(TreeWalker, RealFolderThroughTheLocalBackend) {
    platform::testing::TempFolder temp;
    const auto base = temp.path();
    std::filesystem::create_directories(base / "a");
    std::ofstream(base / "b") << "bb";
    std::ofstream(base / "C") << "c";
    std::ofstream(base / "a" / "x") << "x";
    std::filesystem::create_directory_symlink(base / "a", base / "link");
    localfs::LocalFS fs(nullptr);
    const FSPath path = FSPath::local(base.string());

    auto result = TreeWalker::walk(path, fs);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(relativeTexts(*result), (std::vector<std::string>{"@0", "C@1", "a@1", "a/x@2", "b@1", "link@1"}));
    EXPECT_EQ(result->entries[4].item.logicalSize, 2);
    EXPECT_EQ(result->entries[5].item.kind, FileKind::symlink);
    EXPECT_TRUE(result->isGapless());

    // A link as the root is one entry, even when it points to a folder.
    auto link = TreeWalker::walk(path.appending("link"), fs);
    ASSERT_TRUE(link);
    ASSERT_EQ(link->entries.size(), 1u);
    EXPECT_EQ(link->entries[0].item.kind, FileKind::symlink);

    auto missing = TreeWalker::walk(path.appending("missing"), fs);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AnyError(WalkError::rootNotFound(path.appending("missing"))));
}

// Many roots walked in one go give what walking them one by one gives, in the same order, while
// the listings of the folders next in the walk are asked for ahead.
TEST(TreeWalker, WalkingManyRootsGivesTheResultsOfWalkingEachAlone) {
    platform::testing::TempFolder temp;
    const auto base = temp.path();
    // Folders wider and deeper than the listings asked for ahead, files beside and below them,
    // a link to a folder (never descended), a plain file and a missing path among the roots.
    for (int r = 0; r < 3; ++r) {
        const auto folder = base / ("root" + std::to_string(r));
        for (int d = 0; d < 12; ++d) {
            auto deep = folder / ("d" + std::to_string(d));
            for (int level = 0; level < d % 4; ++level) deep /= "sub" + std::to_string(level);
            std::filesystem::create_directories(deep);
            std::ofstream(deep / "f") << d;
            std::ofstream(folder / ("d" + std::to_string(d)) / "g") << "g";
        }
        std::filesystem::create_directories(folder / "empty");
        std::ofstream(folder / "top") << "t";
    }
    std::filesystem::create_directory_symlink(base / "root0", base / "root1" / "link");
    std::ofstream(base / "plain") << "p";
    localfs::LocalFS fs(nullptr);
    const FSPath path = FSPath::local(base.string());
    const std::vector<FSPath> roots{path.appending("root0"), path.appending("plain"), path.appending("root1"),
                                    path.appending("root2")};

    std::vector<WalkResult> alone;
    for (const FSPath& root : roots) {
        auto result = TreeWalker::walk(root, fs);
        ASSERT_TRUE(result) << result.error().describe();
        alone.push_back(std::move(*result));
    }
    ASSERT_GT(alone[0].entries.size(), 40u);

    // With the roots' items known (the roots that are folders are asked for ahead too) and without.
    for (const bool knownRoots : {true, false}) {
        std::vector<std::optional<FileItem>> items(roots.size());
        if (knownRoots)
            for (std::size_t i = 0; i < roots.size(); ++i) items[i] = *fs.stat(roots[i]);
        std::vector<std::size_t> order;
        std::vector<WalkResult> together;
        auto walked = TreeWalker::walkEach(roots, fs, items, [&](std::size_t i, WalkResult result) {
            order.push_back(i);
            together.push_back(std::move(result));
        });
        ASSERT_TRUE(walked) << walked.error().describe();
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3})) << knownRoots;
        EXPECT_EQ(together, alone) << knownRoots;
    }

    // A root that cannot be read ends the walk after the roots before it, as walking alone does.
    const std::vector<FSPath> withMissing{roots[0], path.appending("missing"), roots[2]};
    std::vector<std::size_t> reached;
    auto failed = TreeWalker::walkEach(withMissing, fs, {}, [&](std::size_t i, WalkResult) { reached.push_back(i); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AnyError(WalkError::rootNotFound(path.appending("missing"))));
    EXPECT_EQ(reached, std::vector<std::size_t>{0});
}

// The listings of the next folders are asked for before the walk takes them: the next root's
// while the one before is still walked. A folder whose listing fails still fails the walk there.
TEST(TreeWalker, ListingsAreAskedForAheadAndTakenInTheWalksOrder) {
    ScriptedTree fs;
    const FSPath a = FSPath::local("/a");
    const FSPath b = FSPath::local("/b");
    const FSPath c = FSPath::local("/c");
    fs.setItem(a, itemNamed("a", FileKind::directory, 1));
    fs.setItem(b, itemNamed("b", FileKind::directory, 2));
    fs.setItem(c, itemNamed("c", FileKind::directory, 3));
    fs.setFolder(a, {itemNamed("x", FileKind::directory, 4), itemNamed("f", FileKind::file, 5)});
    fs.setFolder(a.appending("x"), {itemNamed("y", FileKind::file, 6)});
    fs.setFolder(b, {itemNamed("g", FileKind::file, 7)});
    fs.setScript(c, {{}, AnyError(ReadError::posix(EIO, c))});
    const std::vector<FSPath> roots{a, b, c};
    std::vector<std::optional<FileItem>> items{*fs.stat(a), *fs.stat(b), *fs.stat(c)};

    std::vector<std::string> listedWhileFirst;
    std::vector<std::string> walked;
    auto result = TreeWalker::walkEach(roots, fs, items, [&](std::size_t i, WalkResult r) {
        if (i == 0) listedWhileFirst = fs.listed();
        walked.push_back(relativeTexts(r).back());
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(ReadError::posix(EIO, c)));
    EXPECT_EQ(walked, (std::vector<std::string>{"x/y@2", "g@1"}));
    // Before the first root was handed on, the other roots had been asked for already.
    EXPECT_TRUE(std::ranges::find(listedWhileFirst, "/b") != listedWhileFirst.end());
    EXPECT_TRUE(std::ranges::find(listedWhileFirst, "/c") != listedWhileFirst.end());
}

// A stop request while listings are open ahead ends the walk as cancelled; the listings asked for
// ahead end with it.
TEST(TreeWalker, AStopWhileListingsAreOpenAheadCancelsTheWalk) {
    platform::testing::TempFolder temp;
    std::vector<FSPath> roots;
    for (int r = 0; r < 30; ++r) {
        const auto folder = temp.path() / ("r" + std::to_string(r));
        for (int d = 0; d < 5; ++d) std::filesystem::create_directories(folder / ("d" + std::to_string(d)));
        roots.push_back(FSPath::local(folder.string()));
    }
    localfs::LocalFS fs(nullptr);
    std::vector<std::optional<FileItem>> items;
    for (const FSPath& root : roots) items.push_back(*fs.stat(root));
    auto context = TaskContext::makeRoot();
    TaskContext::Scope scope(context);
    std::size_t handed = 0;
    auto result = TreeWalker::walkEach(roots, fs, items, [&](std::size_t, WalkResult) {
        if (++handed == 3) context.requestStop();
    });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation()) << result.error().describe();
    EXPECT_EQ(handed, 3u);
}

// On Linux a folder is met twice only through a bind mount.
TEST(TreeWalker, BindMountedLoopIsACycle) {
    if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    platform::testing::TempFolder temp;
    const auto base = temp.path();
    std::filesystem::create_directories(base / "a" / "loop");
    std::ofstream(base / "a" / "f") << "f";
    if (::mount((base / "a").c_str(), (base / "a" / "loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts are not permitted here";
    localfs::LocalFS fs(nullptr);
    const FSPath path = FSPath::local(base.string());
    auto result = TreeWalker::walk(path, fs);
    ::umount2((base / "a" / "loop").c_str(), MNT_DETACH);
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(relativeTexts(*result), (std::vector<std::string>{"@0", "a@1", "a/f@2", "a/loop@2"}));
    EXPECT_EQ(result->cycles, (std::vector<FSPath>{path.appending("a").appending("loop")}));
}

}  // namespace
}  // namespace zorvik::fileops
