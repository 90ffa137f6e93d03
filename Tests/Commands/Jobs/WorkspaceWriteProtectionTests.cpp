#include "Commands/Jobs/WorkspaceWriteProtection.h"

#include "Commands/CommandID.h"
#include "Commands/Jobs/ProtectedFolders.h"
#include "Commands/Pane/PaneState.h"
#include "Commands/Undo/UndoStack.h"
#include "FileKitCore/Operations/UndoStep.h"

#include <gtest/gtest.h>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::ManualClock;
using filekitcore::UndoStep;

FSPath p(const char* path) { return FSPath::local(path); }

PaneStack stackAt(FSPath path, bool userProtected = false) {
    PaneState state;
    state.location = FSLocation(std::move(path));
    PaneStack stack(state);
    stack.tabs[0].userWriteProtected = userProtected;
    return stack;
}

void addTab(PaneStack& stack, FSPath path, bool userProtected) {
    TabState tab = stack.tabs[0];
    tab.id = filekitcore::Uuid::random();
    tab.pane.location = FSLocation(std::move(path));
    tab.userWriteProtected = userProtected;
    stack.tabs.push_back(std::move(tab));
}

TEST(WorkspaceWriteProtectionTest, TabsAndCommandsOfBothPanes) {
    PaneStack left = stackAt(p("/l"));
    PaneStack right = stackAt(p("/r"), true);
    const FSPath inArchive(FSEndpoint::archive(ArchiveID()), {"a"}, true);
    addTab(left, inArchive, false);
    addTab(right, p("/r2"), false);

    EXPECT_FALSE(WorkspaceWriteProtection::isWriteProtected(left.tabs[0].id, left, right));
    EXPECT_TRUE(WorkspaceWriteProtection::isWriteProtected(left.tabs[1].id, left, right));  // inside an archive
    EXPECT_TRUE(WorkspaceWriteProtection::isWriteProtected(right.tabs[0].id, left, right));
    EXPECT_FALSE(WorkspaceWriteProtection::isWriteProtected(filekitcore::Uuid::random(), left, right));
    EXPECT_EQ(WorkspaceWriteProtection::writeProtectedFolders(left, right), (ProtectedFolderSet{inArchive, p("/r")}));

    // Copy from the protected side into the other is allowed; into it, refused.
    EXPECT_EQ(WorkspaceWriteProtection::writeProtectionFor(CommandID::copy, right, left), std::nullopt);
    EXPECT_EQ(WorkspaceWriteProtection::writeProtectionFor(CommandID::copy, left, right), WriteProtection::copy);
    EXPECT_EQ(WorkspaceWriteProtection::writeProtectionFor(CommandID::move, right, left), WriteProtection::move);
}

TEST(WorkspaceWriteProtectionTest, TheGateTellsTheStatusLineWhatItRefused) {
    const PaneStack plain = stackAt(p("/l"));
    const PaneStack archive = stackAt(FSPath(FSEndpoint::archive(ArchiveID()), {"a"}, true));
    std::vector<TransientStatus> posted;
    auto post = [&](TransientStatus s) { posted.push_back(std::move(s)); };

    EXPECT_TRUE(WriteProtectionGate::permit(std::nullopt, plain, plain, post));
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(WriteProtectionGate::permit(WriteProtection::rename, stackAt(p("/l"), true), plain, post));
    EXPECT_FALSE(WriteProtectionGate::permit(WriteProtection::copy, plain, archive, post));
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0], (TransientStatus{"Schreibgeschützter Tab: Umbenennen nicht möglich", true}));
    EXPECT_EQ(posted[1], (TransientStatus{"Archive sind schreibgeschützt. F5 kopiert heraus.", true}));
}

TEST(WorkspaceWriteProtectionTest, TheMenuReusesItsAnswerForTwoSeconds) {
    ManualClock clock;
    int judged = 0;
    UndoMenuProtection menu(clock, [&](const UndoRecord&, const ProtectedFolderSet& folders) {
        ++judged;
        return folders.contains(p("/t"));
    });
    UndoStack undo(10);
    PaneStack left = stackAt(p("/t"), true);
    const PaneStack right = stackAt(p("/r"));
    EXPECT_FALSE(menu.topUndoIsRefused(undo, left, right));  // nothing to undo
    undo.push(UndoRecord::single("Neuer Ordner", UndoStep::removeCreated(p("/t/neu"), std::nullopt)));

    EXPECT_TRUE(menu.topUndoIsRefused(undo, left, right));
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(menu.topUndoIsRefused(undo, left, right));
    EXPECT_EQ(judged, 1);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(menu.topUndoIsRefused(undo, left, right));
    EXPECT_EQ(judged, 2);

    // A change of protection asks again at once; without any protected tab nothing is asked.
    addTab(left, p("/u"), true);
    EXPECT_TRUE(menu.topUndoIsRefused(undo, left, right));
    EXPECT_EQ(judged, 3);
    for (auto& tab : left.tabs) tab.userWriteProtected = false;
    EXPECT_FALSE(menu.topUndoIsRefused(undo, left, right));
    EXPECT_EQ(judged, 3);
    ASSERT_TRUE(menu.verdict());
    EXPECT_EQ(menu.verdict()->recordID, undo.top()->id);
    EXPECT_EQ(menu.verdict()->rowCount, 1u);

    // The direct check asks the folders every time.
    left.tabs[0].userWriteProtected = true;
    EXPECT_TRUE(WorkspaceWriteProtection::topUndoIsRefused(undo, left, right, ProtectedFolders::shared()));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
