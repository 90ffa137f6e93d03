#pragma once
// What a compare session hands over to synchronise and takes back: the plan of one direction and
// the result of one of its rows.

#include "Commands/CompareSide.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

struct SyncPlan {
    CompareSide target = CompareSide::left;  // the side written to
    fileops::OperationPlan plan;
    std::int64_t rows = 0;  // the compared rows the plan covers
};

struct SyncRowResult {
    struct Outcome {
        enum class Kind : std::uint8_t { failed, done, changedSinceCompare, notRun };
        Kind kind = Kind::notRun;
        std::optional<std::int32_t> errnoValue;  // failed only; may be absent

        static Outcome failed(std::optional<std::int32_t> errnoValue) { return {Kind::failed, errnoValue}; }
        static Outcome done() { return {Kind::done, std::nullopt}; }
        static Outcome changedSinceCompare() { return {Kind::changedSinceCompare, std::nullopt}; }
        static Outcome notRun() { return {Kind::notRun, std::nullopt}; }
        bool operator==(const Outcome&) const = default;
    };

    std::vector<std::string> relativePath;
    Outcome outcome;

    bool operator==(const SyncRowResult&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SyncRowResult> {
    std::size_t operator()(const zorvik::commands::SyncRowResult& result) const noexcept;
};
