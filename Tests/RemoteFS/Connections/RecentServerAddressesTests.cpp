#include "RemoteFS/Connections/RecentServerAddresses.h"

#include "RemoteFS/Connections/ConnectionsFixture.h"

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

constexpr std::string_view key = "recentServerAddresses";

RecentServerAddress sftp(std::string host, std::optional<std::string> user = std::nullopt,
                         std::optional<int> port = std::nullopt) {
    return {ServerKind::sftp, std::move(host), std::move(user), port, std::nullopt};
}

class RecentServerAddressesTest : public testing::ConnectionsFixture {
protected:
    RecentServerAddresses recent{defaults, std::string(key)};
};

TEST_F(RecentServerAddressesTest, RecordingPutsTheAddressFirstAndDropsOnlyTheSameServer) {
    recent.record(sftp("nas", "anna"));
    recent.record(sftp("nas"));                                                  // no user: another entry
    recent.record({ServerKind::smb, "nas", std::nullopt, std::nullopt, std::nullopt});  // another kind
    recent.record({ServerKind::smb, "nas", std::nullopt, std::nullopt, "media"});       // another share
    recent.record(sftp("NAS", "anna"));  // the host's case does not count; the latest spelling is kept
    const std::vector<RecentServerAddress> expected{
        sftp("NAS", "anna"),
        {ServerKind::smb, "nas", std::nullopt, std::nullopt, "media"},
        {ServerKind::smb, "nas", std::nullopt, std::nullopt, std::nullopt},
        sftp("nas"),
    };
    EXPECT_EQ(recent.list(), expected);
    EXPECT_EQ(stored(key).substr(0, 43), R"([{"host":"NAS","kind":"sftp","user":"anna"})");
    recent.record(sftp("nas", "Anna"));  // the user's case counts
    EXPECT_EQ(recent.list().size(), 5u);
    EXPECT_TRUE(logged.empty());
}

TEST_F(RecentServerAddressesTest, KeepsTheTenNewestAndMovesAnOldOneToTheFront) {
    for (int i = 1; i <= 11; ++i) recent.record(sftp("host" + std::to_string(i)));
    auto list = recent.list();
    ASSERT_EQ(list.size(), RecentServerAddresses::limit);
    EXPECT_EQ(list.front().host, "host11");
    EXPECT_EQ(list.back().host, "host2");

    recent.record(sftp("host5"));  // the seventh entry
    list = recent.list();
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0].host, "host5");
    EXPECT_EQ(list[1].host, "host11");
    EXPECT_EQ(list[7].host, "host4");
}

TEST_F(RecentServerAddressesTest, AnUnreadableListIsKeptAsideAndStartsAnew) {
    const std::string unreadable = R"([{"host":"nas","kind":"sftp"},{"host":"old"}])";
    put(key, unreadable);
    EXPECT_TRUE(recent.list().empty());
    EXPECT_EQ(stored("recentServerAddresses.unreadable"), unreadable);

    recent.record(sftp("new", std::nullopt, 2222));
    EXPECT_EQ(stored(key), R"([{"host":"new","kind":"sftp","port":2222}])");
    EXPECT_EQ(stored("recentServerAddresses.unreadable"), unreadable);
    EXPECT_EQ(logged, (std::vector<std::string>{"recent server addresses unreadable, kept aside",
                                                "recent server addresses unreadable, kept aside",
                                                "recent server addresses unreadable before save, kept aside"}));

    logged.clear();
    recent.clear();
    EXPECT_EQ(stored(key), "[]");
    EXPECT_TRUE(recent.list().empty());
    EXPECT_TRUE(logged.empty());
}

TEST_F(RecentServerAddressesTest, AnUnencodableAddressWritesNothing) {
    recent.record(sftp("nas"));
    recent.record(sftp(std::string("bad\xFF")));
    EXPECT_EQ(stored(key), R"([{"host":"nas","kind":"sftp"}])");
    EXPECT_EQ(logged, std::vector<std::string>{"recent server addresses not encodable"});
}

}  // namespace
}  // namespace zorvik::remotefs
