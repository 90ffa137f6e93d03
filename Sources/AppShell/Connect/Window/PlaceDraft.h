#pragma once
// One place of a server as the places table edits it (PlaceDraft), the shared validation that
// turns rows into saved places (PlaceDraft::validated) and what it finds wrong (PlaceIssue).

#include "FileKitCore/Uuid.h"
#include "RemoteFS/Connections/KeychainAccount.h"
#include "RemoteFS/Connections/ServerPlace.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace zorvik::appshell {

struct PlaceIssue {
    enum class Column : std::uint8_t { name, share, path };
    enum class Reason : std::uint8_t { shareRequired, shareInvalid, pathNotAbsolute, pathInvalid, nameInvalid, tooMany };
    std::size_t row = 0;  // index in the validated list, blank rows counted
    Column column = Column::name;
    Reason reason = Reason::nameInvalid;

    std::string message() const;
    bool operator==(const PlaceIssue&) const = default;
};

struct PlaceDraft {
    using Column = PlaceIssue::Column;
    static constexpr std::size_t maxPlaces = 64;
    static constexpr std::size_t maxNameCharacters = 100;
    static constexpr std::size_t maxPathBytes = 4096;

    filekitcore::Uuid id = filekitcore::Uuid::random();
    std::string name;
    std::string share;
    std::string path;

    PlaceDraft() = default;
    PlaceDraft(filekitcore::Uuid id, std::string name, std::string share, std::string path)
        : id(id), name(std::move(name)), share(std::move(share)), path(std::move(path)) {}
    explicit PlaceDraft(const remotefs::ServerPlace& place)
        : id(place.id()), name(place.name()), share(place.share().value_or("")), path(place.path()) {}

    // The saved places of the non-blank rows, or the first issue.
    static std::expected<std::vector<remotefs::ServerPlace>, PlaceIssue> validated(const std::vector<PlaceDraft>& drafts,
                                                                                 remotefs::ServerKind kind);
    bool operator==(const PlaceDraft&) const = default;
};

}  // namespace zorvik::appshell
