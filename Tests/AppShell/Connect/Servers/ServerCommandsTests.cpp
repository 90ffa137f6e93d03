// The server commands: their order, titles and chords, when they are enabled, and what their runs
// reach.

#include "AppShell/Connect/Servers/ServerCommands.h"
#include "Commands/CommandSets/CommandSetFixture.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
using zorvik::commands::Command;
using zorvik::commands::CommandContext;
using zorvik::commands::CommandID;
using zorvik::commands::FSLocation;
using zorvik::commands::SearchResultsID;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::SFTPConnectionID;
using zorvik::paneui::ConnectionWindowFocus;
namespace ServerCommands = zorvik::appshell::ServerCommands;

class ServerCommandsTest : public CommandSetFixture {
protected:
    std::vector<ConnectionWindowFocus> opened;
    std::vector<FSEndpoint> disconnected;
    std::vector<FSPath> saved;
    int menus = 0;
    bool savable = true;
    std::vector<Command> commands;

    void SetUp() override {
        ServerCommands::Actions actions;
        actions.openWindow = [this](ConnectionWindowFocus focus) { opened.push_back(focus); };
        actions.disconnectActive = [this](const FSEndpoint& endpoint, std::function<void()> done) {
            disconnected.push_back(endpoint);
            done();
        };
        actions.showConnectMenu = [this] { ++menus; };
        actions.canSavePlace = [this](const FSPath&) { return savable; };
        actions.savePlace = [this](const FSPath& folder, WorkspaceStore&, std::function<void()> done) {
            saved.push_back(folder);
            done();
        };
        commands = ServerCommands::make(std::move(actions));
        // They join the standard table without clashing with another set.
        additionalCommands = commands;
        buildStandard(folder("left"), folder("right"));
    }

    const Command& command(CommandID id) const {
        return *std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.id == id; });
    }
    bool run(CommandID id, const CommandContext& context) {
        bool finished = false;
        command(id).run(context, *store, [&](const zorvik::commands::CommandResult& result) { finished = result.has_value(); });
        return finished;
    }
    static CommandContext at(FSLocation location, bool quickView = false) {
        CommandContext context;
        context.source.location = std::move(location);
        context.quickViewOnActiveSide = quickView;
        return context;
    }
};

TEST_F(ServerCommandsTest, FiveCommandsInOrderWithTheirTitlesAndChords) {
    ASSERT_EQ(commands.size(), 5u);
    const std::vector<CommandID> ids{CommandID::connectToServer, CommandID::quickConnect, CommandID::disconnectFromServer,
                                     CommandID::connectToServerMenu, CommandID::saveAsServerPlace};
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(commands[i].id, ids[i]);
    EXPECT_EQ(commands[0].title.resolved(), "Mit Server verbinden\u2026");
    EXPECT_EQ(commands[1].title.resolved(), "Schnellverbinden\u2026");
    EXPECT_EQ(commands[2].title.resolved(), "Vom Server trennen");
    EXPECT_EQ(commands[3].title.resolved(), "Serverliste zeigen");
    EXPECT_EQ(commands[4].title.resolved(), "Als Ort sichern\u2026");
    EXPECT_EQ(commands[0].defaultBinding, zorvik::commands::KeyChord::parse("cmd+k"));
    EXPECT_EQ(commands[1].defaultBinding, zorvik::commands::KeyChord::parse("ctrl+n"));
    EXPECT_EQ(commands[2].defaultBinding, zorvik::commands::KeyChord::parse("shift+ctrl+f"));
    EXPECT_FALSE(commands[3].defaultBinding);
    EXPECT_FALSE(commands[4].defaultBinding);
}

TEST_F(ServerCommandsTest, TheWindowAndTheMenuAreAlwaysReachable) {
    const auto context = at(FSLocation(folder("left")));
    for (auto id : {CommandID::connectToServer, CommandID::quickConnect, CommandID::connectToServerMenu})
        EXPECT_TRUE(command(id).isEnabled(context));
    EXPECT_TRUE(run(CommandID::connectToServer, context));
    EXPECT_TRUE(run(CommandID::quickConnect, context));
    EXPECT_TRUE(run(CommandID::connectToServerMenu, context));
    EXPECT_EQ(opened, (std::vector{ConnectionWindowFocus::list, ConnectionWindowFocus::address}));
    EXPECT_EQ(menus, 1);
}

TEST_F(ServerCommandsTest, DisconnectAndSaveFollowTheActiveFolder) {
    const auto server = FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/www");
    const auto archive = FSPath(FSEndpoint::archive(ArchiveID()), "/");
    struct Case {
        const char* what;
        CommandContext context;
        bool disconnect;
        bool save;
    };
    const std::vector<Case> cases{
        {"a server folder", at(FSLocation(server)), true, true},
        {"the quick view on the active side", at(FSLocation(server), true), false, false},
        {"a local folder", at(FSLocation(folder("left"))), false, true},
        {"an archive", at(FSLocation(archive)), false, true},
        {"a result list on a server", at(FSLocation(server, SearchResultsID{})), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command(CommandID::disconnectFromServer).isEnabled(c.context), c.disconnect) << c.what;
        EXPECT_EQ(command(CommandID::saveAsServerPlace).isEnabled(c.context), c.save) << c.what;
    }
    savable = false;
    EXPECT_FALSE(command(CommandID::saveAsServerPlace).isEnabled(at(FSLocation(server))));
}

TEST_F(ServerCommandsTest, RunsReachTheirActionsOnlyWhileTheContextStillHolds) {
    const auto server = FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/www");
    EXPECT_TRUE(run(CommandID::disconnectFromServer, at(FSLocation(server))));
    EXPECT_TRUE(run(CommandID::saveAsServerPlace, at(FSLocation(server))));
    EXPECT_EQ(disconnected, std::vector{server.endpoint()});
    EXPECT_EQ(saved, std::vector{server});

    // Changed since the check: the runs finish without acting.
    savable = false;
    EXPECT_TRUE(run(CommandID::saveAsServerPlace, at(FSLocation(server))));
    EXPECT_TRUE(run(CommandID::disconnectFromServer, at(FSLocation(folder("left")))));
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(disconnected.size(), 1u);
}

}  // namespace ZORVIK_UNITY_ID
