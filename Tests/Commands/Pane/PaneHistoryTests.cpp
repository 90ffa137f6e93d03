#include "Commands/Support/PaneFixture.h"

using namespace zorvik::testsupport;

namespace ZORVIK_UNITY_ID {

const FSPath x = FSPath::local("/x");

class PaneHistoryTest : public PaneFixture {
protected:
    ArchiveID archive;
    FSPath archiveRoot{FSEndpoint::archive(archive), "/"};

    void SetUp() override {
        fs->setFolder(x, {item(1, "a.zip"), item(2, "y", FileKind::directory)});
        fs->setFolder(FSPath::local("/x/y"), {item(3, "z")});
        // Archive folders are keyed by their text: "/" and "/inner" serve any archive.
        fs->setFolder(FSPath::local("/"), {item(40, "inner", FileKind::directory)});
        fs->setFolder(FSPath::local("/inner"), {item(41, "f"), item(42, "g")});
        book->origins[archive.uuid] = FSPath::local("/x/a.zip");
        book->current.insert(archive.uuid);
        open(archiveRoot);
        settle();
    }
};

TEST_F(PaneHistoryTest, ParentAndEnterAndBackAndForward) {
    EXPECT_EQ(book->started.size(), 1u);
    store->goToParent();  // out of the archive, onto its file
    settle();
    EXPECT_EQ(store->pane().location.path, x);
    EXPECT_EQ(cursorName(), "a.zip");
    ASSERT_EQ(store->pane().history.back.size(), 1u);
    EXPECT_EQ(store->pane().history.back[0].archiveFile, FSPath::local("/x/a.zip"));

    store->setCursor(CursorRow::item(FileID::inode(1, 2)));
    EXPECT_EQ(store->enterCursorItem(), std::nullopt);
    settle();
    EXPECT_EQ(store->pane().location.path, FSPath::local("/x/y"));
    store->setCursor(CursorRow::item(FileID::inode(1, 3)));
    EXPECT_EQ(store->enterCursorItem()->name, "z");  // a file is handed back
    store->setMarked({FileID::inode(1, 3)});
    store->goBack();
    settle();
    EXPECT_EQ(cursorName(), "y");
    store->goForward();
    settle();
    EXPECT_EQ(cursorName(), "z");
    EXPECT_TRUE(store->pane().marked.empty());  // history moves restore no marks
    store->goForward();  // nothing ahead
    EXPECT_EQ(store->pane().location.path, FSPath::local("/x/y"));

    store->goToParent();
    settle();
    EXPECT_EQ(cursorName(), "y");
    EXPECT_TRUE(store->pane().history.forward.empty());
}

TEST_F(PaneHistoryTest, BackIntoADroppedArchiveOpensItAgain) {
    store->navigate(FSPath(FSEndpoint::archive(archive), "/inner"));
    settle();
    store->setCursor(CursorRow::item(FileID::inode(1, 42)));
    store->goToParent();
    settle();
    store->goToParent();
    settle();
    ASSERT_EQ(store->pane().location.path, x);
    store->goBack();  // the archive root, still current
    settle();
    EXPECT_TRUE(book->registryFake->calls.empty());
    store->goForward();
    settle();

    book->current.clear();  // the book dropped the archive meanwhile
    store->goBack();
    EXPECT_TRUE(store->isArchiveReopenBusy());
    store->goBack();  // ignored while the archive is being opened
    ASSERT_TRUE(pumpUntil([&] { return !store->isArchiveReopenBusy(); }));
    settle();
    ASSERT_EQ(book->registryFake->calls.size(), 1u);
    EXPECT_EQ(book->registryFake->calls[0].second, "/x/a.zip");
    const ArchiveID reopened = *book->registryFake->answer;
    EXPECT_EQ(store->pane().location.path, FSPath(FSEndpoint::archive(reopened), "/"));
    EXPECT_EQ(book->origin(reopened), FSPath::local("/x/a.zip"));
    EXPECT_TRUE(book->opening.empty());

    // Its back entry points into the old archive, whose file is now gone.
    store->navigate(x);
    settle();
    book->registryFake->answer = std::unexpected(AnyError(PosixError(ENOENT)));
    store->goBack();  // the reopened archive is not current either
    ASSERT_TRUE(pumpUntil([&] { return !store->isArchiveReopenBusy(); }));
    settle();
    store->goBack();
    ASSERT_TRUE(pumpUntil([&] { return !store->isArchiveReopenBusy(); }));
    settle();
    EXPECT_EQ(store->pane().location.path, x);
    EXPECT_EQ(cursorName(), "a.zip");
}

TEST_F(PaneHistoryTest, ReopenIsDroppedWhenTheTabChangedMeanwhile) {
    store->goToParent();
    settle();
    book->current.clear();
    store->goBack();
    store->openTab(FSPath::local("/x/y"));
    ASSERT_TRUE(pumpUntil([&] { return !store->isArchiveReopenBusy(); }));
    settle();
    EXPECT_EQ(store->pane().location.path, FSPath::local("/x/y"));
    EXPECT_EQ(store->stack().tabs[0].pane.location.path, x);
    EXPECT_EQ(store->stack().tabs[0].pane.history.back.size(), 1u);
}

}  // namespace
