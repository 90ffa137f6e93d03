#pragma once
// The transfers of one window that have not finished: those being planned and those whose job is
// in the queue. A window refuses to start a transfer that is already in one of them.

#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Planning/OperationPlan.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::commands {

// A transfer: its kind, the set of its sources (order and repeats do not matter) and its target.
struct TransferKey {
    fileops::OperationKind kind = fileops::OperationKind::copy;
    std::unordered_set<filekitcore::FSPath> sources;
    filekitcore::FSPath targetParent;

    TransferKey() = default;
    TransferKey(fileops::OperationKind k, const std::vector<filekitcore::FSPath>& paths, filekitcore::FSPath target)
        : kind(k), sources(paths.begin(), paths.end()), targetParent(std::move(target)) {}

    bool operator==(const TransferKey&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::TransferKey> {
    std::size_t operator()(const zorvik::commands::TransferKey& key) const noexcept;
};

namespace zorvik::commands {

struct TransferRegistry {
    std::unordered_set<TransferKey> planning;
    std::unordered_map<fileops::JobID, TransferKey> running;

    // Being planned, or the key of a job in the queue.
    bool isBusy(const TransferKey& key) const;
};

}  // namespace zorvik::commands
