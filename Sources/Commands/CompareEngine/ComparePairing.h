#pragma once
// Which left entry of a folder pair belongs to which right entry. Entries pair only by their
// exact name (canonically equivalent spellings are one name). Names that a case-insensitive side
// cannot tell apart, and names a listing repeats, are never paired but flagged as conflicts, so
// that "Readme" is never silently paired with "README". Pure; any thread.

#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace zorvik::commands {

struct PairedNames {
    std::optional<filekitcore::FileItem> left;   // none: only a right entry
    std::optional<filekitcore::FileItem> right;  // none: only a left entry
    bool conflict = false;

    bool operator==(const PairedNames&) const = default;
};

struct ComparePairing {
    ComparePairing() = delete;

    // Every left entry once, in left order, then the right entries left unpaired, in right order.
    // `leftFolds`/`rightFolds`: the names of that side are case-insensitive.
    static std::vector<PairedNames> pair(const std::vector<filekitcore::FileItem>& left,
                                         const std::vector<filekitcore::FileItem>& right, bool leftFolds,
                                         bool rightFolds);
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::PairedNames> {
    std::size_t operator()(const zorvik::commands::PairedNames& p) const noexcept;
};
