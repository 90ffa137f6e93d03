#include "App/Lifecycle/ConnectionRecoveryOffers.h"

namespace zorvik::app {

void ConnectionRecoveryOffers::connectionsChanged(const std::vector<filekitcore::ConnectionSummary>& connections) {
    if (!offer_) return;
    std::vector<const filekitcore::ConnectionSummary*> connected;
    std::unordered_set<filekitcore::SFTPConnectionID> connectedIDs;
    for (const auto& summary : connections) {
        if (summary.state.kind() != filekitcore::ConnectionState::Kind::connected) continue;
        connected.push_back(&summary);
        connectedIDs.insert(summary.id);
    }
    std::erase_if(offered_, [&](const auto& id) { return !connectedIDs.contains(id); });
    // The offer may change the list it came from: everything it needs is copied first.
    std::vector<std::pair<filekitcore::RemoteLabel, filekitcore::FSEndpoint>> starts;
    for (const auto* summary : connected) {
        if (offered_.insert(summary->id).second) starts.emplace_back(summary->label, filekitcore::FSEndpoint::sftp(summary->id));
    }
    const auto offer = offer_;
    for (const auto& [label, endpoint] : starts) offer(label, endpoint);
}

}  // namespace zorvik::app
