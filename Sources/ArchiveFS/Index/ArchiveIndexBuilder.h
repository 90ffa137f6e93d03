#pragma once
// Turns one sequential pass of an ArchiveReader into an ArchiveIndex: names judged, missing
// parent folders added, repeated paths merged into versions, limits applied, hard links resolved,
// name conflicts marked. Partial indexes go to a progress function while the pass runs.

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Library/ArchiveLimits.h"
#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
class Clock;
}

namespace zorvik::archivefs {

class ArchiveReader;

struct ArchiveIndexProgress {
    std::int64_t bytesConsumed = 0;
    std::optional<std::int64_t> totalBytes;
    std::int64_t entriesRead = 0;
    std::shared_ptr<const ArchiveIndex> index;  // the partial snapshot
};

using ArchiveIndexProgressFunction = std::function<void(const ArchiveIndexProgress&)>;

class ArchiveIndexBuilder {
public:
    // How often partial indexes are handed out: after `everyEntries` entries, and no sooner than
    // `minInterval` seconds after the previous one was handed out (or the start).
    struct PartialPolicy {
        std::int64_t everyEntries = 1000;
        double minInterval = 0.25;
        static PartialPolicy standard() { return {}; }
        bool operator==(const PartialPolicy&) const = default;
    };

    // Reads the archive from its first header to its end, the first limit hit, or a stop. The
    // progress function runs on the calling thread between two headers and must return quickly.
    static std::expected<ArchiveIndex, filekitcore::AnyError> build(
        ArchiveReader& reader, const ArchiveLimits& limits, const std::optional<std::string>& rawEntryName,
        const PartialPolicy& partials, const ArchiveIndexProgressFunction& progress, filekitcore::Clock& clock,
        std::stop_token stop);

    // The name of a raw compressed stream's one entry: the file name without ".gz", ".bz2" or
    // ".xz", or "data".
    static std::string rawEntryName(std::string_view archiveFileName);
    // The shown name of a refused entry: its bytes as UTF-8, "/" as U+2215, controls as U+FFFD.
    static std::string displayName(std::string_view raw);
    static std::string key(const std::vector<std::string>& components) { return ArchiveIndex::key(components); }
    // The path key of the components in canonical decomposition and default case folding.
    static std::string foldKey(const std::vector<std::string>& components);
};

}  // namespace zorvik::archivefs
