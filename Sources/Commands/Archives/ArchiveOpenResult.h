#pragma once
// Why an archive cannot be read, and what opening a local file as an archive in a pane gave.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <string>
#include <variant>

namespace zorvik::commands {

enum class ArchiveRefusal : std::uint8_t { zstd, multiPart, encrypted7z, notReadable };

struct ArchiveOpenResult {
    struct Opened {
        filekitcore::ArchiveID id;
        bool operator==(const Opened&) const = default;
    };
    struct Refused {
        ArchiveRefusal refusal;
        bool operator==(const Refused&) const = default;
    };
    struct Failed {
        std::int32_t errnoValue = 0;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Opened, Refused, Failed> value;

    static ArchiveOpenResult opened(filekitcore::ArchiveID id) { return {Opened{id}}; }
    static ArchiveOpenResult refused(ArchiveRefusal r) { return {Refused{r}}; }
    static ArchiveOpenResult failed(std::int32_t e) { return {Failed{e}}; }
    bool operator==(const ArchiveOpenResult&) const = default;
};

// What opening an archive that has to be staged first gave: the archive, a refusal of the staged
// copy (which the caller must discard when it has no use for it), a failure after staging (the
// copy is discarded), or nothing to report.
struct ServerArchiveOpenResult {
    struct Opened {
        filekitcore::ArchiveID id;
        bool operator==(const Opened&) const = default;
    };
    struct Refused {
        ArchiveRefusal refusal;
        std::string stage;  // the staged copy
        bool operator==(const Refused&) const = default;
    };
    struct Failed {
        std::int32_t errnoValue = 0;
        bool operator==(const Failed&) const = default;
    };
    struct Ended {
        bool operator==(const Ended&) const = default;
    };
    std::variant<Opened, Refused, Failed, Ended> value;

    static ServerArchiveOpenResult opened(filekitcore::ArchiveID id) { return {Opened{id}}; }
    static ServerArchiveOpenResult refused(ArchiveRefusal r, std::string stage) { return {Refused{r, std::move(stage)}}; }
    static ServerArchiveOpenResult failed(std::int32_t e) { return {Failed{e}}; }
    static ServerArchiveOpenResult ended() { return {Ended{}}; }
    bool operator==(const ServerArchiveOpenResult&) const = default;
};

}  // namespace zorvik::commands
