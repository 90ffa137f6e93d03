#pragma once
// The two errors of planning itself. They carry no text; the operation runner words them.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cstdint>
#include <string>
#include <variant>

namespace zorvik::fileops {

struct PlanError final : filekitcore::ErrorOf<PlanError> {
    enum class Kind : std::uint8_t {
        trashUnavailable,       // a source's volume offers no usable trash (path: the source)
        targetInsideSource,     // the target is, or lies inside, a folder being copied or moved (path: the target)
        notPlannedFromSources,  // the kind is not planned from sources (operation: that kind)
        staleListing,           // a source is no longer the entry the pane listed (path: the source)
    };
    Kind kind;
    std::variant<filekitcore::FSPath, OperationKind> payload;

    static PlanError trashUnavailable(filekitcore::FSPath source) { return {Kind::trashUnavailable, std::move(source)}; }
    static PlanError targetInsideSource(filekitcore::FSPath target) {
        return {Kind::targetInsideSource, std::move(target)};
    }
    static PlanError notPlannedFromSources(OperationKind kind) { return {Kind::notPlannedFromSources, kind}; }
    static PlanError staleListing(filekitcore::FSPath source) { return {Kind::staleListing, std::move(source)}; }

    // The path shown with the error; none for notPlannedFromSources.
    const filekitcore::FSPath* path() const { return std::get_if<filekitcore::FSPath>(&payload); }

    std::string describe() const override;
    bool operator==(const PlanError&) const = default;

private:
    PlanError(Kind k, std::variant<filekitcore::FSPath, OperationKind> p) : kind(k), payload(std::move(p)) {}
};

// Planning ends the whole operation because a conflict was answered with "cancel".
struct PlanCancelled final : filekitcore::ErrorOf<PlanCancelled> {
    filekitcore::Conflict conflict;

    explicit PlanCancelled(filekitcore::Conflict c) : conflict(std::move(c)) {}
    std::string describe() const override { return "planning cancelled by a verdict"; }
    bool operator==(const PlanCancelled&) const = default;
};

}  // namespace zorvik::fileops
