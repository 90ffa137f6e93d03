// Saved server tabs: when one can be restored, its JSON form and its identity.

#include "Commands/Workspace/WorkspaceStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using zorvik::filekitcore::Uuid;

TEST(SavedServerTab, RestorableWithAProfileOrAnAddress) {
    SavedServerTab tab{SavedServerKind::sftp, std::nullopt, std::nullopt, "/srv", "srv"};
    EXPECT_FALSE(tab.isRestorable());
    tab.profileID = Uuid::random();
    EXPECT_TRUE(tab.isRestorable());
    tab.profileID.reset();
    tab.address = SavedServerAddress{"host", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_TRUE(tab.isRestorable());
}

TEST(SavedServerTab, ReadsWhatItWritesAndToleratesNullsAndExtraKeys) {
    const SavedServerTab tab{SavedServerKind::smb, std::nullopt,
                             SavedServerAddress{"nas", std::nullopt, std::nullopt, std::nullopt}, "/", "NAS"};
    const auto written = tab.encode();
    EXPECT_EQ(written.dump(), R"({"kind":"smb","address":{"host":"nas"},"path":"/","title":"NAS"})");
    const auto read = SavedServerTab::decode(nlohmann::json::parse(written.dump()));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, tab);
    EXPECT_EQ(std::hash<SavedServerTab>{}(*read), std::hash<SavedServerTab>{}(tab));

    const auto lenient = SavedServerTab::decode(nlohmann::json::parse(
        R"({"kind":"sftp","profileID":null,"address":null,"path":"/x","title":"t","colour":"red"})"));
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->profileID || lenient->address);

    EXPECT_FALSE(SavedServerTab::decode(nlohmann::json::parse(R"({"kind":"ftp","path":"/x","title":"t"})")));
}

TEST(SavedServerTab, RestoredTabsInTwoPanesDiffer) {
    const SavedServerTab server{SavedServerKind::sftp, Uuid::random(), std::nullopt, "/srv", "srv"};
    const RestoredServerTab left{PaneSide::left, Uuid::random(), server};
    const RestoredServerTab right{PaneSide::right, Uuid::random(), server};
    EXPECT_NE(left, right);
    EXPECT_EQ(std::hash<RestoredServerTab>{}(left), std::hash<RestoredServerTab>{}(RestoredServerTab(left)));

    WorkspaceSnapshot snapshot = WorkspaceSnapshot::initial(zorvik::filekitcore::FSPath::local("/"));
    snapshot.droppedRemoteTabs = -1;
    EXPECT_FALSE(snapshot.droppedRemoteTabsNotice());
}

}  // namespace ZORVIK_UNITY_ID
