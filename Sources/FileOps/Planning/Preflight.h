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
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace zorvik::filekitcore {
class EntryBatches;
class FileSystem;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops {

struct WalkedEntry;
class LeftoverReservations;
struct PreflightTables;

namespace Preflight {

// A listing of the target folder taken in ahead of `run`, while the caller waits for other work.
struct TakenListing {
    std::shared_ptr<PreflightTables> tables;     // what `run` compares with
    std::optional<filekitcore::AnyError> failure;  // how the listing failed, which `run` reports
};

// Reads the target's listing, keeping every entry whose name folds as the last name of one of the
// sources: those are all that `run` asks about when the sources are the roots of its entries.
// With an examiner, the listing is one that examines nothing: the entries kept are examined by
// name, in parts on the general pool, while the caller goes on until `run`.
TakenListing take(const filekitcore::FSPath& target, std::span<const filekitcore::FSPath> sources,
                  filekitcore::Stream<filekitcore::ListingEvent> listing, filekitcore::EntryBatches* examiner);

// Fails with PreflightError, a cancellation, a failure of the free-space query other than
// ENOTSUP/EOPNOTSUPP, or a failure of a placeholder's creation or of a look-up.
// `reserved`: target paths already held by rows of the planning pass, with their sources.
// `targetListing`: the target's listing taken in already by `take` for the roots of `entries`
// (taken over), else none: the target is listed here.
std::expected<PreflightReport, filekitcore::AnyError> run(
    std::span<const WalkedEntry> entries, bool walkGapless, const filekitcore::FSPath& target,
    filekitcore::FileSystem& fs, std::string_view targetFSTypeName,
    const std::unordered_map<filekitcore::FSPath, filekitcore::FSPath>& reserved,
    LeftoverReservations* reservations, std::optional<TakenListing> targetListing = std::nullopt);

// The target path of a walked entry: the walked root's name and its relative path below the
// target folder.
filekitcore::FSPath plannedTarget(const WalkedEntry& entry, const filekitcore::FSPath& target);

}  // namespace Preflight

}  // namespace zorvik::fileops
