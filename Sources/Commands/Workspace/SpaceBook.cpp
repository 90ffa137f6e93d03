#include "Commands/Workspace/SpaceBook.h"

#include "FileKitCore/ByteSum.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/HashCombine.h"
#include "VolumeTopology/MountInfo.h"

#include <fmt/format.h>

#include <cctype>
#include <limits>

namespace zorvik::commands {

std::string SpaceShortage::describe() const { return fmt::format("not enough space: {} needed, {} free", needed, free); }

SpaceBook::SpaceBook(VolumeOf volumeOf) : volumeOf_(volumeOf ? std::move(volumeOf) : VolumeOf([](const std::string& path) { return systemVolume(path); })) {}

std::optional<fileops::VolumeKey> SpaceBook::systemVolume(const std::string& posixPath) {
    return systemVolume(posixPath, filekitcore::ContinuousClock::shared());
}

std::optional<fileops::VolumeKey> SpaceBook::systemVolume(const std::string& posixPath, filekitcore::Clock& clock) {
    using volumetopology::MountInfo;
    auto mount = MountInfo::forPath(filekitcore::FSPath::local(posixPath), MountInfo::statfsTimeout,
                                    MountInfo::systemRawStatfs, MountInfo::sharedWorkers(), clock);
    if (!mount) return std::nullopt;
    fileops::VolumeKey key;
    if (mount->volumeUUID) key.uuid = mount->volumeUUID->upperText();
    key.absolutePath = mount->mountPoint.posix();
    return key;
}

std::optional<fileops::VolumeKey> SpaceBook::volume(const filekitcore::FSPath& path) const {
    if (!path.isLocal()) return std::nullopt;
    return volumeOf_(path.posix());
}

std::optional<fileops::VolumeKey> SpaceBook::volumeOfPOSIX(const std::string& posixPath) const {
    return volumeOf_(posixPath);
}

SpaceToken SpaceBook::reserve(std::int64_t bytes, const fileops::VolumeKey& volume) {
    std::lock_guard guard(lock_);
    return reserveLocked(bytes, volume);
}

std::expected<SpaceToken, SpaceShortage> SpaceBook::reserve(std::int64_t bytes, const fileops::VolumeKey& volume,
                                                            std::int64_t ifFree, std::int64_t keeping) {
    std::lock_guard guard(lock_);
    const std::int64_t booked = outstandingLocked(volume);
    const std::int64_t available = ifFree > booked ? ifFree - booked : 0;
    const std::int64_t needed = filekitcore::ByteSum::clamped(bytes, keeping);
    if (available < needed) return std::unexpected(SpaceShortage(needed, available));
    return reserveLocked(bytes, volume);
}

void SpaceBook::release(const SpaceToken& token) {
    std::lock_guard guard(lock_);
    bookings_.erase(token);
}

std::int64_t SpaceBook::outstanding(const fileops::VolumeKey& volume) const {
    std::lock_guard guard(lock_);
    return outstandingLocked(volume);
}

SpaceToken SpaceBook::reserveLocked(std::int64_t bytes, const fileops::VolumeKey& volume) {
    SpaceToken token{filekitcore::Uuid::random(), volume};
    bookings_.emplace(token, bytes > 0 ? bytes : 0);
    return token;
}

std::int64_t SpaceBook::outstandingLocked(const fileops::VolumeKey& volume) const {
    std::int64_t sum = 0;
    for (const auto& [token, bytes] : bookings_) {
        if (token.volume == volume) sum = filekitcore::ByteSum::clamped(sum, bytes);
    }
    return sum;
}

}  // namespace zorvik::commands

std::size_t std::hash<zorvik::commands::SpaceToken>::operator()(const zorvik::commands::SpaceToken& t) const noexcept {
    std::size_t h = std::hash<zorvik::filekitcore::Uuid>{}(t.id);
    zorvik::filekitcore::hashCombine(h, std::hash<zorvik::fileops::VolumeKey>{}(t.volume));
    return h;
}
