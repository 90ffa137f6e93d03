// The deep-search command and the texts of a failed search root.

#include "AppShell/Search/SearchCommands.h"

#include "Commands/Keymap/ChordGlyphText.h"
#include "Commands/Workspace/WorkspaceFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::CommandContext;
using commands::CommandID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;

CommandContext on(const FSPath& source, const FSPath& target) {
    CommandContext context;
    context.source.location = commands::FSLocation(source);
    context.target.location = commands::FSLocation(target);
    return context;
}

class SearchCommandTest : public testsupport::WorkspaceFixture {};

TEST_F(SearchCommandTest, TheCommandIsOffOnlyWhereTheActivePaneShowsAServer) {
    int opened = 0;
    const auto made = SearchCommands::make([&] { ++opened; });
    ASSERT_EQ(made.size(), 1u);
    const auto& command = made.front();
    EXPECT_EQ(command.id, CommandID::deepSearch);
    EXPECT_EQ(command.title.resolved(), "Tiefensuche\u2026");
    EXPECT_FALSE(command.menuTitle);
    ASSERT_TRUE(command.defaultBinding);
    EXPECT_EQ(commands::ChordGlyphText::text(*command.defaultBinding), "Strg+Alt+F");

    const FSPath local = FSPath::local("/home/anna");
    const FSPath archive(FSEndpoint::archive(filekitcore::ArchiveID()), {"docs"}, true);
    const FSPath server(FSEndpoint::sftp(filekitcore::SFTPConnectionID()), {"srv"}, true);
    EXPECT_TRUE(command.isEnabledIn(on(local, server)));
    EXPECT_TRUE(command.isEnabledIn(on(archive, server)));
    EXPECT_FALSE(command.isEnabledIn(on(server, local)));

    // Through the window's store: each run opens the search once.
    commands.push_back(command);
    buildDefault();
    EXPECT_TRUE(run(CommandID::deepSearch).has_value());
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(run(CommandID::deepSearch).has_value());
    EXPECT_EQ(opened, 2);
}

TEST(SearchFailureText, EachErrnoHasItsSentence) {
    const std::vector<std::pair<std::optional<std::int32_t>, std::string>> cases = {
        {std::nullopt, "Die Suchwurzel ist nicht lesbar."},
        {EPERM, "Keine Berechtigung für die Suchwurzel."},
        {EACCES, "Keine Berechtigung für die Suchwurzel."},
        {ENOENT, "Die Suchwurzel gibt es nicht."},
        {ENOTDIR, "Die Suchwurzel ist kein Ordner."},
        {ETIMEDOUT, "Die Suchwurzel antwortet nicht."},
        {EIO, "Die Suchwurzel ist nicht lesbar (Fehler 5)."},
    };
    for (const auto& [errnoValue, text] : cases) EXPECT_EQ(SearchFailureText::message(errnoValue), text);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
