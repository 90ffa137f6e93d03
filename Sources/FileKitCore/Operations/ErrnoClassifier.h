#pragma once
// Sorts the errno of a failed row into an error bucket and, for EPERM, finds the likely cause.

#include "FileKitCore/Operations/EntryState.h"

#include <cstdint>
#include <optional>

namespace zorvik::filekitcore {

// What is known about the failing entry when its errno is classified.
struct ErrnoContext {
    // File flags of the entry, in the BSD stat-flag values below; none when not read.
    std::optional<std::uint32_t> statFlags;
    // Mode bits of the parent folder; none when not read.
    std::optional<std::uint16_t> parentMode;
    // Whether the failure happened on the job's target volume; none when unknown.
    std::optional<bool> onTargetVolume;

    bool operator==(const ErrnoContext&) const = default;
};

struct ClassifiedError {
    std::int32_t rawErrno = 0;
    ErrorBucket bucket = ErrorBucket::askUser;
    std::optional<EPERMCause> epermCause;  // only ever set for EPERM

    bool operator==(const ClassifiedError&) const = default;
};

namespace ErrnoClassifier {

// File flag values of `ErrnoContext::statFlags` (the BSD stat flags; the local backend
// translates the Linux inode flags into these).
inline constexpr std::uint32_t userImmutableFlag = 0x2;
inline constexpr std::uint32_t systemImmutableFlag = 0x20000;
inline constexpr std::uint32_t restrictedFlag = 0x80000;
// The sticky bit of a folder's mode.
inline constexpr std::uint16_t stickyModeBit = 01000;

// Pure; never fails.
ClassifiedError classify(std::int32_t errnoValue, const ErrnoContext& context);

}  // namespace ErrnoClassifier

}  // namespace zorvik::filekitcore
