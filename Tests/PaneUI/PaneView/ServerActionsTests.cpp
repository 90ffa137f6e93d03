#include "PaneUI/PaneView/ServerActions.h"

#include "FileKitCore/Remote/RemoteConnection.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::PaneSide;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;

// Records what it is asked; provides no reconnectAndWait of its own.
class RecordingActions final : public ServerActions {
public:
    std::vector<std::string> calls;
    void open(const ServerEntry& entry, PaneSide) override { calls.push_back("open " + entry.title); }
    void openConnectionWindow(PaneSide, ConnectionWindowFocus) override { calls.push_back("window"); }
    void disconnect(const SFTPConnectionID&) override { calls.push_back("disconnect"); }
    void reconnect(const SFTPConnectionID& id, PaneSide side) override {
        calls.push_back("reconnect " + id.description() + (side == PaneSide::right ? " right" : " left"));
    }
    void retryAttempt(const Uuid&) override {}
    void cancelAttempt(const Uuid&) override {}
    void dismissAttempt(const Uuid&) override {}
    void showPrompt(const Uuid&) override {}
    void editConnection(const Uuid&) override {}
    void showDetails(const filekitcore::HostKeyChange&, const filekitcore::RemoteLabel&) override {}
    void connect(const ServerConnectTarget&, PaneSide) override {}
    void connectOffered(const std::string&, const std::optional<std::string>&, std::optional<int>, PaneSide) override {}
};

TEST(ServerEntry, IdentityAndDefaults) {
    const SFTPConnectionID id;
    const ServerEntry live{ServerEntry::Connection{id, false}, "anna@web", "anna@web:22"};
    const ServerEntry lost{ServerEntry::Connection{id, true}, "anna@web", "anna@web:22"};
    const ServerEntry saved{ServerEntry::Profile{Uuid::random()}, "web", std::nullopt};
    EXPECT_EQ(live.connectionID(), id);
    EXPECT_EQ(lost.connectionID(), id);
    EXPECT_EQ(saved.connectionID(), std::nullopt);
    ServerEntry otherDetail = live;
    otherDetail.detail = "anna@web:2222";
    EXPECT_NE(live, otherDetail);

    // Without its own reconnectAndWait, a conformer reconnects and the caller hears false at once.
    RecordingActions actions;
    std::optional<bool> answer;
    actions.reconnectAndWait(id, PaneSide::right, Uuid::random(), [&](bool back) { answer = back; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"reconnect " + id.description() + " right"}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
