// New folder, new file and rename as commands: when they are enabled, and the road from the name
// sheet through the workspace store to the disk.

#include "Commands/CommandSets/EditCommands.h"
#include "Commands/Workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
namespace fs = std::filesystem;

const Command& command(const CommandID& id) {
    for (const auto& c : EditCommands::all()) {
        if (c.id == id) return c;
    }
    throw std::logic_error("no such command");
}

TEST(EditCommandsSet, EnablementFollowsTheContext) {
    FileItem cursor;
    cursor.id = FileID::inode(1, 1);
    cursor.name = "a";
    auto context = [&](auto change) {
        CommandContext c;
        c.source.location = FSLocation(FSPath::local("/tmp"));
        c.source.listing = ListingState::complete(0);
        c.source.entries = std::vector<FileItem>{cursor};
        c.source.cursor = CursorRow::item(cursor.id);
        change(c);
        return c;
    };
    struct Case {
        const char* what;
        std::function<void(CommandContext&)> change;
        bool makeDirectory, newFile, rename;
    };
    const std::vector<Case> cases{
        {"plain folder", [](CommandContext&) {}, true, true, true},
        {"result list", [](CommandContext& c) { c.source.location.results = SearchResultsID{}; }, false, false, true},
        {"failed listing", [](CommandContext& c) { c.source.listing = ListingState::failed(EACCES); }, true, false, false},
        {"quick view here", [](CommandContext& c) { c.quickViewOnActiveSide = true; }, false, false, false},
        {"write-protected", [](CommandContext& c) { c.sourceTabIsWriteProtected = true; }, false, false, false},
        {"no cursor entry", [](CommandContext& c) { c.source.cursor.reset(); }, true, true, false},
        {"several explicit", [&](CommandContext& c) { c.explicitTarget = std::vector<FileItem>{cursor, cursor}; }, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ctx = context(c.change);
        EXPECT_EQ(command(CommandID::makeDirectory).isEnabled(ctx), c.makeDirectory);
        EXPECT_EQ(command(CommandID::newFile).isEnabled(ctx), c.newFile);
        EXPECT_EQ(command(CommandID::rename).isEnabled(ctx), c.rename);
    }
    EXPECT_EQ(command(CommandID::makeDirectory).defaultBinding, KeyChord::parse("F7"));
    EXPECT_EQ(command(CommandID::newFile).defaultBinding, KeyChord::parse("shift+F4"));
    EXPECT_EQ(command(CommandID::rename).defaultBinding, KeyChord::parse("shift+F6"));
}

class EditCommandRuns : public WorkspaceFixture {
protected:
    std::shared_ptr<RecordingPresenter> recorder = std::make_shared<RecordingPresenter>();
    std::vector<std::vector<FileItem>> batchRenamed;

    void SetUp() override {
        presenter = recorder;
        commands = EditCommands::all();
        add("batchRename", [](const CommandContext&) { return true; },
            [this](const CommandContext& c, WorkspaceStore&, CommandCompletion done) {
                batchRenamed.push_back(c.effectiveSelection);
                done({});
            });
        buildDefault();
    }
};

TEST_F(EditCommandRuns, ANewFolderIsNamedInTheSheet) {
    recorder->names = {"Neu"};
    ASSERT_TRUE(run(CommandID::makeDirectory).has_value());
    EXPECT_EQ(recorder->nameRequests.back(), NameRequest("Neuer Ordner", "", NameRequest::Purpose::newFolder));
    EXPECT_TRUE(fs::is_directory(dir("left") / "Neu"));
    EXPECT_EQ(cursorName(store->left()), "Neu");

    recorder->names = {"a/b"};
    ASSERT_TRUE(run(CommandID::makeDirectory).has_value());
    ASSERT_EQ(recorder->errors.size(), 1U);
    EXPECT_EQ(recorder->errors[0].title, "Der Name ist ungültig.");

    // A cancelled sheet does nothing and shows nothing.
    ASSERT_TRUE(run(CommandID::makeDirectory).has_value());
    ASSERT_TRUE(run(CommandID::newFile).has_value());
    EXPECT_EQ(recorder->errors.size(), 1U);
    EXPECT_EQ(store->undo().records().size(), 1U);
}

TEST_F(EditCommandRuns, ANewFileIsProposedCreatedAndOpenedInTheEditor) {
    store->editorFactory = [](const auto&) { return std::make_shared<FakeEditor>(); };
    recorder->names = {"a"};  // taken: nothing opens
    ASSERT_TRUE(run(CommandID::newFile).has_value());
    EXPECT_FALSE(store->editorSide().has_value());
    EXPECT_EQ(recorder->errors.size(), 1U);

    recorder->names = {"Neue Datei.txt"};
    ASSERT_TRUE(run(CommandID::newFile).has_value());
    EXPECT_EQ(recorder->nameRequests.back(),
              NameRequest("Neue Datei", "Neue Datei.txt", NameRequest::Purpose::newFile));
    EXPECT_TRUE(fs::is_regular_file(dir("left") / "Neue Datei.txt"));
    EXPECT_EQ(recorder->errors.size(), 1U);
    EXPECT_EQ(store->editorSide(), PaneSide::right);
    EXPECT_EQ(cursorName(store->left()), "Neue Datei.txt");
}

TEST_F(EditCommandRuns, RenameAsksWithTheCurrentName) {
    store->left().setCursor(CursorRow::item(entry(store->left(), "b")->id));
    recorder->names = {"b"};
    ASSERT_TRUE(run(CommandID::rename).has_value());
    EXPECT_EQ(recorder->nameRequests.back(), NameRequest("Umbenennen", "b", NameRequest::Purpose::rename));
    EXPECT_TRUE(store->undo().records().empty());
    EXPECT_TRUE(recorder->errors.empty());

    recorder->names = {"z"};
    ASSERT_TRUE(run(CommandID::rename).has_value());
    EXPECT_TRUE(fs::exists(dir("left") / "z"));
    EXPECT_FALSE(fs::exists(dir("left") / "b"));

    recorder->names = {"c"};  // taken
    store->left().setCursor(CursorRow::item(entry(store->left(), "a")->id));
    ASSERT_TRUE(run(CommandID::rename).has_value());
    ASSERT_EQ(recorder->errors.size(), 1U);
    EXPECT_EQ(recorder->errors[0].title, "Der Eintrag konnte nicht umbenannt werden.");
}

TEST_F(EditCommandRuns, SeveralExplicitEntriesGoToBatchRename) {
    std::vector<FileItem> three{*entry(store->left(), "a"), *entry(store->left(), "b"), *entry(store->left(), "c")};
    store->left().setMarked({three[0].id, three[1].id, three[2].id});
    ASSERT_TRUE(run(CommandID::rename, three).has_value());
    ASSERT_EQ(batchRenamed.size(), 1U);
    EXPECT_EQ(batchRenamed[0].size(), 3U);
    EXPECT_TRUE(recorder->nameRequests.empty());
}

}  // namespace ZORVIK_UNITY_ID
