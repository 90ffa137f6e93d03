#pragma once
// Why an archive cannot be read, and what opening a local file as an archive in a pane gave.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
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

}  // namespace zorvik::commands
