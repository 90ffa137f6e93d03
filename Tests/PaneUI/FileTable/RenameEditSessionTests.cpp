#include "PaneUI/FileTable/RenameEditSession.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::Key;
using commands::KeyChord;
using commands::Modifier;

TEST(RenameEditSession, BaseNameRange) {
    struct Case {
        std::string name;
        Utf16Range range;
    };
    const Case cases[] = {
        {"archive.tar.gz", {0, 11}}, {"report.final.pdf", {0, 12}}, {".gitignore", {0, 10}},
        {"Makefile", {0, 8}},        {"a.", {0, 1}},                {"ä😀.txt", {0, 3}},  // UTF-16 units
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RenameEditSession::baseNameRange(c.name), c.range);
    }
    RenameEditSession session("archive.tar.gz");
    EXPECT_EQ(session.draft, "archive.tar.gz");
    EXPECT_EQ(session.selection, std::nullopt);
    EXPECT_EQ(session.selectAllButExtension(), (Utf16Range{0, 11}));
    EXPECT_EQ(session.selection, (Utf16Range{0, 11}));
}

TEST(RenameEditSession, Outcome) {
    using Outcome = RenameEditSession::Outcome;
    std::string umlauts;
    for (int i = 0; i < 200; ++i) umlauts += "ä";
    const std::string nfd = "a\xCC\x88.txt";  // "ä.txt" decomposed
    const RenameEditSession session("\xC3\xA4.txt");
    struct Case {
        std::string text;
        Outcome outcome;
    };
    const Case cases[] = {
        {std::string(255, 'x'), RenameEditSession::Commit{std::string(255, 'x')}},
        {std::string(256, 'x'), RenameEditSession::Cancel{}},
        {umlauts, RenameEditSession::Cancel{}},  // 200 units but 400 bytes
        {"a/b", RenameEditSession::Cancel{}},
        {".", RenameEditSession::Cancel{}},
        {"..", RenameEditSession::Cancel{}},
        {"", RenameEditSession::Cancel{}},
        {".zorv-x", RenameEditSession::Cancel{}},
        {"\xC3\xA4.txt", RenameEditSession::Unchanged{}},
        {"\xC3\x84.txt", RenameEditSession::Commit{"\xC3\x84.txt"}},  // case only
        {nfd, RenameEditSession::Commit{nfd}},                         // another spelling is a rename
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(session.outcome(c.text), c.outcome);
    }
}

TEST(RenameKeyRouting, OnlyCtrlWithEditingLetters) {
    EXPECT_EQ(RenameKeyRouting::action(KeyChord(Key::character("a"), {Modifier::command})), RenameEditAction::selectAll);
    EXPECT_EQ(RenameKeyRouting::action(KeyChord(Key::character("c"), {Modifier::command})), RenameEditAction::copy);
    EXPECT_EQ(RenameKeyRouting::action(KeyChord(Key::character("v"), {Modifier::command})), RenameEditAction::paste);
    EXPECT_EQ(RenameKeyRouting::action(KeyChord(Key::character("x"), {Modifier::command})), RenameEditAction::cut);
    EXPECT_EQ(RenameKeyRouting::action(KeyChord(Key::character("z"), {Modifier::command})), RenameEditAction::undo);
    EXPECT_EQ(RenameKeyRouting::action(KeyChord(Key::character("z"), {Modifier::command, Modifier::shift})), std::nullopt);
    EXPECT_EQ(RenameKeyRouting::action(KeyChord(Key::character("c"), {Modifier::option})), std::nullopt);
    EXPECT_EQ(RenameKeyRouting::action(KeyChord(Key::character("b"), {Modifier::command})), std::nullopt);
    EXPECT_EQ(RenameKeyRouting::action(KeyChord(Key::function(5), {Modifier::command})), std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
