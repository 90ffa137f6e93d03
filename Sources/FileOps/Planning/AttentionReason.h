#pragma once
// Why a row of a job needs the user's attention before it can go on.

#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/HashCombine.h"

#include <cstdint>
#include <optional>

namespace zorvik::fileops {

struct AttentionReason {
    enum class Kind : std::uint8_t { planned, sourceChanged, directoryNotEmpty, undetermined };

    Kind kind = Kind::undetermined;
    std::optional<filekitcore::ConflictKind> conflict;  // `planned` only

    static AttentionReason planned(filekitcore::ConflictKind k) { return {Kind::planned, k}; }
    static AttentionReason sourceChanged() { return {Kind::sourceChanged, std::nullopt}; }
    static AttentionReason directoryNotEmpty() { return {Kind::directoryNotEmpty, std::nullopt}; }
    static AttentionReason undetermined() { return {Kind::undetermined, std::nullopt}; }

    bool operator==(const AttentionReason&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::AttentionReason> {
    std::size_t operator()(const zorvik::fileops::AttentionReason& r) const noexcept {
        std::size_t h = static_cast<std::size_t>(r.kind);
        zorvik::filekitcore::hashCombine(h, r.conflict ? static_cast<std::size_t>(*r.conflict) + 1 : 0);
        return h;
    }
};
