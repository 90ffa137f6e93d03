#include "RemoteFS/Connections/ServerPlaceStore.h"

#include "RemoteFS/Connections/ConnectionsFixture.h"

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::Uuid;

constexpr std::string_view key = "serverPlaces";
const Uuid profileA = *Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const Uuid profileB = *Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
const Uuid place1 = *Uuid::parse("11111111-0000-4000-8000-000000000001");
const Uuid place2 = *Uuid::parse("22222222-0000-4000-8000-000000000002");
constexpr std::string_view memberA = "AAAAAAAA-0000-4000-8000-000000000001";
constexpr std::string_view memberB = "BBBBBBBB-0000-4000-8000-000000000002";

class ServerPlaceStoreTest : public testing::ConnectionsFixture {
protected:
    ServerPlaceStore places{defaults, std::string(key)};
};

TEST(ServerPlaceValue, ShareAndPathAreHeldComposedAndCompareCanonically) {
    const std::string decomposed = "Mu\xCC\x88sik";  // "Musik" with a combining diaeresis
    const std::string composed = "M\xC3\xBCsik";
    ServerPlace p(place1, decomposed, decomposed, "/srv/" + decomposed);
    EXPECT_EQ(p.share(), composed);
    EXPECT_EQ(p.path(), "/srv/" + composed);
    EXPECT_EQ(p.name(), decomposed);
    p.setPath(decomposed);
    EXPECT_EQ(p.path(), composed);
    ServerPlace q(place1, composed, composed, composed);
    EXPECT_EQ(p, q);
    EXPECT_EQ(std::hash<ServerPlace>{}(p), std::hash<ServerPlace>{}(q));
    q.setShare(std::nullopt);
    EXPECT_NE(p, q);
}

TEST_F(ServerPlaceStoreTest, PlacesOfTwoProfilesAreWrittenInKeyOrderAndReadBackInOrder) {
    EXPECT_TRUE(places.places(profileA).empty());
    const std::vector<ServerPlace> b{ServerPlace(place2, "Z", std::nullopt, "/z"), ServerPlace(place1, "A", "media", "x")};
    EXPECT_TRUE(places.setPlaces(b, profileB));
    EXPECT_TRUE(places.setPlaces({ServerPlace(place1, "Home", std::nullopt, "~")}, profileA));
    EXPECT_EQ(stored(key),
              "{\"" + std::string(memberA) + R"(":[{"id":"11111111-0000-4000-8000-000000000001","name":"Home","path":"~"}],")" +
                  std::string(memberB) +
                  R"(":[{"id":"22222222-0000-4000-8000-000000000002","name":"Z","path":"/z"},)"
                  R"({"id":"11111111-0000-4000-8000-000000000001","name":"A","path":"x","share":"media"}]})");
    EXPECT_EQ(places.places(profileB), b);

    EXPECT_TRUE(places.removeAll(profileA));
    EXPECT_TRUE(places.removeAll(profileB));
    EXPECT_EQ(stored(key), "{}");
    EXPECT_TRUE(logged.empty());
}

TEST_F(ServerPlaceStoreTest, UndecodablePlacesAndMembersSurviveEveryWriteByteForByte) {
    const std::string rawPlace = R"({"id":"33333333-0000-4000-8000-000000000003", "name": 7})";
    const std::string rawMember = R"({ "not" : "a list" })";
    put(key, "{\"" + std::string(memberB) + "\" : [" + rawPlace +
                 R"(, {"id":"11111111-0000-4000-8000-000000000001","name":"Old","path":"/old"}],)" +
                 R"("00000000-0000-4000-8000-00000000000C" : )" + rawMember + "}");
    ASSERT_EQ(places.places(profileB).size(), 1u);

    EXPECT_TRUE(places.setPlaces({ServerPlace(place2, "New", std::nullopt, "/new")}, profileB));
    const std::string expected =
        R"({"00000000-0000-4000-8000-00000000000C":)" + rawMember + ",\"" + std::string(memberB) +
        R"(":[{"id":"22222222-0000-4000-8000-000000000002","name":"New","path":"/new"},)" + rawPlace + "]}";
    EXPECT_EQ(stored(key), expected);
    EXPECT_EQ(places.places(profileB), (std::vector{ServerPlace(place2, "New", std::nullopt, "/new")}));

    EXPECT_TRUE(places.removeAll(profileB));
    EXPECT_EQ(stored(key), R"({"00000000-0000-4000-8000-00000000000C":)" + rawMember + ",\"" + std::string(memberB) +
                               "\":[" + rawPlace + "]}");
    EXPECT_TRUE(logged.empty());
}

TEST_F(ServerPlaceStoreTest, AMemberThatIsNoListIsNeitherReadNorReplaced) {
    const std::string value = "{\"" + std::string(memberA) + "\":42}";
    put(key, value);
    EXPECT_TRUE(places.places(profileA).empty());
    EXPECT_FALSE(places.setPlaces({ServerPlace(place1, "x", std::nullopt, "/")}, profileA));
    EXPECT_TRUE(places.removeAll(profileA));
    EXPECT_EQ(stored(key), value);
    EXPECT_EQ(logged, std::vector<std::string>(2, "server places of a profile are not a list, not written"));
}

TEST_F(ServerPlaceStoreTest, ADuplicateProfileKeyIsReadFirstWinsButNeverWritten) {
    const std::string value = "{\"" + std::string(memberA) +
                              R"(":[{"id":"11111111-0000-4000-8000-000000000001","name":"First","path":"/1"}],")" +
                              std::string(memberA) + R"(":[])";
    put(key, value + "}");
    ASSERT_EQ(places.places(profileA).size(), 1u);
    EXPECT_EQ(places.places(profileA)[0].name(), "First");
    EXPECT_FALSE(places.setPlaces({}, profileB));
    EXPECT_FALSE(places.removeAll(profileA));
    EXPECT_EQ(stored(key), value + "}");
    EXPECT_EQ(logged, std::vector<std::string>(2, "server places hold a duplicate profile key, not written"));
}

TEST_F(ServerPlaceStoreTest, AnUnreadableObjectIsKeptAsideAndThenReplaced) {
    put(key, "[1,2]");
    EXPECT_TRUE(places.places(profileA).empty());
    EXPECT_EQ(stored("serverPlaces.unreadable"), "[1,2]");
    EXPECT_EQ(stored(key), "[1,2]");

    put(key, "{broken");
    EXPECT_TRUE(places.setPlaces({ServerPlace(place1, "x", std::nullopt, "/x")}, profileA));
    EXPECT_EQ(stored("serverPlaces.unreadable"), "[1,2]");  // the first copy stays
    EXPECT_EQ(places.places(profileA).size(), 1u);
    EXPECT_EQ(logged, (std::vector<std::string>{"server places unreadable, kept aside",
                                                "server places unreadable before save, kept aside"}));

    // A value that is not a data value counts as nothing stored and is replaced without a copy.
    ASSERT_TRUE(defaults.set(key, "text"));
    ASSERT_TRUE(defaults.remove("serverPlaces.unreadable"));
    EXPECT_TRUE(places.removeAll(profileA));
    EXPECT_EQ(stored(key), "{}");
    EXPECT_EQ(defaults.get("serverPlaces.unreadable"), std::nullopt);
}

TEST_F(ServerPlaceStoreTest, AnUnencodablePlaceWritesNothing) {
    put(key, "{}");
    EXPECT_FALSE(places.setPlaces({ServerPlace(place1, std::string("\xFF"), std::nullopt, "/")}, profileA));
    EXPECT_EQ(stored(key), "{}");
    EXPECT_EQ(logged, std::vector<std::string>{"server places not encodable"});
}

}  // namespace
}  // namespace zorvik::remotefs
