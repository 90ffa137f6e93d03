#include "NetShares/ShareListing.h"
#include "Support/SmbdServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Between choosing a free port and smbd binding it another process may take the port: the server
// then starts at another one, and the port it reports is its own.
TEST(SmbclientShareListerWithSmbd, TheServerMovesToAnotherPortWhenItsPortIsTaken) {
    if (::access(SmbclientShareLister::kExecutable, X_OK) != 0) GTEST_SKIP() << "smbclient is missing (scripts/bootstrap installs it)";
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(other, 4), 0);
    ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int taken = ntohs(address.sin_port);

    auto server = SmbdServer::start(taken);
    ::close(other);
    if (!server) {
        if (server.error().find("needs root") != std::string::npos || server.error().find("missing") != std::string::npos)
            GTEST_SKIP() << server.error();
        FAIL() << server.error();
    }
    EXPECT_NE((*server)->port(), taken);
    SmbclientShareLister lister([&](const std::string&, const std::string&) { return secretText(SmbdServer::password); });
    lister.port = (*server)->port();
    EXPECT_EQ(lister.shares("127.0.0.1", SmbdServer::user), std::vector<std::string>{SmbdServer::share});
}

}  // namespace ZORVIK_UNITY_ID
