#include "Commands/Archives/ArchiveGuard.h"
#include "Commands/Command.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;

FSLocation local() { return FSLocation(FSPath::local("/home/u")); }
FSLocation archive() { return FSLocation(FSPath(FSEndpoint::archive(ArchiveID()), {"deep", "inside"}, true)); }

CommandContext context(FSLocation source, FSLocation target, bool quickView = false, bool editor = false) {
    CommandContext c;
    c.source.location = std::move(source);
    c.target.location = std::move(target);
    c.quickViewOnActiveSide = quickView;
    c.editorOnActiveSide = editor;
    return c;
}

TEST(ArchiveGuardTest, RefusesCommandsThatHandArchiveItemsOn) {
    struct Case {
        CommandID command;
        CommandContext context;
        bool refused;
    };
    const std::vector<Case> cases{
        {CommandID::edit, context(archive(), local(), false, true), false},
        {CommandID::edit, context(archive(), local(), false, false), true},
        {CommandID::edit, context(local(), archive()), false},
        {CommandID::insertPathsIntoTerminal, context(local(), archive(), true), true},
        {CommandID::insertPathsIntoTerminal, context(archive(), local(), true), false},
        {CommandID::insertNamesIntoTerminal, context(archive(), local()), true},
        {CommandID::openInTerminal, context(archive(), local()), true},
        {CommandID::openInTerminal, context(local(), archive()), false},
        {CommandID::editExternally, context(archive(), local()), true},
        {CommandID::copy, context(archive(), archive()), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ArchiveGuard::refuses(c.command, c.context), c.refused) << c.command.rawValue;
    EXPECT_EQ(ArchiveGuard::refusedCommands().size(), 5u);
}

TEST(ArchiveGuardTest, RefusedWriteNamesTheArchiveWhereTheWriteWouldLand) {
    const std::string archiveText = "Archive sind schreibgeschützt. F5 kopiert heraus.";
    struct Case {
        WriteProtection kind;
        FSLocation source, target;
        std::string text;
    };
    const std::vector<Case> cases{
        {WriteProtection::copy, archive(), local(), "Schreibgeschützter Tab: Kopieren nicht möglich"},
        {WriteProtection::copy, local(), archive(), archiveText},
        {WriteProtection::move, archive(), local(), archiveText},
        {WriteProtection::drop, local(), archive(), archiveText},
        {WriteProtection::rename, archive(), local(), archiveText},
        {WriteProtection::rename, local(), archive(), "Schreibgeschützter Tab: Umbenennen nicht möglich"},
        {WriteProtection::undo, archive(), archive(), "Schreibgeschützter Tab: Rückgängig nicht möglich"},
        {WriteProtection::retry, archive(), archive(), "Schreibgeschützter Tab: Wiederholen nicht möglich"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status(c.kind, c.source, c.target), (TransientStatus{c.text, true}));
        EXPECT_EQ(status(c.kind, context(c.source, c.target)).text, c.text);
    }
}

TEST(ArchiveGuardTest, DragOutExplainsTheWayOut) {
    EXPECT_EQ(ArchiveGuard::dragOutStatus(archive()),
              (TransientStatus{"Aus dem Archiv lässt sich nur in die andere Seite ziehen. "
                               "Für andere Programme erst mit F5 kopieren.",
                               false}));
    EXPECT_EQ(ArchiveGuard::dragOutStatus(local()).text,
              "Vom Server lässt sich nur in die andere Seite ziehen. Für andere Programme erst mit F5 lokal kopieren.");
    EXPECT_EQ(ArchiveGuard::status(), (TransientStatus{"Archive sind schreibgeschützt. F5 kopiert heraus.", true}));
}

}  // namespace ZORVIK_UNITY_ID
