#include "NetShares/ShareListing.h"
#include "Support/SmbdServer.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using zorvik::filekitcore::SecretBytes;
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
}

}  // namespace ZORVIK_UNITY_ID
