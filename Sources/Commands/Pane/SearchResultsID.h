#pragma once
// The identity of one result list, drawn at random when the list is made.

#include "FileKitCore/Uuid.h"

namespace zorvik::commands {

struct SearchResultsID {
    filekitcore::Uuid raw = filekitcore::Uuid::random();

    bool operator==(const SearchResultsID&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SearchResultsID> {
    std::size_t operator()(const zorvik::commands::SearchResultsID& id) const noexcept {
        return std::hash<zorvik::filekitcore::Uuid>{}(id.raw);
    }
};
