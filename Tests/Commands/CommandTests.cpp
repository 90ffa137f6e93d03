#include "Commands/Command.h"
#include "Commands/CommandRegistry.h"

#include <gtest/gtest.h>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using filekitcore::FileID;
using filekitcore::FileItem;
using filekitcore::FSPath;

FileItem item(std::uint64_t ino, std::string name, filekitcore::FileKind kind = filekitcore::FileKind::file) {
    FileItem i;
    i.id = FileID::inode(1, ino);
    i.name = std::move(name);
    i.kind = kind;
    i.logicalSize = static_cast<std::int64_t>(ino) * 100;
    i.modified = {1'700'000'000 + static_cast<std::int64_t>(ino), 5};
    return i;
}

PaneState paneAt(std::string folder, std::vector<FileItem> entries) {
    PaneState p(FSLocation(FSPath::local(folder)));
    p.entries = std::move(entries);
    p.listing = ListingState::complete(0);
    return p;
}

class CommandContextTest : public ::testing::Test {
protected:
    FileItem a = item(1, "a.txt"), b = item(2, "b", filekitcore::FileKind::directory), c = item(3, "c.txt");
    CommandContext context;

    void SetUp() override {
        context.source = paneAt("/src", {a, b, c});
        context.target = paneAt("/dst", {item(7, "x"), item(8, "y")});
    }
};

TEST_F(CommandContextTest, SelectionRule) {
    auto& source = context.source;
    source.cursor = CursorRow::item(c.id);
    const std::vector<FileItem> two{a, b};
    EXPECT_EQ(CommandContext::selection(source, std::nullopt, false), std::vector<FileItem>{c});
    EXPECT_EQ(CommandContext::selection(source, two, true), two);
    EXPECT_TRUE(CommandContext::selection(source, std::nullopt, true).empty());  // marks still arriving
    source.marked = {c.id, a.id};
    EXPECT_EQ(CommandContext::selection(source, std::nullopt, false), (std::vector<FileItem>{a, c}));
    source.listing = ListingState::failed(EACCES);
    EXPECT_TRUE(CommandContext::selection(source, two, false).empty());
    source.marked.clear();
    source.listing = ListingState::complete(0);
    source.cursor = CursorRow::parent();
    EXPECT_TRUE(CommandContext::selection(source, std::nullopt, false).empty());
}

TEST_F(CommandContextTest, SingleTarget) {
    context.source.cursor = CursorRow::item(c.id);
    EXPECT_EQ(context.singleTarget(), c);
    context.explicitTarget = std::vector<FileItem>{a, b};
    EXPECT_EQ(context.singleTarget(), std::nullopt);
    context.explicitTarget = std::vector<FileItem>{b};
    EXPECT_EQ(context.singleTarget(), b);
    context.explicitTarget.reset();
    context.source.cursor = CursorRow::parent();
    EXPECT_EQ(context.singleTarget(), std::nullopt);
}

TEST_F(CommandContextTest, PathsAndListedIdentities) {
    context.effectiveSelection = {a, b};
    EXPECT_EQ(context.sourcePaths(), (std::vector<FSPath>{FSPath::local("/src/a.txt"), FSPath::local("/src/b")}));
    const auto identities = context.listedIdentities();
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(identities.at(FSPath::local("/src/b")),
              (fileops::ListedIdentity{b.id, 200, b.modified, true, std::nullopt}));

    // In a result list the hits' own paths count, not the list's root plus the name.
    SearchResultsSnapshot results(FSPath::local("/src"), "Suche", {SearchHit{FSPath::local("/src/deep/a.txt"), a, {"deep", "a.txt"}, 1}},
                                  HistoryEntry{}, false, false);
    context.source.results = results;
    EXPECT_EQ(context.sourcePaths().front(), FSPath::local("/src/deep/a.txt"));

    // The target pane's own marks, else its cursor; nothing when its listing failed.
    context.target.cursor = CursorRow::item(FileID::inode(1, 8));
    EXPECT_EQ(context.targetPaths(), std::vector<FSPath>{FSPath::local("/dst/y")});
    context.target.marked = {FileID::inode(1, 7)};
    EXPECT_EQ(context.targetPaths(), std::vector<FSPath>{FSPath::local("/dst/x")});
    context.target.listing = ListingState::failed(ENOENT);
    EXPECT_TRUE(context.targetPaths().empty());
}

Command command(std::string id, std::optional<std::string> menuTitle = std::nullopt) {
    std::optional<LocalizedStringResource> menu;
    if (menuTitle) menu = LocalizedStringResource::commands(*menuTitle);
    return Command{CommandID(std::move(id)), LocalizedStringResource::commands("Titel"), menu, std::nullopt,
                   [](const CommandContext&) { return true; },
                   [](const CommandContext&, WorkspaceStore&, CommandCompletion done) { done({}); }};
}

TEST(CommandRegistry, MergesSetsAndFindsCommands) {
    const std::vector<Command> first{command("copy"), command("move", "Bewegen")};
    const std::vector<Command> second{command("undo")};
    const auto registry = CommandRegistry::merged({&first, &second}, {command("help")});
    EXPECT_EQ(registry.size(), 4u);
    ASSERT_NE(registry.find(CommandID::move), nullptr);
    EXPECT_EQ(registry.find(CommandID::move)->shownMenuTitle().resolved(), "Bewegen");
    EXPECT_EQ(registry.find(CommandID::copy)->shownMenuTitle().resolved(), "Titel");
    EXPECT_TRUE(registry.contains(CommandID::help));
    EXPECT_EQ(registry.find(CommandID::toggleTerminal), nullptr);
    EXPECT_EQ(registry.find(CommandID("noSuchCommand")), nullptr);
    for (const auto& [id, cmd] : registry.commands()) EXPECT_EQ(id, cmd.id);
}

TEST(CommandRegistryDeathTest, RepeatedIdentifierStopsTheProgram) {
    const std::vector<Command> builtIn{command("undo")};
    EXPECT_DEATH(CommandRegistry::merged({&builtIn}, {command("undo")}), "");
    EXPECT_DEATH(CommandRegistry::merged({}, {command("help"), command("help")}), "");
}

}  // namespace
}  // namespace zorvik::commands
