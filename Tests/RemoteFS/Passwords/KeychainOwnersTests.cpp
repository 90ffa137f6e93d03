#include "RemoteFS/Passwords/KeychainOwners.h"

#include "RemoteFS/Connections/ConnectionsFixture.h"

#include "Platform/UserDefaults.h"

#include <fstream>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::Uuid;

const Uuid idA = *Uuid::parse("11111111-2222-3333-4444-555555555555");
const Uuid idB = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
constexpr std::string_view key = "keychainOwners";

KeychainAccount sftpAccount(std::string server, std::string user = "u", int port = 22) {
    return {std::move(server), std::move(user), port, ServerKind::sftp};
}
KeychainAccount smbAccount(std::string server, std::string user = "u", int port = 445) {
    return {std::move(server), std::move(user), port, ServerKind::smb};
}

class KeychainOwnersTest : public testing::ConnectionsFixture {
protected:
    int writes = 0;
    void countWrites() {
        defaults.setBeforeCommitHookForTesting([this](const std::filesystem::path&) -> std::expected<void, platform::DefaultsError> {
            ++writes;
            return {};
        });
    }
};

TEST_F(KeychainOwnersTest, KnownForeignAndUnreadableEntriesSurviveARewriteInSortOrder) {
    const std::string raw = R"({"account":{"server":"x","user":"u","port":1,"kind":"afp"},"owners":["quick"]})";
    put(key, R"([{"account":{"server":"b","user":"a","port":22},"owners":["window:7","quick","profile:11111111-2222-3333-4444-555555555555"]},)" +
                 raw + R"(,{"account":{"server":"gone","user":"u","port":22},"owners":[]}])");
    KeychainOwners book(&defaults);
    const auto b = sftpAccount("b", "a");
    EXPECT_EQ(book.owners(b), (std::unordered_set{PasswordOwner::quickConnection(), PasswordOwner::profile(idA)}));
    EXPECT_TRUE(book.isHeld(b));
    EXPECT_FALSE(book.isHeld(sftpAccount("gone")));
    EXPECT_FALSE(book.isHeld(KeychainAccount{"x", "u", 1, ServerKind::sftp}));

    book.add(PasswordOwner::profile(idB), sftpAccount("a"));
    book.add(PasswordOwner::quickConnection(), smbAccount("z"));
    // By kind text, server, user and port: "sftp|a|u|22" < "sftp|b|a|22" < "smb|z|u|445".
    EXPECT_EQ(stored(key),
              R"([{"account":{"port":22,"server":"a","user":"u"},"owners":["profile:AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"]},)"
              R"({"account":{"port":22,"server":"b","user":"a"},"owners":["profile:11111111-2222-3333-4444-555555555555","quick","window:7"]},)"
              R"({"account":{"kind":"smb","port":445,"server":"z","user":"u"},"owners":["quick"]},)" +
                  raw + "]");
    EXPECT_EQ(book.accounts(PasswordOwner::quickConnection()), (std::vector{b, smbAccount("z")}));
    EXPECT_TRUE(logged.empty());
}

TEST_F(KeychainOwnersTest, AnUnreadableBookIsKeptAsideAndStartsEmpty) {
    put(key, "{not a list");
    KeychainOwners book(&defaults);
    EXPECT_EQ(logged, std::vector<std::string>{"keychain owners unreadable, kept aside"});
    EXPECT_EQ(stored("keychainOwners.unreadable"), "{not a list");
    EXPECT_FALSE(book.isHeld(sftpAccount("b")));

    book.add(PasswordOwner::quickConnection(), sftpAccount("b"));
    EXPECT_EQ(stored(key), R"([{"account":{"port":22,"server":"b","user":"u"},"owners":["quick"]}])");
    EXPECT_EQ(stored("keychainOwners.unreadable"), "{not a list");
}

TEST_F(KeychainOwnersTest, RemovingWritesOnlyChangesAndTheUnknownOwnerKeepsAnAccountHeld) {
    const auto account = sftpAccount("nas");
    KeychainOwners book(&defaults);
    countWrites();
    book.remove(PasswordOwner::quickConnection(), account);
    book.add(PasswordOwner::quickConnection(), account);
    book.add(PasswordOwner::quickConnection(), account);
    book.dropUnknownOwner(account);
    EXPECT_EQ(writes, 1);

    book.restoreUnknownOwner(account);
    book.remove(PasswordOwner::quickConnection(), account);
    EXPECT_TRUE(book.isHeld(account));
    EXPECT_TRUE(book.hasUnknownOwner(account));
    EXPECT_TRUE(book.owners(account).empty());
    EXPECT_EQ(stored(key), R"([{"account":{"port":22,"server":"nas","user":"u"},"owners":["unknown"]}])");

    book.dropUnknownOwner(account);
    EXPECT_FALSE(book.isHeld(account));
    EXPECT_EQ(stored(key), "[]");
    EXPECT_EQ(writes, 4);
}

TEST_F(KeychainOwnersTest, AdoptingAtStartRecordsNewProfilesWithTheUnknownOwnerAndDropsStaleOnesOnlyWhenComplete) {
    const auto nas = sftpAccount("nas");
    const auto other = sftpAccount("other");
    const auto share = smbAccount("nas");
    const Uuid idC = Uuid::random();
    KeychainOwners book(&defaults);
    book.add(PasswordOwner::quickConnection(), nas);
    book.add(PasswordOwner::profile(idC), share);

    book.adoptAtStart({{idA, nas}, {idB, std::nullopt}}, ServerKind::sftp, true);
    EXPECT_EQ(book.owners(nas), (std::unordered_set{PasswordOwner::quickConnection(), PasswordOwner::profile(idA)}));
    EXPECT_TRUE(book.hasUnknownOwner(nas));
    countWrites();
    book.adoptAtStart({{idA, nas}, {idB, std::nullopt}}, ServerKind::sftp, true);
    EXPECT_EQ(writes, 0);

    book.add(PasswordOwner::profile(idB), other);  // idB has no account now: not stale
    book.adoptAtStart({{idA, other}}, ServerKind::sftp, false);  // incomplete: nothing dropped
    EXPECT_TRUE(book.owners(nas).contains(PasswordOwner::profile(idA)));

    // Complete: idA points elsewhere now, idB is gone; SMB accounts stay untouched.
    book.adoptAtStart({{idA, other}}, ServerKind::sftp, true);
    EXPECT_EQ(book.owners(nas), std::unordered_set{PasswordOwner::quickConnection()});
    EXPECT_EQ(book.owners(other), std::unordered_set{PasswordOwner::profile(idA)});
    EXPECT_EQ(book.owners(share), std::unordered_set{PasswordOwner::profile(idC)});

    book.adoptAtStart({}, ServerKind::smb, true);
    EXPECT_TRUE(book.owners(share).empty());
    EXPECT_EQ(book.owners(other), std::unordered_set{PasswordOwner::profile(idA)});
}

TEST(PasswordOwnerTests, TextForms) {
    EXPECT_EQ(PasswordOwner::quickConnection().text(), "quick");
    EXPECT_EQ(PasswordOwner::profile(idA).text(), "profile:11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(PasswordOwner::fromText("profile:aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"), PasswordOwner::profile(idB));
    for (const char* text : {"Quick", "quick ", "profile:", "profile:1234", "unknown", "window:7"})
        EXPECT_FALSE(PasswordOwner::fromText(text)) << text;
}

struct SiblingCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;  // key, JSON kept as data ("$string:" for a string)
    KeychainAccount account;
    bool holds;
};

void PrintTo(const SiblingCase& c, std::ostream* out) { *out << c.name; }

class SiblingKeychainOwnersTest : public ::testing::TestWithParam<SiblingCase> {};

TEST_P(SiblingKeychainOwnersTest, AnswersHeldOnEveryDoubt) {
    const auto& c = GetParam();
    platform::testing::TempFolder temp;
    const auto file = temp.path() / "other.json";
    if (!c.values.empty()) {
        auto other = *platform::UserDefaults::open(file);
        for (const auto& [k, v] : c.values) {
            if (v.starts_with("$string:"))
                ASSERT_TRUE(other.set(k, v.substr(8)));
            else
                ASSERT_TRUE(other.set(k, testing::bytes(v)));
        }
    }
    EXPECT_EQ(SiblingKeychainOwners(file).holds(c.account), c.holds);
}

const std::string profileWith =
    R"({"id":"11111111-2222-3333-4444-555555555555","name":"n","host":"nas","savesPassword":true,)"
    R"("keychainAccount":{"server":"nas","user":"u","port":22}})";

INSTANTIATE_TEST_SUITE_P(
    Cases, SiblingKeychainOwnersTest,
    ::testing::ValuesIn(std::vector<SiblingCase>{
        {"NoFile", {}, sftpAccount("nas"), false},
        {"OwnersListTheAccount", {{"keychainOwners", R"([{"account":{"server":"nas","user":"u","port":22},"owners":[]}])"}}, sftpAccount("nas"), true},
        {"OwnersListAnother", {{"keychainOwners", R"([{"account":{"server":"nas","user":"u","port":23},"owners":["quick"]}])"}}, sftpAccount("nas"), false},
        {"UnreadableOwnerEntry", {{"keychainOwners", R"([{"account":{"server":"nas"}}])"}}, sftpAccount("nas"), true},
        {"OwnersNotData", {{"keychainOwners", "$string:[]"}}, sftpAccount("nas"), true},
        {"OwnersNoArray", {{"keychainOwners", "{"}}, sftpAccount("nas"), true},
        {"EmptyOwnersGoOn", {{"keychainOwners", ""}, {"connectionProfiles", "[" + profileWith + "]"}}, sftpAccount("nas"), true},
        {"ProfileOfAnotherAccount", {{"connectionProfiles", "[" + profileWith + "]"}}, sftpAccount("nas", "v"), false},
        {"RecentHostPrefix", {{"recentServerAddresses", R"([{"host":"nas","kind":"smb"}])"}}, smbAccount("NAS.local", "x", 139), true},
        {"RecentLongerHost", {{"recentServerAddresses", R"([{"host":"nas.example","kind":"smb"}])"}}, smbAccount("nas"), false},
        {"RecentOtherKind", {{"recentServerAddresses", R"([{"host":"nas","kind":"sftp"}])"}}, smbAccount("nas"), false},
        {"RecentOtherUser", {{"recentServerAddresses", R"([{"host":"nas","kind":"smb","user":"U"}])"}}, smbAccount("nas"), false},
        {"RecentUnreadable", {{"recentServerAddresses", R"([{"host":"nas"}])"}}, smbAccount("nas"), true},
    }),
    [](const ::testing::TestParamInfo<SiblingCase>& info) { return std::string(info.param.name); });

TEST(SiblingKeychainOwnersFileTest, AnUnreadableFileCountsAsHeldAndStaysAsItIs) {
    platform::testing::TempFolder temp;
    const auto file = temp.path() / "other.json";
    std::ofstream(file) << "{broken";
    EXPECT_TRUE(SiblingKeychainOwners(file).holds(sftpAccount("nas")));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
