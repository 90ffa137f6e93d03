#pragma once
// The mounted SMB shares: gvfs mounts (read from the names of gvfs's FUSE folders) first, then
// the kernel's cifs and smb3 mounts from the mount table.

#include "NetShares/ShareMounting.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::volumetopology {
struct MountTableEntry;
}

namespace zorvik::netshares {

class GioMountTable final : public MountTableReading {
public:
    // $XDG_RUNTIME_DIR/gvfs and /proc/self/mountinfo.
    GioMountTable();
    GioMountTable(std::string gvfsFolder, std::string mountTableFile);

    std::vector<MountedShare> smbMounts() override;
    // The first share mounted exactly at the path.
    std::optional<MountedShare> share(const std::string& mountPoint);

    // The gvfs FUSE folder, or empty when $XDG_RUNTIME_DIR is unset.
    static std::string systemGvfsFolder();
    // The share of one FUSE folder name ("smb-share:domain=CORP,server=nas,share=team,user=alice");
    // none for other kinds of gvfs mount. Its identity is the FNV-1a hash of its address, so
    // the same share mounted again has the same identity.
    static std::optional<MountedShare> fromGvfsName(const std::string& gvfsFolder, std::string_view name);
    // The share of one cifs or smb3 mount; its identity is the device number.
    static std::optional<MountedShare> fromMountTableEntry(const volumetopology::MountTableEntry& entry);
    static std::uint64_t fnv1a(std::string_view text);

private:
    std::string gvfsFolder_;
    std::string mountTableFile_;
};

}  // namespace zorvik::netshares
