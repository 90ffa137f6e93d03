#pragma once
// Which left entry of a folder pair belongs to which right entry. Entries pair only by the exact
// bytes of their names: on a volume that keeps names as bytes, "über" composed and "über"
// decomposed are two files, and so are "Readme" and "README". Names that a folding side cannot
// tell apart (two spellings of one name included) and names a listing repeats are never paired
// but flagged as conflicts, so that a comparison never pairs (and a sync never writes over) a
// file of another name; on two sides that keep names as bytes nothing else is. Pure; any thread.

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
    // `leftFolds`/`rightFolds`: the volume of that side folds names (case, composition).
    static std::vector<PairedNames> pair(const std::vector<filekitcore::FileItem>& left,
                                         const std::vector<filekitcore::FileItem>& right, bool leftFolds,
                                         bool rightFolds);
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::PairedNames> {
    std::size_t operator()(const zorvik::commands::PairedNames& p) const noexcept;
};
