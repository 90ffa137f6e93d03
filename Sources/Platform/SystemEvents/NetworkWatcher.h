#pragma once
// Tells when the machine's network links or addresses change, through a routing netlink socket
// (links, IPv4 and IPv6 addresses). Nothing is reported for the state at start; afterwards one
// burst of kernel messages read together is one update. Runs a thread of its own; `changed` runs
// on it. The socket is opened by start(), in the calling thread's network namespace.

#include <functional>
#include <memory>

namespace zorvik::platform {

class NetworkWatcher {
public:
    // None when the socket cannot be opened (logged once).
    static std::unique_ptr<NetworkWatcher> start(std::function<void()> changed);
    ~NetworkWatcher();
    NetworkWatcher(const NetworkWatcher&) = delete;
    NetworkWatcher& operator=(const NetworkWatcher&) = delete;

private:
    NetworkWatcher();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorvik::platform
