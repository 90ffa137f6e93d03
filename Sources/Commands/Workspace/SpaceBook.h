#pragma once
// Free space booked on volumes by running work, for the whole application.
//
// A job that is about to write a known amount books it on the volume it writes to and releases
// the booking when it ends; every space check subtracts the bookings of its volume from the free
// space it measured, so that work started one after the other does not count the same free space
// twice. Thread-safe: a check and the booking that follows it cannot interleave with another.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/VolumeKey.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::commands {

// One booking.
struct SpaceToken {
    filekitcore::Uuid id;
    fileops::VolumeKey volume;

    bool operator==(const SpaceToken&) const = default;
};

// A refused conditional booking: the bytes needed (with the margin) and those available.
struct SpaceShortage final : filekitcore::ErrorOf<SpaceShortage> {
    std::int64_t needed = 0;
    std::int64_t free = 0;

    SpaceShortage(std::int64_t n, std::int64_t f) : needed(n), free(f) {}
    std::optional<std::int32_t> errnoValue() const override { return ENOSPC; }
    std::string describe() const override;
    bool operator==(const SpaceShortage&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SpaceToken> {
    std::size_t operator()(const zorvik::commands::SpaceToken& t) const noexcept;
};

namespace zorvik::commands {

class SpaceBook {
public:
    // The volume a POSIX path text lies on; called from any thread.
    using VolumeOf = std::function<std::optional<fileops::VolumeKey>(const std::string&)>;

    // Without a function the volume is found by the mount lookup (systemVolume).
    explicit SpaceBook(VolumeOf volumeOf = nullptr);

    // The mount holding the path, keyed by its UUID and mount point; none when the lookup fails
    // or takes longer than the mount lookup's time limit (so it may block that long).
    static std::optional<fileops::VolumeKey> systemVolume(const std::string& posixPath);

    // None for a path that is not local. May block like the volume function: callers on the main
    // thread ask from a worker.
    std::optional<fileops::VolumeKey> volume(const filekitcore::FSPath& path) const;
    std::optional<fileops::VolumeKey> volumeOfPOSIX(const std::string& posixPath) const;

    // Always books; a count below zero is booked as 0.
    SpaceToken reserve(std::int64_t bytes, const fileops::VolumeKey& volume);
    // Books `bytes` when the free space measured on the volume, less the bookings there, holds
    // bytes plus `margin` (which must stay free but is not booked); otherwise books nothing.
    std::expected<SpaceToken, SpaceShortage> reserve(std::int64_t bytes, const fileops::VolumeKey& volume,
                                                     std::int64_t ifFree, std::int64_t keeping);
    // Nothing when the token is no longer booked.
    void release(const SpaceToken& token);
    // The sum of the bookings on the volume, saturating at the largest 64-bit value.
    std::int64_t outstanding(const fileops::VolumeKey& volume) const;

private:
    SpaceToken reserveLocked(std::int64_t bytes, const fileops::VolumeKey& volume);
    std::int64_t outstandingLocked(const fileops::VolumeKey& volume) const;

    VolumeOf volumeOf_;
    mutable std::mutex lock_;
    std::unordered_map<SpaceToken, std::int64_t> bookings_;
};

}  // namespace zorvik::commands
