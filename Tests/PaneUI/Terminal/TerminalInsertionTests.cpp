// The texts typed into the shell for a pane's selection and for dropped files: one quoted shell
// word and a space per entry, names or full paths by the pane and the shell's folder.

#include "PaneUI/Terminal/TerminalInsertion.h"

#include "Commands/Command.h"
#include "Commands/Pane/PaneState.h"
#include "Commands/Support/PaneFixture.h"
#include "FileKitCore/Paths/FSPath.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::CommandContext;
using commands::FSLocation;
using commands::PaneState;
using filekitcore::FSPath;

PaneState paneAt(FSLocation location, const std::vector<std::string>& names) {
    PaneState pane{std::move(location)};
    std::vector<filekitcore::FileItem> items;
    for (std::size_t i = 0; i < names.size(); ++i) items.push_back(testsupport::item(i + 1, names[i]));
    pane.entries = items;
    for (const auto& item : items) pane.marked.insert(item.id);
    if (!items.empty()) pane.cursor = commands::CursorRow::item(items.front().id);
    pane.listing = commands::ListingState::complete(0);
    return pane;
}

// The inserted text; a refused word shows as "refused: <word>".
std::optional<std::string> plain(const std::optional<TerminalInsertion::Text>& text) {
    if (!text) return std::nullopt;
    if (!*text) return "refused: " + text->error();
    return **text;
}

CommandContext contextFor(PaneState source) {
    CommandContext context;
    context.source = std::move(source);
    context.target = PaneState{FSLocation{FSPath::local("/elsewhere")}};
    return context;
}

TEST(TerminalInsertionTest, NamesAndPathsAreOneQuotedWordAndASpaceEach) {
    const FSPath docs = FSPath::local("/home/x/Docs");
    struct Row {
        std::vector<std::string> names;
        bool paths;
        std::optional<std::string> expected;
    } rows[] = {
        {{"a.txt", "b c.txt"}, false, "a.txt 'b c.txt' "},
        {{"it's"}, false, "'it'\\''s' "},
        {{"Größe.pdf"}, false, "Größe.pdf "},
        {{"$HOME", "~user", "a=b", "tab\there"}, false, "'$HOME' '~user' 'a=b' $'tab\\x09here' "},
        {{"new\nline", "\"q\""}, false, "$'new\\x0aline' '\"q\"' "},
        // Invalid UTF-8 is quoted and kept byte for byte.
        {{"bad\xff\xfe"}, false, "'bad\xff\xfe' "},
        // A leading "-" would be read as an option, quoted or not.
        {{"-rf", "-a b"}, false, "./-rf './-a b' "},
        {{"-rf", "b c"}, true, "/home/x/Docs/-rf '/home/x/Docs/b c' "},
        {{}, false, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto context = contextFor(paneAt(FSLocation{docs}, row.names));
        EXPECT_EQ(plain(TerminalInsertion::text(context, row.paths)), row.expected)
            << (row.names.empty() ? "" : row.names.front());
    }
}

TEST(TerminalInsertionTest, PanesOffThisMachineOrFailedGiveNothingAndVirtualOnesGivePaths) {
    // A server, an archive and a failed listing give nothing.
    const FSPath server(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/srv");
    const FSPath archive(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), "/inner");
    for (const FSPath& path : {server, archive}) {
        EXPECT_EQ(plain(TerminalInsertion::text(contextFor(paneAt(FSLocation{path}, {"a"})), false)), std::nullopt);
    }
    auto failed = paneAt(FSLocation{FSPath::local("/home/x")}, {"a"});
    failed.listing = commands::ListingState::failed(EACCES);
    EXPECT_EQ(plain(TerminalInsertion::text(contextFor(failed), true)), std::nullopt);

    // A comparison side (like a result list) gives full paths even to the names command.
    const auto compared =
        contextFor(paneAt(FSLocation{FSPath::local("/home/x"), std::nullopt, commands::CompareSide::left}, {"-a"}));
    EXPECT_EQ(plain(TerminalInsertion::text(compared, false)), "/home/x/-a ");
    EXPECT_EQ(plain(TerminalInsertion::namesText(compared, FSPath::local("/home/x"))), "/home/x/-a ");

    // With the quick view on the active side the other pane lists the entries.
    auto quick = contextFor(PaneState{FSLocation{FSPath::local("/q")}});
    quick.target = paneAt(FSLocation{FSPath::local("/home/x")}, {"t.txt"});
    quick.quickViewOnActiveSide = true;
    EXPECT_EQ(plain(TerminalInsertion::text(quick, true)), "/home/x/t.txt ");
}

TEST(TerminalInsertionTest, NamesWhereTheShellStandsElseFullPaths) {
    const auto context = contextFor(paneAt(FSLocation{FSPath::local("/home/x/Docs")}, {"a.txt"}));
    EXPECT_EQ(plain(TerminalInsertion::namesText(context, FSPath::local("/home/x/Docs"))), "a.txt ");
    EXPECT_EQ(plain(TerminalInsertion::namesText(context, FSPath::local("/home/x"))), "/home/x/Docs/a.txt ");
    EXPECT_EQ(plain(TerminalInsertion::namesText(context, std::nullopt)), "/home/x/Docs/a.txt ");
}

TEST(TerminalInsertionTest, EachShellGetsItsOwnQuotingAndOneWithoutAWayForControlCharactersNone) {
    const auto context = contextFor(paneAt(FSLocation{FSPath::local("/d")}, {"a b", "tab\there", "back\\"}));
    using terminal::ShellQuoting::Style;
    EXPECT_EQ(plain(TerminalInsertion::text(context, false, Style::ansiC)), "'a b' $'tab\\x09here' 'back\\' ");
    EXPECT_EQ(plain(TerminalInsertion::text(context, false, Style::fish)), "'a b' 'tab'\\x09'here' 'back\\\\' ");
    EXPECT_EQ(plain(TerminalInsertion::text(context, false, Style::posix)), "refused: tab\there");
}

TEST(TerminalInsertionTest, DropsKeepOnlyLocalPaths) {
    const FSPath server(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/srv/a");
    EXPECT_EQ(plain(TerminalInsertion::textForDropped({server})), std::nullopt);
    EXPECT_EQ(plain(TerminalInsertion::textForDropped({})), std::nullopt);
    EXPECT_EQ(plain(TerminalInsertion::textForDropped({FSPath::local("/")})), "/ ");
    EXPECT_EQ(plain(TerminalInsertion::textForDropped({FSPath::local("/t/a b"), server, FSPath::local("/t/-c")})),
              "'/t/a b' /t/-c ");
    // A thousand files make one line of a thousand words.
    std::vector<FSPath> many;
    for (int i = 0; i < 1000; ++i) many.push_back(FSPath::local("/t/f" + std::to_string(i)));
    const auto text = plain(TerminalInsertion::textForDropped(many));
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), ' '), 1000);
    EXPECT_TRUE(text->ends_with("/t/f999 "));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
