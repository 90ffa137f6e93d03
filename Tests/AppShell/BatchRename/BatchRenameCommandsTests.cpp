#include "AppShell/BatchRename/BatchRenameCommands.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::FileItem;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
namespace BatchRenameCommands = zorvik::appshell::BatchRenameCommands;

class BatchRenameCommandRun : public zorvik::testsupport::WorkspaceFixture {};

TEST_F(BatchRenameCommandRun, TheOneCommandOpensTheWindowEveryTimeItRuns) {
    int opened = 0;
    auto set = BatchRenameCommands::make([&] { ++opened; });
    ASSERT_EQ(set.size(), 1u);
    const Command& command = set.front();
    EXPECT_EQ(command.id, CommandID::batchRename);
    EXPECT_EQ(command.id.rawValue, "batchRename");
    EXPECT_EQ(command.title.resolved(), "Mehrfach-Umbenennen\u2026");
    EXPECT_EQ(command.shownMenuTitle().resolved(), "Mehrfach-Umbenennen\u2026");
    EXPECT_EQ(command.defaultBinding, KeyChord(Key::character("m"), ModifierSet{Modifier::control}));

    // Through a real workspace on a marked entry.
    commands = set;
    buildDefault();
    auto a = entry(store->left(), "a");
    ASSERT_TRUE(a.has_value());
    store->left().setMarked({a->id});
    EXPECT_TRUE(run(CommandID::batchRename).has_value());
    EXPECT_TRUE(run(CommandID::batchRename).has_value());
    EXPECT_EQ(opened, 2);

    // Super+M belongs to the desktop: the built-in map keeps the other two chords.
    auto chords = Keymap::builtInPreset().chords(CommandID::batchRename);
    std::ranges::sort(chords, {}, [](const KeyChord& c) { return c.text(); });
    std::vector<std::string> texts;
    for (const auto& chord : chords) texts.push_back(chord.text());
    EXPECT_EQ(texts, (std::vector<std::string>{"cmd+shift+m", "shift+F2"}));
}

TEST(BatchRenameCommands, EnablementTestsInOrder) {
    const FSPath local = FSPath::local("/home/nutzer/Bilder");
    FileItem item;
    item.name = "a.jpg";
    auto context = [&](auto change) {
        CommandContext c;
        c.source = PaneState(FSLocation(local));
        c.source.listing = ListingState::complete(0);
        c.effectiveSelection = {item};
        change(c);
        return c;
    };
    struct Case {
        const char* name;
        std::function<void(CommandContext&)> change;
        bool enabled;
    };
    const std::vector<Case> cases{
        {"a selection on a writable local pane", [](CommandContext&) {}, true},
        {"no selection", [](CommandContext& c) { c.effectiveSelection.clear(); }, false},
        {"a failed listing", [](CommandContext& c) { c.source.listing = ListingState::failed(EACCES); }, false},
        {"quick view on the active side", [](CommandContext& c) { c.quickViewOnActiveSide = true; }, false},
        {"a server", [](CommandContext& c) {
             c.source.location = FSLocation(FSPath(FSEndpoint::sftp({}), "/srv"));
         }, false},
        {"an archive", [](CommandContext& c) {
             c.source.location = FSLocation(FSPath(FSEndpoint::archive({}), "/in"));
         }, false},
        {"a write-protected source tab", [](CommandContext& c) { c.sourceTabIsWriteProtected = true; }, false},
        {"a write-protected target tab", [](CommandContext& c) { c.targetTabIsWriteProtected = true; }, true},
    };
    auto set = BatchRenameCommands::make([] {});
    for (const auto& c : cases) {
        EXPECT_EQ(BatchRenameCommands::isEnabled(context(c.change)), c.enabled) << c.name;
        EXPECT_EQ(set.front().isEnabledIn(context(c.change)), c.enabled) << c.name;
    }
}

}  // namespace ZORVIK_UNITY_ID
