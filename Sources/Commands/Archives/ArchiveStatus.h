#pragma once
// What a pane tells about an archive it shows: the reading of its index or of one entry, a change
// of the archive file, and the copying of an archive that has to be staged before it opens.

#include <optional>
#include <string>
#include <variant>

namespace zorvik::commands {

struct ArchiveStatus {
    // The index is read; `fraction` (0 to 1) when known, `entries` counted so far.
    struct Indexing {
        std::optional<double> fraction;
        long long entries = 0;
        bool operator==(const Indexing&) const = default;
    };
    // One entry is read.
    struct Reading {
        std::optional<double> fraction;
        bool operator==(const Reading&) const = default;
    };
    // The archive file changed.
    struct Changed {
        bool operator==(const Changed&) const = default;
    };
    // The archive changed on the server.
    struct ServerChanged {
        bool operator==(const ServerChanged&) const = default;
    };

    std::variant<Indexing, Reading, Changed, ServerChanged> value;

    static ArchiveStatus indexing(std::optional<double> fraction, long long entries) {
        return {Indexing{fraction, entries}};
    }
    static ArchiveStatus reading(std::optional<double> fraction) { return {Reading{fraction}}; }
    static ArchiveStatus changed() { return {Changed{}}; }
    static ArchiveStatus serverChanged() { return {ServerChanged{}}; }

    bool operator==(const ArchiveStatus&) const = default;
};

// An archive being copied before it can be opened.
struct ArchiveStagingStatus {
    std::string name;
    std::optional<double> fraction;  // 0 to 1

    bool operator==(const ArchiveStagingStatus&) const = default;
};

}  // namespace zorvik::commands
