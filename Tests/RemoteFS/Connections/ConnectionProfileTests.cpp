#include "RemoteFS/Connections/ConnectionProfile.h"

#include "RemoteFS/Connections/ConnectionsFixture.h"

#include <unordered_set>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::Uuid;

constexpr std::string_view key = "connectionProfiles";
constexpr std::string_view asideKey = "connectionProfiles.unreadable";

ConnectionProfile fullProfile() {
    return ConnectionProfile{*Uuid::parse("0f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b"),
                             "Büro",
                             "files.example.org",
                             "anna",
                             2222,
                             "~/Projekte",
                             "~/.ssh/id_ed25519",
                             "jump@gate:2200",
                             true,
                             KeychainAccount{"files.example.org", "anna", 2222, ServerKind::sftp},
                             {{"/srv/data", "/home/anna/data"}}};
}

class ConnectionStoreTest : public testing::ConnectionsFixture {
protected:
    ConnectionStore store{defaults, std::string(key)};
};

TEST_F(ConnectionStoreTest, NothingStoredIsAnEmptyCompleteList) {
    auto loaded = store.loadChecked();
    EXPECT_TRUE(loaded.profiles.empty());
    EXPECT_TRUE(loaded.complete);
    ASSERT_TRUE(defaults.set(key, "a string is no data value"));
    EXPECT_TRUE(store.loadChecked().complete);
    EXPECT_TRUE(logged.empty());
}

TEST_F(ConnectionStoreTest, SavedProfilesLoadEqualFieldForField) {
    ConnectionProfile minimal{Uuid::random(), "n", "h", std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt,  std::nullopt, false, std::nullopt, {}};
    const std::vector<ConnectionProfile> profiles{fullProfile(), minimal};
    store.save(profiles);
    auto loaded = store.loadChecked();
    EXPECT_TRUE(loaded.complete);
    EXPECT_EQ(loaded.profiles, profiles);
    EXPECT_EQ(std::unordered_set<ConnectionProfile>(profiles.begin(), profiles.end()).size(), 2u);

    const std::string text = stored(key);
    EXPECT_NE(text.find(R"("id":"0F8E2C1A-5B3D-4E6F-8A9B-1C2D3E4F5A6B")"), std::string::npos);
    EXPECT_EQ(text.find("\"kind\""), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find(R"("pathMap")"), text.rfind(R"("pathMap")"));  // only the full profile has rows
}

TEST_F(ConnectionStoreTest, OptionalKeysAndAccountsDecodeAsStored) {
    put(key, R"([{"id":"0f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b","name":"a","host":"h","user":null,
        "savesPassword":true,"pathMap":[],"extra":1,
        "keychainAccount":{"server":"h","user":"u","port":22}},
      {"id":"1f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b","name":"b","host":"h","savesPassword":false,
        "keychainAccount":{"server":"s","user":"u","port":445,"kind":"smb"}}])");
    auto loaded = store.loadChecked();
    ASSERT_EQ(loaded.profiles.size(), 2u);
    EXPECT_EQ(loaded.profiles[0].user, std::nullopt);
    EXPECT_TRUE(loaded.profiles[0].pathMap.empty());
    EXPECT_EQ(loaded.profiles[0].keychainAccount->kind, ServerKind::sftp);
    EXPECT_EQ(loaded.profiles[1].keychainAccount->kind, ServerKind::smb);

    store.save(loaded.profiles);
    const std::string text = stored(key);
    EXPECT_EQ(text.find("\"user\":null"), std::string::npos);
    EXPECT_EQ(text.find("pathMap"), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(text.find("\"kind\""), text.rfind("\"kind\""));
    EXPECT_NE(text.find(R"("kind":"smb")"), std::string::npos);
}

TEST_F(ConnectionStoreTest, OneBadProfileMakesTheListUnreadableAndKeepsItAside) {
    const std::string good = R"({"id":"0f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b","name":"a","host":"h","savesPassword":true})";
    const std::string_view bad[] = {
        R"({"id":"1f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b","name":"b","host":"h"})",
        R"({"id":"1f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b","name":"b","host":"h","savesPassword":true,"port":"22"})",
        R"({"id":"1f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b","name":"b","host":"h","savesPassword":true,
            "keychainAccount":{"server":"s","user":"u","port":22,"kind":"ftp"}})",
        R"({"id":"not-a-uuid","name":"b","host":"h","savesPassword":true})",
    };
    for (auto profile : bad) {
        const std::string list = "[" + good + "," + std::string(profile) + "]";
        put(key, list);
        auto loaded = store.loadChecked();
        EXPECT_TRUE(loaded.profiles.empty()) << profile;
        EXPECT_FALSE(loaded.complete);
        EXPECT_EQ(stored(asideKey), list);  // the latest unreadable list
        EXPECT_EQ(stored(key), list);
    }
    EXPECT_EQ(logged.size(), std::size(bad));
    EXPECT_EQ(logged.front(), "connection profiles unreadable, kept aside");

    // The manager goes on with an empty list; its next save replaces the key, the copy stays.
    const std::string kept = stored(asideKey);
    store.save({fullProfile()});
    EXPECT_EQ(store.load(), std::vector{fullProfile()});
    EXPECT_EQ(stored(asideKey), kept);

    // A readable list is still not complete while a copy lies aside.
    put(key, "[" + good + "]");
    auto loaded = store.loadChecked();
    EXPECT_EQ(loaded.profiles.size(), 1u);
    EXPECT_FALSE(loaded.complete);
}

TEST_F(ConnectionStoreTest, AnEmptyDataValueIsUnreadableButNeverDisplacesAKeptCopy) {
    put(key, "");
    auto loaded = store.loadChecked();
    EXPECT_TRUE(loaded.profiles.empty());
    EXPECT_FALSE(loaded.complete);
    EXPECT_EQ(stored(asideKey), "");

    put(key, "[1]");
    store.loadChecked();
    EXPECT_EQ(stored(asideKey), "[1]");
    put(key, "");
    EXPECT_FALSE(store.loadChecked().complete);
    EXPECT_EQ(stored(asideKey), "[1]");
}

TEST_F(ConnectionStoreTest, AnUnencodableListLeavesTheStoredValue) {
    put(key, "[]");
    auto profile = fullProfile();
    profile.name = std::string("bad \xFF");
    store.save({profile});
    EXPECT_EQ(stored(key), "[]");
    EXPECT_EQ(logged, std::vector<std::string>{"connection profiles not encodable"});
}

TEST(ConnectionProfileEquality, TextsCompareByCanonicalEquivalence) {
    auto a = fullProfile();
    auto b = fullProfile();
    b.name = "Bu\xCC\x88ro";  // decomposed ü
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ConnectionProfile>{}(a), std::hash<ConnectionProfile>{}(b));
    b.user = std::nullopt;
    EXPECT_NE(a, b);
    KeychainAccount x{"ha\xCC\x88", "u", 22, ServerKind::sftp};
    KeychainAccount y{"h\xC3\xA4", "u", 22, ServerKind::sftp};
    EXPECT_EQ(x, y);
    EXPECT_EQ(std::hash<KeychainAccount>{}(x), std::hash<KeychainAccount>{}(y));
    y.kind = ServerKind::smb;
    EXPECT_NE(x, y);
}

}  // namespace
}  // namespace zorvik::remotefs
