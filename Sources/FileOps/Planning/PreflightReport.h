#pragma once
// What a preflight found, its two failures, and the one rule by which planning decides that two
// names in one folder are the same name.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::fileops {

struct PreflightReport {
    std::vector<filekitcore::Conflict> conflicts;  // in the order found
    std::int64_t requiredBytes = 0;                // physical sizes of the regular files, saturating
    std::optional<std::int64_t> availableBytes;    // none when the target cannot tell

    bool operator==(const PreflightReport&) const = default;
};

struct PreflightError final : filekitcore::ErrorOf<PreflightError> {
    enum class Kind : std::uint8_t {
        targetUnreadable,        // the target folder's listing failed or was incomplete
        probeCleanupIncomplete,  // probe entries stayed behind in the target
    };
    Kind kind;
    std::vector<filekitcore::FSPath> paths;  // the target; or the probes left, in creation order

    static PreflightError targetUnreadable(filekitcore::FSPath target) {
        return {Kind::targetUnreadable, {std::move(target)}};
    }
    static PreflightError probeCleanupIncomplete(std::vector<filekitcore::FSPath> probes) {
        return {Kind::probeCleanupIncomplete, std::move(probes)};
    }

    std::string describe() const override;
    bool operator==(const PreflightError&) const = default;

private:
    PreflightError(Kind k, std::vector<filekitcore::FSPath> p) : kind(k), paths(std::move(p)) {}
};

namespace Preflight {

// NFC, then full case folding without a locale, for valid UTF-8; other bytes stay as they are
// (such a name is only ever the same as itself).
std::string folded(std::string_view name);
// A hash of the name folded; a plain ASCII name is hashed without being copied. Equal folded
// names have equal hashes, and a folded name hashes as the name it was folded from.
std::uint64_t foldedHash(std::string_view name);
// The same hash from a name folded already: that of every name that folds to `key`.
std::uint64_t keyHash(std::string_view key);
// Whether the name folds to `key`, a name folded already; a plain ASCII name is compared without
// being copied.
bool foldsTo(std::string_view name, std::string_view key);

}  // namespace Preflight

}  // namespace zorvik::fileops
