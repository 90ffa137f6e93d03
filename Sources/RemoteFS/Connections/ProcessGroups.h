#pragma once
// The connection manager's record of every ssh child it started and has not yet seen end: the
// `ssh -G` children until collected and the transports' ssh from start until discarded. Each
// child leads a process group of its own, so each id names a group; at the very end of the
// process every group still recorded is killed.

#include "RemoteFS/Connections/SSHConfigResolver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace zorvik::remotefs {

class ProcessGroups {
public:
    using SignalGroup = std::function<void(std::int32_t group, std::int32_t signal)>;

    void insert(std::int32_t pid);
    void remove(std::int32_t pid);
    bool contains(std::int32_t pid) const;
    // The recorded ids, ascending.
    std::vector<std::int32_t> snapshot() const;

    // Sends SIGKILL to every recorded group, in ascending order of id, through `signalGroup`;
    // the record stays as it is.
    void killRemaining(const SignalGroup& signalGroup) const;

    // Signals the group `group` only while its leader is still an unreaped child of this process
    // leading that group: an id whose child was reaped may already name someone else's group.
    // True when the signal was sent.
    static bool signalOwnGroup(std::int32_t group, std::int32_t signal);

private:
    mutable std::mutex lock_;
    std::set<std::int32_t> pids_;
};

// An `ssh -G` child recorded in ProcessGroups until it has been collected.
class TrackedSSHG final : public SSHGProcess {
public:
    TrackedSSHG(std::shared_ptr<SSHGProcess> inner, std::shared_ptr<ProcessGroups> groups);

    // The resolver's launch function over `launch`: a started child is recorded before it is
    // handed out; a failed launch records nothing.
    static SSHConfigResolver::Launch tracking(SSHConfigResolver::Launch launch, std::shared_ptr<ProcessGroups> groups);

    std::int32_t processID() const override { return inner_->processID(); }
    SSHGOutput collect() override;
    void signal(std::int32_t signal) override { inner_->signal(signal); }

private:
    std::shared_ptr<SSHGProcess> inner_;
    std::shared_ptr<ProcessGroups> groups_;
};

}  // namespace zorvik::remotefs
