#pragma once
// Why an archive entry is not extracted, by rule. Shared by planning's skip reasons, the
// outcome of one extraction and the journal's archive findings.

#include <array>
#include <cstdint>

namespace zorvik::filekitcore {

enum class ArchiveSkipReason : std::uint8_t {
    unsafeName,       // the entry's name is not safe to create
    tooDeep,          // nested too deeply
    special,          // a device file, FIFO or socket; not created
    notExtractable,   // the entry cannot be copied out
    symlinkOutward,   // a symbolic link that points out of the target; not created
    hardlinkOutward,  // a hard link that points out of the archive; not created
    nameConflict,     // a folder whose name is taken by a file; not copied out
    symlinkToServer,  // a symbolic link; not created on a server target
};

// Every reason, in declaration order.
inline constexpr std::array<ArchiveSkipReason, 8> allArchiveSkipReasons = {
    ArchiveSkipReason::unsafeName,      ArchiveSkipReason::tooDeep,
    ArchiveSkipReason::special,         ArchiveSkipReason::notExtractable,
    ArchiveSkipReason::symlinkOutward,  ArchiveSkipReason::hardlinkOutward,
    ArchiveSkipReason::nameConflict,    ArchiveSkipReason::symlinkToServer,
};

}  // namespace zorvik::filekitcore
