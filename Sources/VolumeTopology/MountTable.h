#pragma once
// The kernel's table of mounts as /proc/self/mountinfo lists it.
//
// One line per mount:
//   36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
//   id parent major:minor root mount-point options [optional fields...] - type source super-options
// Paths and sources escape space, tab, newline and backslash as \040, \011, \012 and \134.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::volumetopology {

struct MountTableEntry {
    std::uint64_t mountID = 0;
    std::uint64_t parentID = 0;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::string root;        // the folder of the file system that is mounted (not "/" for bind mounts)
    std::string mountPoint;  // unescaped
    std::string mountOptions;
    std::vector<std::string> optionalFields;  // "shared:1", "master:2" ...
    std::string fsType;                       // "ext4", "fuse.sshfs" ...
    std::string source;                       // unescaped: "/dev/sda1", "//server/share", "tmpfs" ...
    std::string superOptions;

    // "ro" among the mount's or the file system's options.
    bool isReadOnly() const;

    bool operator==(const MountTableEntry&) const = default;
};

// Undoes the octal escapes of the table (a backslash and three octal digits); other bytes stay as they are.
std::string unescapeMountField(std::string_view field);

// One entry per well-formed line, in the table's order; malformed lines are skipped.
std::vector<MountTableEntry> parseMountTable(std::string_view text);

inline constexpr const char* kSystemMountTable = "/proc/self/mountinfo";

// The whole text of the table file, or the errno of the failed open or read.
std::expected<std::string, int> readMountTable(const char* file = kSystemMountTable);

}  // namespace zorvik::volumetopology
