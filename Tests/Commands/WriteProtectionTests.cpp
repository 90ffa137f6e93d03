#include "Commands/WriteProtection.h"

#include "Commands/CommandID.h"
#include "Commands/DialogRequests.h"
#include "Commands/FSLocation.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;

TEST(WriteProtectionTest, CommandsRefusedBySourceOrTargetTab) {
    using W = WriteProtection;
    struct Case {
        CommandID command;
        std::optional<W> sourceOnly, targetOnly;
    };
    const Case cases[] = {
        {CommandID::copy, std::nullopt, W::copy},
        {CommandID::move, W::move, W::move},
        {CommandID::makeDirectory, W::makeDirectory, std::nullopt},
        {CommandID::newFile, W::newFile, std::nullopt},
        {CommandID::trash, W::trash, std::nullopt},
        {CommandID::deletePermanently, W::deletePermanently, std::nullopt},
        {CommandID::rename, W::rename, std::nullopt},
        {CommandID::batchRename, W::batchRename, std::nullopt},
        {CommandID("view"), std::nullopt, std::nullopt},
        {CommandID::undo, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeProtectionReason(c.command, true, false), c.sourceOnly) << c.command.rawValue;
        EXPECT_EQ(writeProtectionReason(c.command, false, true), c.targetOnly) << c.command.rawValue;
        EXPECT_EQ(writeProtectionReason(c.command, false, false), std::nullopt) << c.command.rawValue;
    }
    EXPECT_EQ(hint(W::copy), "Schreibgeschützter Tab: Kopieren nicht möglich");
    EXPECT_EQ(status(W::undo), (TransientStatus{"Schreibgeschützter Tab: Rückgängig nicht möglich", true}));
}

TEST(WriteProtectionTest, ArchiveLocationsAreProtectedWithoutTheUserFlag) {
    const FSLocation archive(FSPath(FSEndpoint::archive(ArchiveID()), {"a"}, true));
    const FSLocation local(FSPath::local("/home/u"));
    EXPECT_TRUE(isEffectivelyWriteProtected(false, archive));
    EXPECT_TRUE(isEffectivelyWriteProtected(true, local));
    EXPECT_FALSE(isEffectivelyWriteProtected(false, local));
}

PresentedError error(std::string title, std::optional<std::int32_t> code = std::nullopt,
                     std::optional<FSPath> path = std::nullopt, std::optional<std::string> hint = std::nullopt) {
    return PresentedError{std::move(title), code, std::move(path), std::move(hint)};
}

TEST(WriteProtectionTest, OnlyTheBareHintIsARefusal) {
    for (WriteProtection kind : allWriteProtections) EXPECT_TRUE(isWriteProtectionRefusal(error(hint(kind))));
    const std::string title = hint(WriteProtection::rename);
    EXPECT_FALSE(isWriteProtectionRefusal(error(title, EACCES)));
    EXPECT_FALSE(isWriteProtectionRefusal(error(title, std::nullopt, FSPath::local("/a"))));
    EXPECT_FALSE(isWriteProtectionRefusal(error(title, std::nullopt, std::nullopt, "mehr")));
    EXPECT_FALSE(isWriteProtectionRefusal(error("Umbenennen fehlgeschlagen")));
}

}  // namespace ZORVIK_UNITY_ID
