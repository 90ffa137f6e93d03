#pragma once
// Offers editor crash recovery once for every server connection each time it comes up: after
// every change of the connection list the connected ones not offered yet get an offer, and a
// connection that leaves the connected state is forgotten, so that its next connected period
// gets a new offer.

#include "FileKitCore/Remote/ConnectionSummary.h"

#include <functional>
#include <unordered_set>
#include <vector>

namespace zorvik::app {

class ConnectionRecoveryOffers {
public:
    // Starts one offer for a connection that just came up; main thread.
    using Offer = std::function<void(const filekitcore::RemoteLabel& label, const filekitcore::FSEndpoint& endpoint)>;

    // Until an offer function is set (the recovery offers, the workspace and the server side all
    // exist) a change starts nothing and marks nothing.
    void setOffer(Offer offer) { offer_ = std::move(offer); }

    // Main thread; `connections` in the manager's order.
    void connectionsChanged(const std::vector<filekitcore::ConnectionSummary>& connections);

private:
    Offer offer_;
    std::unordered_set<filekitcore::SFTPConnectionID> offered_;
};

}  // namespace zorvik::app
