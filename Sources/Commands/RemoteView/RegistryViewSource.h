#pragma once
// The archive view source over the archive registry: the cache key of an open archive, built
// over its nesting chain (outer archive first), whether it came from a server, the origin mark
// its entries inherit, the change stamp of a top-level local archive file, and the sizes and link
// texts of entries. Archives staged from a server or from another archive are re-checked through
// the window's archive book on every placement.
//
// Holds no state: every answer is read anew from the registry. Callable from any thread; the
// check of staged archives blocks until the main thread has answered.

#include "Commands/RemoteView/ViewCopyValues.h"

#include <functional>
#include <memory>

namespace zorvik::archivefs {
struct ArchiveInfo;
}  // namespace zorvik::archivefs

namespace zorvik::filekitcore {
class MainQueue;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ArchiveBook;
class ArchiveRegistry;
struct ArchiveServerCheckError;

class RegistryViewSource final : public ArchiveViewSource {
public:
    // Blocking: none when the file behind the staged archive is still the one that was staged.
    using VerifyServerFile =
        std::function<std::optional<ArchiveServerCheckError>(const filekitcore::ArchiveID&)>;

    explicit RegistryViewSource(std::weak_ptr<ArchiveRegistry> registry, VerifyServerFile verifyServerFile = {});

    // The key of the archive described by `info`; `within` is the outer archive's key hash.
    static ArchiveCacheKey cacheKey(const archivefs::ArchiveInfo& info, const std::optional<std::string>& within);
    // The check through the archive book, asked on the main thread; a book that is gone, or a
    // main thread that does not answer before the calling task stops, is unreachable.
    static VerifyServerFile bookCheck(std::weak_ptr<ArchiveBook> book, filekitcore::MainQueue& main);

    RemoteViewCache::Result<std::optional<ArchiveViewOrigin>> viewOrigin(const filekitcore::ArchiveID& id) override;
    std::optional<std::int64_t> unknownSizeEstimate(const filekitcore::FSPath& entry) override;
    std::optional<std::vector<std::uint8_t>> linkText(const filekitcore::FSPath& entry) override;

private:
    RemoteViewCache::Result<ArchiveCacheKey> cacheKey(ArchiveRegistry& registry, const archivefs::ArchiveInfo& info,
                                                      int depth);

    std::weak_ptr<ArchiveRegistry> registry_;
    VerifyServerFile verifyServerFile_;
};

}  // namespace zorvik::commands
