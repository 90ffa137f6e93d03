#pragma once
// The archive view source over the archive registry: the cache key of an open archive, built
// over its nesting chain (outer archive first), whether it came from a server, and the origin
// mark its entries inherit.

#include "Commands/RemoteView/ViewCopyValues.h"

#include <memory>

namespace zorvik::archivefs {
struct ArchiveInfo;
}  // namespace zorvik::archivefs

namespace zorvik::commands {

class ArchiveRegistry;

class RegistryViewSource final : public ArchiveViewSource {
public:
    explicit RegistryViewSource(std::weak_ptr<ArchiveRegistry> registry);

    // The key of the archive described by `info`; `within` is the outer archive's key hash.
    static ArchiveCacheKey cacheKey(const archivefs::ArchiveInfo& info, const std::optional<std::string>& within);

    RemoteViewCache::Result<std::optional<ArchiveViewOrigin>> viewOrigin(const filekitcore::ArchiveID& id) override;
    std::optional<std::int64_t> unknownSizeEstimate(const filekitcore::FSPath& entry) override;
    std::optional<std::vector<std::uint8_t>> linkText(const filekitcore::FSPath& entry) override;

private:
    std::weak_ptr<ArchiveRegistry> registry_;
};

}  // namespace zorvik::commands
