#include "RemoteFS/Passwords/SecretServicePasswordStore.h"

#include "RemoteFS/Connections/KeychainAccount.h"
#include "RemoteFS/Passwords/KeychainOwners.h"
#include "RemoteFS/Passwords/SavedPasswords.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "Support/PrivateKeyring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using filekitcore::SecretBytes;
using testsupport::PrivateKeyring;

StoredSecret secret(std::string_view text) {
    return SecretBytes::copying({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
std::string textOf(const KeychainResult<StoredSecret>& read) {
    if (!read) return "<error " + std::to_string(read.error().status) + ">";
    if (!*read) return "<none>";
    return {reinterpret_cast<const char*>((*read)->bytes().data()), (*read)->bytes().size()};
}
// "new", "updated", "unknown" or the error's status.
std::string written(const KeychainResult<std::optional<bool>>& write) {
    if (!write) return "<error " + std::to_string(write.error().status) + ">";
    if (!*write) return "unknown";
    return **write ? "new" : "updated";
}
std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

const KeychainAccount nas{"nas.example", "anna", 22, ServerKind::sftp};
const KeychainAccount nasSMB{"nas.example", "anna", 22, ServerKind::smb};

class SecretServicePasswordStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<PrivateKeyring> keyring;
    SecretServicePasswordStore store;

    void SetUp() override {
        auto started = PrivateKeyring::start();
        if (!started) GTEST_SKIP() << "no private keyring: " << started.error();
        keyring = std::move(*started);
    }
    std::vector<std::string> gnomeItem(const std::string& protocol, std::optional<int> port) const {
        std::vector<std::string> attributes{"xdg:schema", "org.gnome.keyring.NetworkPassword", "server", nas.server,
                                            "user", nas.user, "protocol", protocol};
        if (port) attributes.insert(attributes.end(), {"port", std::to_string(*port)});
        return attributes;
    }
};

TEST_F(SecretServicePasswordStoreTest, WritesOwnItemsAndReadsThemBack) {
    EXPECT_EQ(textOf(store.password(nas, false)), "<none>");
    EXPECT_EQ(store.removePassword(nas), PasswordRemoval::nothingThere);

    // An empty password is a password.
    EXPECT_EQ(written(store.storePassword(*secret(""), nas)), "new");
    auto empty = store.password(nas, false);
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ((*empty)->count(), 0);

    // The second write updates the item and keeps its label.
    EXPECT_EQ(written(store.storePassword(*secret("geheim"), nas)), "updated");
    EXPECT_EQ(textOf(store.password(nas, true)), "geheim");
    const auto listing = keyring->search({"server", nas.server});
    EXPECT_EQ(occurrences(listing, "label = Zorvik: anna@nas.example\n"), 1u) << listing;
    EXPECT_EQ(occurrences(listing, "schema = quintaris.zorvik.InternetPassword\n"), 1u) << listing;

    // SFTP and SMB of one server are two items.
    EXPECT_EQ(written(store.storePassword(*secret("smb-pw"), nasSMB)), "new");
    EXPECT_EQ(textOf(store.password(nas, false)), "geheim");
    EXPECT_EQ(store.removePassword(nas), PasswordRemoval::removed);
    EXPECT_EQ(textOf(store.password(nas, false)), "<none>");
    EXPECT_EQ(textOf(store.password(nasSMB, false)), "smb-pw");
}

TEST_F(SecretServicePasswordStoreTest, TheDesktopsNetworkPasswordsAreReadButNeverTouched) {
    ASSERT_TRUE(keyring->store("theirs", gnomeItem("sftp", 22), "their-pw"));
    ASSERT_TRUE(keyring->store("other port", gnomeItem("ssh", 2222), "wrong-port"));
    EXPECT_EQ(textOf(store.password(nas, false)), "their-pw");
    EXPECT_EQ(store.removePassword(nas), PasswordRemoval::foreignRemains);

    // They do not block a write of our own, which is then read first.
    EXPECT_EQ(written(store.storePassword(*secret("ours"), nas)), "new");
    EXPECT_EQ(textOf(store.password(nas, false)), "ours");
    EXPECT_EQ(store.removePassword(nas), PasswordRemoval::removed);
    EXPECT_EQ(store.removePassword(nas), PasswordRemoval::foreignRemains);
    EXPECT_EQ(occurrences(keyring->search({"server", nas.server}), "secret = their-pw\n"), 1u);

    // A network password without a port serves every port; SMB ones only SMB accounts.
    const KeychainAccount otherPort{nas.server, nas.user, 2200, ServerKind::sftp};
    EXPECT_EQ(textOf(store.password(otherPort, false)), "<none>");
    ASSERT_TRUE(keyring->store("any port", gnomeItem("smb", std::nullopt), "smb-any"));
    EXPECT_EQ(textOf(store.password(KeychainAccount{nas.server, nas.user, 139, ServerKind::smb}, false)), "smb-any");
    EXPECT_EQ(textOf(store.password(otherPort, false)), "<none>");
}

TEST_F(SecretServicePasswordStoreTest, AnotherProgramsItemOfOurSchemaIsNeverOverwritten) {
    ASSERT_TRUE(keyring->store("someone else's",
                               {"xdg:schema", "quintaris.zorvik.InternetPassword", "server", nas.server, "user",
                                nas.user, "port", "22", "protocol", "ssh", "creator", "othr"},
                               "foreign"));
    EXPECT_EQ(written(store.storePassword(*secret("mine"), nas)), "<error -25300>");
    EXPECT_EQ(textOf(store.password(nas, false)), "foreign");
    EXPECT_EQ(store.removePassword(nas), PasswordRemoval::foreignRemains);
    EXPECT_EQ(textOf(store.password(nas, false)), "foreign");
}

TEST_F(SecretServicePasswordStoreTest, ALockedCollectionIsNotOpenedWithoutUI) {
    ASSERT_EQ(written(store.storePassword(*secret("pw"), nas)), "new");
    ASSERT_TRUE(keyring->lockLogin());
    EXPECT_EQ(textOf(store.password(nas, false)), "<error -25308>");
    EXPECT_EQ(store.removePassword(KeychainAccount{"elsewhere", "anna", 22, ServerKind::sftp}),
              PasswordRemoval::nothingThere);
}

TEST_F(SecretServicePasswordStoreTest, TextsTheBusCannotCarryAreRefused) {
    const KeychainAccount bad{std::string("nas\0x", 5), "anna", 22, ServerKind::sftp};
    const KeychainAccount notUTF8{"nas", "\xFF", 22, ServerKind::sftp};
    for (const auto& account : {bad, notUTF8}) {
        EXPECT_EQ(textOf(store.password(account, false)), "<error -50>");
        EXPECT_EQ(written(store.storePassword(*secret("pw"), account)), "<error -50>");
    }
}

// Restores the bus address of the process at the end of the test.
class BusAddress {
public:
    explicit BusAddress(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~BusAddress() {
        if (previous_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    std::optional<std::string> previous_;
};

TEST(SecretServiceWithoutBusTest, EveryCallFailsAndASaveAnswersFailed) {
    BusAddress gone("unix:path=/nonexistent/zorvik-no-bus");
    SecretServicePasswordStore store;
    constexpr KeychainStoreError notAvailable{KeychainStoreError::notAvailable};
    EXPECT_EQ(store.password(nas, false), std::unexpected(notAvailable));
    EXPECT_EQ(written(store.storePassword(*secret("pw"), nas)), "<error -25291>");
    EXPECT_EQ(store.removePassword(nas), std::unexpected(notAvailable));

    filekitcore::ManualMainQueue queue;
    auto saved = SavedPasswords::make(std::make_shared<SecretServicePasswordStore>(), KeychainOwners(nullptr), queue);
    std::optional<SaveOutcome> outcome;
    saved->saveAfterFreshLogin(secret("pw"), nas, PasswordOwner::quickConnection(), {true}, [] { return true; },
                               [&](SaveOutcome o) { outcome = o; });
    while (!outcome) {
        if (queue.drain() == 0) {
            ASSERT_TRUE(queue.waitForWork(std::chrono::seconds(30)));
        }
    }
    EXPECT_EQ(*outcome, SaveOutcome::failed);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
