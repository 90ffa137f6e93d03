#include "RemoteFS/Connections/SMBProfile.h"

#include "RemoteFS/Connections/ConnectionsFixture.h"

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::Uuid;

constexpr std::string_view key = "smbConnectionProfiles";

SMBProfile profile(std::string_view id, std::string name) {
    return SMBProfile{*Uuid::parse(id), std::move(name), "nas", "backup", std::nullopt, false, std::nullopt};
}

const std::string rawElement = R"({"id":"99999999-0000-4000-8000-000000000009", "name":"no flag","host":"h","user":"u"})";
const std::string idA = "AAAAAAAA-0000-4000-8000-000000000001";
const std::string idB = "BBBBBBBB-0000-4000-8000-000000000002";

std::string element(const std::string& id, const std::string& name) {
    return R"({"host":"nas","id":")" + id + R"(","name":")" + name + R"(","savesPassword":false,"user":"backup"})";
}

class SMBProfileStoreTest : public testing::ConnectionsFixture {
protected:
    SMBProfileStore store{defaults, std::string(key)};
};

TEST_F(SMBProfileStoreTest, NothingOrAnEmptyValueIsCompleteUnlessACopyLiesAside) {
    EXPECT_TRUE(store.loadChecked().complete);
    put(key, "");
    EXPECT_TRUE(store.loadChecked().complete);
    put("smbConnectionProfiles.unreadable", "old");
    EXPECT_FALSE(store.loadChecked().complete);
    EXPECT_TRUE(logged.empty());
}

TEST_F(SMBProfileStoreTest, WritesSortedCompactElementsWithoutAbsentFields) {
    auto a = profile(idA, "A");
    auto b = profile(idB, "B");
    b.port = 445;
    b.savesPassword = true;
    b.keychainAccount = KeychainAccount{"nas", "backup", 445, ServerKind::smb};
    store.save({a, b});
    EXPECT_EQ(stored(key), "[" + element(idA, "A") + R"(,{"host":"nas","id":")" + idB +
                               R"(","keychainAccount":{"kind":"smb","port":445,"server":"nas","user":"backup"},)"
                               R"("name":"B","port":445,"savesPassword":true,"user":"backup"}])");
    auto loaded = store.loadChecked();
    EXPECT_TRUE(loaded.complete);
    EXPECT_EQ(loaded.profiles, (std::vector{a, b}));

    put(key, R"([{"host":"h","id":")" + idA + R"(","name":"n","port":null,"keychainAccount":null,"savesPassword":true,"user":"u","x":1}])");
    loaded = store.loadChecked();
    ASSERT_EQ(loaded.profiles.size(), 1u);
    EXPECT_EQ(loaded.profiles[0].port, std::nullopt);
    EXPECT_EQ(loaded.profiles[0].keychainAccount, std::nullopt);
}

TEST_F(SMBProfileStoreTest, AnUnreadableElementKeepsItsPlaceAcrossSaves) {
    put(key, "[" + element(idA, "A") + ", " + rawElement + " ," + element(idB, "B") + "]");
    auto loaded = store.loadChecked();
    ASSERT_EQ(loaded.profiles.size(), 2u);
    EXPECT_FALSE(loaded.complete);
    EXPECT_EQ(logged, std::vector<std::string>{"1 smb profile(s) unreadable, kept as they are"});

    loaded.profiles[0].name = "A2";
    loaded.profiles[1].name = "B2";
    store.save(loaded.profiles);
    EXPECT_EQ(stored(key), "[" + element(idA, "A2") + "," + rawElement + "," + element(idB, "B2") + "]");

    store.save({});
    EXPECT_EQ(stored(key), "[" + rawElement + "]");
}

TEST_F(SMBProfileStoreTest, AnUnreadableElementBeyondTheNewListMovesToItsEnd) {
    std::string list = "[";
    for (int i = 0; i < 5; ++i) list += element(idA, "old") + ",";
    put(key, list + rawElement + "]");
    store.save({profile(idA, "A"), profile(idB, "B")});
    EXPECT_EQ(stored(key), "[" + element(idA, "A") + "," + element(idB, "B") + "," + rawElement + "]");
}

TEST_F(SMBProfileStoreTest, AValueThatIsNoArrayIsKeptAsideAndReplacedOnSave) {
    put(key, R"({"profiles":[]})");
    auto loaded = store.loadChecked();
    EXPECT_TRUE(loaded.profiles.empty());
    EXPECT_FALSE(loaded.complete);
    EXPECT_EQ(stored("smbConnectionProfiles.unreadable"), R"({"profiles":[]})");

    store.save({profile(idA, "A"), profile(idB, "B")});
    EXPECT_EQ(stored(key), "[" + element(idA, "A") + "," + element(idB, "B") + "]");
    EXPECT_EQ(logged, (std::vector<std::string>{"smb profiles unreadable, kept aside",
                                                "smb profiles unreadable before save, kept aside"}));
}

TEST_F(SMBProfileStoreTest, AnUnencodableProfileWritesNothing) {
    put(key, "[]");
    store.save({profile(idA, std::string("\xFF"))});
    EXPECT_EQ(stored(key), "[]");
    EXPECT_EQ(logged, std::vector<std::string>{"smb profiles not encodable"});
}

TEST(SMBUserRuleTest, AcceptsDomainsAndBlanksButNoColonsOrLineBreaks) {
    const std::pair<std::string, bool> cases[] = {
        {"DOMAIN\\user", true},
        {"DOMAIN;backup", true},
        {"backup user", true},
        {"anna@corp", true},
        {std::string(256, 'a'), true},
        {std::string(257, 'a'), false},
        {"", false},
        {"user:secret", false},
        {"a\tb", false},
        {"a\nb", false},
        {"a\xE2\x80\xA8" "b", false},  // line separator
        {"a\xE2\x80\xA9" "b", false},  // paragraph separator
        {"a\xFF", false},
    };
    for (const auto& [user, valid] : cases) EXPECT_EQ(SMBUserRule::isValid(user), valid) << user;
}

}  // namespace
}  // namespace zorvik::remotefs
