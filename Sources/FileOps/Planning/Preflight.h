#pragma once
// Checks the walked sources of a copy or move against the target folder in one pass before any
// row is planned: names the target cannot take, data not present locally, an incomplete walk,
// attributes the target would lose, and every top-level name already taken there. On a local
// target each top-level name is claimed with an empty placeholder for the length of the run;
// every placeholder is removed again before the run returns or fails.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Listing.h"
#include "FileOps/Planning/PreflightReport.h"

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::fileops {

struct WalkedEntry;
class LeftoverReservations;

namespace Preflight {

// Fails with PreflightError, a cancellation, a failure of the free-space query other than
// ENOTSUP/EOPNOTSUPP, or a failure of a placeholder's creation or of a look-up.
// `reserved`: target paths already held by rows of the planning pass, with their sources.
// `targetListing`: a listing of the target the caller started already (taken over), else none.
std::expected<PreflightReport, filekitcore::AnyError> run(
    std::span<const WalkedEntry> entries, bool walkGapless, const filekitcore::FSPath& target,
    filekitcore::FileSystem& fs, std::string_view targetFSTypeName,
    const std::unordered_map<filekitcore::FSPath, filekitcore::FSPath>& reserved,
    LeftoverReservations* reservations,
    std::optional<filekitcore::Stream<filekitcore::ListingEvent>> targetListing = std::nullopt);

// The target path of a walked entry: the walked root's name and its relative path below the
// target folder.
filekitcore::FSPath plannedTarget(const WalkedEntry& entry, const filekitcore::FSPath& target);

}  // namespace Preflight

}  // namespace zorvik::fileops
