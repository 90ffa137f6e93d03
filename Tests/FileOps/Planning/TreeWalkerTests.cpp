#include "FileOps/Planning/TreeWalker.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Support/ScriptedTree.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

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
