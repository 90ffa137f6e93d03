#pragma once
// The SMB shares this application mounted during the current run, so that only those are offered
// for ejection at quit and a folder on one of them can be told from a share someone else mounted.
//
// Each entry holds the identity of its mount as the mount table showed it right after mounting
// (mount point, mount source, file-system id; for gvfs shares the id is the hash of the share's
// address). An entry counts only while a mount with all three still is in the table: every
// question checks the entries against a table. Nothing is stored on disk.
//
// A main-thread model. Unmount events (MountEvents) prune it on the main thread.

#include "NetShares/ShareMounting.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}
namespace zorvik::netshares {
class MountEvents;
}

namespace zorvik::appshell {

class ZorvikMountRegistry : public std::enable_shared_from_this<ZorvikMountRegistry> {
public:
    struct EjectCandidate {
        std::string name;  // what the user is shown: the share of a gvfs mount, else the folder's name
        std::string mountPoint;
        bool operator==(const EjectCandidate&) const = default;
    };

    // `table` is the one prune() reads.
    static std::shared_ptr<ZorvikMountRegistry> make(std::shared_ptr<netshares::MountTableReading> table);
    ~ZorvikMountRegistry();
    ZorvikMountRegistry(const ZorvikMountRegistry&) = delete;
    ZorvikMountRegistry& operator=(const ZorvikMountRegistry&) = delete;

    // Starts hearing the system's unmounts; each one prunes the registry. Main thread only; the
    // observation ends with the registry. A gvfs share leaves the kernel's mount table unchanged:
    // it is heard through GIO's volume monitor, which needs GLib's main context on the main
    // thread (the application's event loop runs it).
    void observeUnmounts(filekitcore::MainQueue& mainQueue, bool gioVolumes);
    // One unmount the system announced; an empty mount point (no volume named) does nothing.
    void unmountNoticed(const std::string& mountPoint);

    // Remembers the mount as the table lists it; replaces an entry for the same mount point.
    void record(const netshares::MountedShare& mount);
    // Drops every entry that no mount of the registry's own table matches.
    void prune();
    // The mounts of `table` that match an entry, as the table gives them, by mount point.
    std::vector<netshares::MountedShare> validEntries(netshares::MountTableReading& table) const;
    // The valid entries in the same order, each with the name to show.
    std::vector<EjectCandidate> ejectCandidates(netshares::MountTableReading& table) const;
    // True when a valid entry has this mount point; otherwise its entry, if any, is dropped.
    bool validate(const std::string& mountPoint, netshares::MountTableReading& table);
    // Drops the entry of this mount point (the user ejected it through the volume list).
    void forget(const std::string& mountPoint);

    // The name shown for a mount: a gvfs folder's name ("smb-share:server=…,share=…") says who
    // mounted what, so its share stands in; a kernel mount point shows its last component.
    static std::string displayName(const netshares::MountedShare& mount);

private:
    explicit ZorvikMountRegistry(std::shared_ptr<netshares::MountTableReading> table);

    struct Entry {
        std::string mntFrom;
        std::string mountPoint;
        std::int32_t fsid0 = 0;
        std::int32_t fsid1 = 0;
        bool operator==(const Entry&) const = default;
        bool matches(const netshares::MountedShare& mount) const;
    };

    std::shared_ptr<netshares::MountTableReading> table_;
    std::map<std::string, Entry> entries_;
    std::unique_ptr<netshares::MountEvents> events_;
};

}  // namespace zorvik::appshell
