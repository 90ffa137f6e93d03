#include "NetShares/ShareListing.h"
#include "Support/SmbdServer.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using zorvik::filekitcore::SecretBytes;
using zorvik::netshares::ShareListFailure;
using zorvik::netshares::SmbclientShareLister;
using zorvik::testsupport::SmbdServer;

std::shared_ptr<const SecretBytes> secretText(std::string_view text) {
    return SecretBytes::copying(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(SmbclientShareListerWithSmbd, ListsTheDiskSharesOnlyWithTheRightPassword) {
    if (::access(SmbclientShareLister::kExecutable, X_OK) != 0) GTEST_SKIP() << "smbclient is missing (scripts/bootstrap installs it)";
    auto server = SmbdServer::start();
    if (!server) GTEST_SKIP() << server.error();
    std::string password = SmbdServer::password;
    SmbclientShareLister lister([&](const std::string& host, const std::string& user) {
        EXPECT_EQ(host, "127.0.0.1");
        EXPECT_EQ(user, SmbdServer::user);
        return secretText(password);
    });
    lister.port = (*server)->port();
    EXPECT_EQ(lister.shares("127.0.0.1", SmbdServer::user), std::vector<std::string>{SmbdServer::share});
    password = "wrong";
    EXPECT_EQ(lister.shares("127.0.0.1", SmbdServer::user), std::nullopt);

    // Blanks around the password are part of it, at its start too.
    for (const char* blanks : {"  lead and trail ", "\tlead", "trail\t "}) {
        ASSERT_TRUE((*server)->setPassword(blanks));
        password = blanks;
        EXPECT_EQ(lister.shares("127.0.0.1", SmbdServer::user), std::vector<std::string>{SmbdServer::share})
            << "[" << blanks << "]";
    }
    // A long one reaches the tool whole; one that begins with a blank only up to the length the
    // tool's password descriptor takes.
    for (const std::string& longOne : {std::string(200, 'x'), " " + std::string(127, 'x')}) {
        ASSERT_TRUE((*server)->setPassword(longOne));
        password = longOne;
        EXPECT_EQ(lister.shares("127.0.0.1", SmbdServer::user), std::vector<std::string>{SmbdServer::share})
            << longOne.size();
    }
    // One longer than that would be cut short: refused with its reason, before the tool runs; a
    // refusal of the server is only unreadable.
    password = " " + std::string(128, 'x');
    ASSERT_TRUE((*server)->setPassword(password));
    EXPECT_EQ(lister.listing("127.0.0.1", SmbdServer::user), std::unexpected(ShareListFailure::blankPasswordTooLong));
    password = "wrong";
    EXPECT_EQ(lister.listing("127.0.0.1", SmbdServer::user), std::unexpected(ShareListFailure::unreadable));
}

}  // namespace ZORVIK_UNITY_ID
