#include "App/Lifecycle/ConnectionRecoveryOffers.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using zorvik::app::ConnectionRecoveryOffers;
using zorvik::filekitcore::ConnectionState;
using zorvik::filekitcore::ConnectionSummary;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::RemoteLabel;
using zorvik::filekitcore::SFTPConnectionID;

struct Offered {
    std::string user;
    FSEndpoint endpoint;
    bool operator==(const Offered&) const = default;
};

class RecoveryOffersTest : public ::testing::Test {
protected:
    void arm() {
        offers.setOffer([this](const RemoteLabel& label, const FSEndpoint& endpoint) { offered.push_back({label.user, endpoint}); });
    }
    ConnectionSummary summary(const SFTPConnectionID& id, const std::string& user, ConnectionState state) {
        return {id, RemoteLabel{user, "host", 22}, std::move(state)};
    }

    ConnectionRecoveryOffers offers;
    std::vector<Offered> offered;
    SFTPConnectionID a, b;
};

TEST_F(RecoveryOffersTest, OneOfferPerConnectedPeriod) {
    arm();
    offers.connectionsChanged({summary(a, "ann", ConnectionState::connecting())});
    EXPECT_TRUE(offered.empty());

    offers.connectionsChanged({summary(a, "ann", ConnectionState::connected())});
    offers.connectionsChanged({summary(a, "ann", ConnectionState::connected()), summary(b, "bob", ConnectionState::connecting())});
    EXPECT_EQ(offered, (std::vector<Offered>{{"ann", FSEndpoint::sftp(a)}}));

    // Lost and back again: a new period, a new offer; a connection missing from the list is forgotten too.
    offers.connectionsChanged({summary(a, "ann", ConnectionState::reconnecting(1))});
    offers.connectionsChanged({summary(a, "ann", ConnectionState::connected())});
    offers.connectionsChanged({});
    offers.connectionsChanged({summary(a, "ann", ConnectionState::connected())});
    EXPECT_EQ(offered.size(), 3u);
}

TEST_F(RecoveryOffersTest, ConnectionsComingUpTogetherGetOneOfferEachInListOrder) {
    arm();
    offers.connectionsChanged({summary(b, "bob", ConnectionState::connected()), summary(a, "ann", ConnectionState::connected())});
    EXPECT_EQ(offered, (std::vector<Offered>{{"bob", FSEndpoint::sftp(b)}, {"ann", FSEndpoint::sftp(a)}}));
}

TEST_F(RecoveryOffersTest, ChangesBeforeTheOffersExistMarkNothing) {
    offers.connectionsChanged({summary(a, "ann", ConnectionState::connected())});
    arm();
    offers.connectionsChanged({summary(a, "ann", ConnectionState::connected())});
    EXPECT_EQ(offered, (std::vector<Offered>{{"ann", FSEndpoint::sftp(a)}}));
}

}  // namespace ZORVIK_UNITY_ID
