#pragma once
// Which mounted SMB share holds a local folder, and which saved SMB profile a mounted share
// belongs to: at once from what is known, in the background ahead of need, or awaited with
// host-name resolution. The server sessions of a window own one and answer their smbOwner,
// smbProfile(forMount), warmServerMatch and resolveSMBProfile through it.
//
// A main-thread model. Name lookups run on a worker and come back through the main queue; the
// answers are kept per (profile, mount host) for the life of the matcher, so an instant match of a
// menu or a command check never waits.

#include "NetShares/NetShareNames.h"
#include "NetShares/ShareMounting.h"
#include "RemoteFS/Connections/SMBProfile.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::appshell {

class SMBMountMatcher : public std::enable_shared_from_this<SMBMountMatcher> {
public:
    struct Inputs {
        // The saved SMB profiles, in the catalog's order.
        std::function<std::vector<remotefs::SMBProfile>()> profiles;
        // The SMB mounts the system has now (cheap; main thread).
        std::function<std::vector<netshares::MountedShare>()> mounts;
        // Host name to its numeric addresses; may block, called on a worker only.
        netshares::HostResolver resolver;
        // The profile an SMB tab was opened with on this mount point, if any.
        std::function<std::optional<filekitcore::Uuid>(const std::string& mountPoint)> mountProfile;
    };
    using ProfileDone = std::function<void(std::optional<remotefs::SMBProfile>)>;

    static std::shared_ptr<SMBMountMatcher> make(Inputs inputs, filekitcore::MainQueue& mainQueue, filekitcore::WorkerPool& workers);

    // The mounted share whose mount point is the path or a folder above it (component-wise), the
    // deepest one; a share mounted at "/" owns nothing.
    std::optional<netshares::MountedShare> smbOwner(const std::string& path) const;
    // Without lookups: the tab's profile, then an equal host name, then a cached server match.
    std::optional<remotefs::SMBProfile> smbProfile(const netshares::MountedShare& mount) const;
    // Starts a background resolution unless a candidate's answer is cached or one runs already.
    void warmServerMatch(const netshares::MountedShare& mount);
    // smbProfile(), else the first candidate that resolves to the mount's server. `done` runs on
    // the main thread: at once when nothing has to be resolved, else after the lookups (with
    // nothing when the matcher went away meanwhile).
    void resolveSMBProfile(const netshares::MountedShare& mount, ProfileDone done);

    // The cached answer for the profile and a mount host, if any.
    std::optional<bool> cachedMatch(const filekitcore::Uuid& profile, const std::string& mountHost) const;
    bool isWarming(const std::string& mountPoint) const { return warming_.contains(mountPoint); }
    // Upper-case profile id, "|", the mount host lower-cased.
    static std::string cacheKey(const filekitcore::Uuid& profile, const std::string& mountHost);

private:
    SMBMountMatcher(Inputs inputs, filekitcore::MainQueue& mainQueue, filekitcore::WorkerPool& workers);
    std::vector<remotefs::SMBProfile> candidates(const netshares::MountedShare& mount) const;

    Inputs inputs_;
    filekitcore::MainQueue& mainQueue_;
    filekitcore::WorkerPool& workers_;
    std::map<std::string, bool> serverMatchCache_;
    std::set<std::string> warming_;
};

}  // namespace zorvik::appshell
