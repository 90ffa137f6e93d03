// The undo command through the workspace store.

#include "Commands/CommandSets/UndoCommands.h"
#include "Commands/Workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
namespace fs = std::filesystem;

class UndoCommand : public WorkspaceFixture {
protected:
    void SetUp() override {
        commands = UndoCommands::all();
        buildDefault();
    }
    void makeDirectory(const std::string& name) {
        ASSERT_TRUE(fileWork([&](auto done) { store->makeDirectory(name, std::move(done)); }).has_value());
    }
};

TEST_F(UndoCommand, IsEnabledOnlyWithARecord) {
    ASSERT_EQ(UndoCommands::all().size(), 1U);
    const Command& undo = UndoCommands::all().front();
    EXPECT_EQ(undo.id, CommandID::undo);
    EXPECT_EQ(undo.title.resolved(), "Rückgängig");
    EXPECT_EQ(undo.defaultBinding, KeyChord::parse("cmd+z"));

    auto refused = run(CommandID::undo);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is<CommandError>());

    makeDirectory("Neu");
    ASSERT_TRUE(run(CommandID::undo).has_value());
    EXPECT_FALSE(fs::exists(dir("left") / "Neu"));
    EXPECT_TRUE(store->undo().records().empty());
}

TEST_F(UndoCommand, AWriteProtectedTabLeavesTheRecordWithAHint) {
    makeDirectory("Neu");
    store->left().toggleWriteProtection(store->left().stack().active().id);
    ASSERT_TRUE(run(CommandID::undo).has_value());
    EXPECT_TRUE(fs::exists(dir("left") / "Neu"));
    EXPECT_EQ(store->undo().records().size(), 1U);
    EXPECT_EQ(shown.back().text, "Schreibgeschützter Tab: Rückgängig nicht möglich");
}

}  // namespace ZORVIK_UNITY_ID
