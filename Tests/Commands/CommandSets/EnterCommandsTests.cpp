// Return on the parent row, a folder, links and files: symbolic links resolve under the time
// limit, a verdict for a pane that moved is dropped, and a second Return while resolving does nothing.

#include "Commands/CommandSets/CommandSetFixture.h"
#include "FileKitCore/LinkResolution.h"

#include <latch>

using namespace zorvik::testsupport;
namespace stdfs = std::filesystem;

namespace ZORVIK_UNITY_ID {

// Answers every symbolic link from the file system, or holds each answer until released.
class GatedResolver final : public zorvik::filekitcore::LinkResolving {
public:
    std::atomic<bool> hold{false};
    std::atomic<int> asked{0};
    std::latch release{1};

    LinkResolution resolve(const FSPath&) override { return LinkResolution::notALink(); }
    LinkResolution resolveSymlink(const FSPath& path) override {
        ++asked;
        if (hold) release.wait();
        std::error_code ec;
        auto status = stdfs::status(path.posix(), ec);
        if (ec || !stdfs::exists(status)) return LinkResolution::broken();
        if (stdfs::is_directory(status)) return LinkResolution::directory(FSPath::local(stdfs::canonical(path.posix()).string()));
        return LinkResolution::file(FSPath::local(stdfs::canonical(path.posix()).string()));
    }
};

class EnterCommandsTest : public CommandSetFixture {
protected:
    std::shared_ptr<GatedResolver> gated = std::make_shared<GatedResolver>();

    void SetUp() override {
        write(temp.path() / "left" / "notes.txt", "n");
        write(temp.path() / "left" / "sub" / "inner.txt", "i");
        write(temp.path() / "elsewhere" / "deep" / "x", "x");
        stdfs::create_directory_symlink(temp.path() / "elsewhere" / "deep", temp.path() / "left" / "link");
        stdfs::create_symlink(temp.path() / "missing", temp.path() / "left" / "dangling");
        dir("right");
        resolver = gated;
        buildStandard(folder("left"), folder("right"));
    }
    ~EnterCommandsTest() override { gated->release.count_down(); }

    FSPath leftPath(const std::string& rest = "") {
        return rest.empty() ? folder("left") : FSPath::local((temp.path() / "left" / rest).string());
    }
    void enterOn(const std::string& name) {
        cursorOn(store->left(), name);
        ASSERT_EQ(press("return"), ChordOutcome::performed);
        settle();
    }
};

TEST_F(EnterCommandsTest, ParentRowFolderAndFile) {
    enterOn("sub");
    EXPECT_EQ(store->left().pane().location.path, leftPath("sub"));
    store->left().setCursor(CursorRow::parent());
    ASSERT_EQ(press("return"), ChordOutcome::performed);
    settle();
    EXPECT_EQ(store->left().pane().location.path, leftPath());

    enterOn("notes.txt");  // a plain file goes to its default application
    EXPECT_EQ(opener->opened, std::vector<FSPath>{leftPath("notes.txt")});
    EXPECT_EQ(gated->asked, 0);
}

TEST_F(EnterCommandsTest, ALinkToAFolderIsEnteredUnderItsOwnPath) {
    enterOn("link");
    EXPECT_EQ(store->left().pane().location.path, leftPath("link"));
    EXPECT_TRUE(entry(store->left(), "x"));
    EXPECT_FALSE(store->left().isResolvingLink());
}

TEST_F(EnterCommandsTest, ABrokenLinkSaysSo) {
    enterOn("dangling");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Der Verweis zeigt ins Leere.");
    EXPECT_TRUE(shown.back().isFailure);
    EXPECT_EQ(store->left().pane().location.path, leftPath());
    EXPECT_TRUE(opener->opened.empty());
}

TEST_F(EnterCommandsTest, ALinkWhoseTargetDoesNotAnswerIsRefusedAfterTheLimit) {
    gated->hold = true;
    cursorOn(store->left(), "link");
    std::optional<WorkspaceStore::ChordResult> first;
    store->perform(*KeyChord::parse("return"), [&](auto r) { first = r; });
    ASSERT_TRUE(pumpUntil([&] { return store->left().isResolvingLink() && gated->asked == 1; }));
    const bool waiting = clock.waitForSleepers(1, std::chrono::seconds(10));

    // A second Return while the first resolves starts nothing.
    ASSERT_EQ(press("return"), ChordOutcome::performed);
    EXPECT_EQ(gated->asked, 1);
    EXPECT_FALSE(first);

    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(pumpUntil([&] { return first.has_value(); }));
    EXPECT_FALSE(store->left().isResolvingLink());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Das Ziel antwortet nicht.");
    EXPECT_EQ(store->left().pane().location.path, leftPath());
}

TEST_F(EnterCommandsTest, AVerdictForAPaneThatIsNoLongerActiveIsDropped) {
    gated->hold = true;
    cursorOn(store->left(), "link");
    std::optional<WorkspaceStore::ChordResult> first;
    store->perform(*KeyChord::parse("return"), [&](auto r) { first = r; });
    ASSERT_TRUE(pumpUntil([&] { return store->left().isResolvingLink(); }));
    ASSERT_EQ(press("tab"), ChordOutcome::performed);
    gated->release.count_down();
    ASSERT_TRUE(pumpUntil([&] { return first.has_value(); }));
    settle();
    EXPECT_EQ(store->left().pane().location.path, leftPath());
    EXPECT_EQ(store->right().pane().location.path, folder("right"));
    EXPECT_TRUE(shown.empty() || shown.back().text != "Der Verweis zeigt ins Leere.");
}

TEST_F(EnterCommandsTest, WithoutAResolverLinksAreAskedOfTheFileSystem) {
    resolver = nullptr;
    buildStandard(folder("left"), folder("right"));
    enterOn("link");
    EXPECT_EQ(store->left().pane().location.path, leftPath("link"));
    store->left().navigate(leftPath());
    settle();
    enterOn("dangling");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Der Verweis zeigt ins Leere.");
}

TEST_F(EnterCommandsTest, AnExplicitTargetIsEnteredOnlyWhileItIsListed) {
    auto sub = entry(store->left(), "sub");
    ASSERT_TRUE(sub);
    ASSERT_TRUE(run(CommandID::enter, std::vector<FileItem>{*sub}).has_value());
    settle();
    EXPECT_EQ(store->left().pane().location.path, leftPath("sub"));
}

}  // namespace ZORVIK_UNITY_ID
