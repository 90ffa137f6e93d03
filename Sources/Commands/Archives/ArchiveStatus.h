#pragma once
// What a pane tells about an archive it shows: the reading of its index or of one entry, a change
// of the archive file, and the copying of an archive that has to be staged before it opens.

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::commands {

struct ArchiveStatus {
    enum class Kind : std::uint8_t { indexing, reading, changed, serverChanged };
    Kind kind = Kind::changed;
    std::optional<double> fraction;  // indexing and reading: share of the bytes consumed, 0 to 1
    std::int64_t entries = 0;        // indexing: entries indexed so far

    static ArchiveStatus indexing(std::optional<double> f, std::int64_t e) { return {Kind::indexing, f, e}; }
    static ArchiveStatus reading(std::optional<double> f) { return {Kind::reading, f, 0}; }
    static ArchiveStatus changed() { return {Kind::changed, std::nullopt, 0}; }
    static ArchiveStatus serverChanged() { return {Kind::serverChanged, std::nullopt, 0}; }
    bool operator==(const ArchiveStatus&) const = default;
};

// An archive being copied before it can be opened.
struct ArchiveStagingStatus {
    std::string name;
    std::optional<double> fraction;  // 0 to 1

    bool operator==(const ArchiveStagingStatus&) const = default;
};

}  // namespace zorvik::commands
