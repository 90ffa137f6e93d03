#include "Commands/CommandID.h"

#include "FileKitCore/Text/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zorvik::commands;

TEST(CommandID, SetsHaveTheirMembers) {
    EXPECT_EQ(CommandID::known().size(), 92u);
    EXPECT_EQ(CommandID::acceptingExplicitTarget().size(), 19u);
    EXPECT_EQ(CommandID::disabledDuringQuickView().size(), 30u);
    for (const auto& set : {CommandID::acceptingExplicitTarget(), CommandID::disabledDuringQuickView()})
        for (const auto& id : set) EXPECT_TRUE(CommandID::known().contains(id)) << id.rawValue;

    const auto& t = CommandID::acceptingExplicitTarget();
    const auto& q = CommandID::disabledDuringQuickView();
    for (const auto& id : {CommandID::quickLook, CommandID::toggleQuickView, CommandID::openWith,
                           CommandID::openAsArchive, CommandID::openInDefaultApp, CommandID::revealInFinder,
                           CommandID::copyFullPath, CommandID::copyName, CommandID::copyRelativePath,
                           CommandID::saveAsZip}) {
        EXPECT_TRUE(t.contains(id) && !q.contains(id)) << id.rawValue;
    }
    for (const auto& id : {CommandID::parent, CommandID::reload, CommandID::markAll, CommandID::unmarkByPattern,
                           CommandID::sortByPath, CommandID::toggleSortDescending, CommandID::makeDirectory,
                           CommandID::newFile, CommandID::disconnectFromServer}) {
        EXPECT_TRUE(q.contains(id) && !t.contains(id)) << id.rawValue;
    }
}

TEST(CommandID, ExactTextAndBareJSONString) {
    EXPECT_EQ(CommandID::toggleHiddenEntries.rawValue, "toggleHiddenEntries");
    EXPECT_NE(CommandID("Copy"), CommandID::copy);
    EXPECT_FALSE(CommandID::known().contains(CommandID("Copy")));

    EXPECT_EQ(CommandID::decode(nlohmann::json("undo")), CommandID::undo);
    EXPECT_EQ(CommandID("anything at all").encode(), nlohmann::json("anything at all"));
    EXPECT_FALSE(CommandID::decode(nlohmann::json::object()).has_value());
}
