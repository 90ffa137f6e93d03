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

    // Without `rows`, the plan's entries that create no folder.
    static SyncPlan make(CompareSide target, fileops::OperationPlan plan, std::optional<std::int64_t> rows);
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

// How a synchronisation of two compared folders ended.
struct SyncResult {
    enum class Kind : std::uint8_t { finished, nothingToSync, cancelled, notStarted, writeProtected };
    Kind kind = Kind::notStarted;
    // finished only: rows written, rows left because they changed since the compare, rows failed.
    std::int64_t done = 0;
    std::int64_t changed = 0;
    std::int64_t failed = 0;

    static SyncResult finished(std::int64_t done, std::int64_t changed, std::int64_t failed) {
        return {Kind::finished, done, changed, failed};
    }
    static SyncResult nothingToSync() { return {Kind::nothingToSync, 0, 0, 0}; }
    static SyncResult cancelled() { return {Kind::cancelled, 0, 0, 0}; }
    static SyncResult notStarted() { return {Kind::notStarted, 0, 0, 0}; }
    static SyncResult writeProtected() { return {Kind::writeProtected, 0, 0, 0}; }
    bool operator==(const SyncResult&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SyncRowResult> {
    std::size_t operator()(const zorvik::commands::SyncRowResult& result) const noexcept;
};
