#pragma once
// The transfers of one window that have not finished: those being planned and those whose job is
// in the queue. A window refuses to start a transfer that is already in one of them.

#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Planning/OperationPlan.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::commands {

// A transfer: its kind, the set of its sources (order and repeats do not matter) and its target.
struct TransferKey {
    fileops::OperationKind kind = fileops::OperationKind::copy;
    filekitcore::FSPath targetParent;

    TransferKey() = default;
    TransferKey(fileops::OperationKind k, const std::vector<filekitcore::FSPath>& paths, filekitcore::FSPath target);

    // Shared between the copies of a key: a key of many thousand sources is copied into every
    // callback of its request.
    const std::unordered_set<filekitcore::FSPath>& sources() const;
    // Order-free over the sources, computed once.
    std::size_t sourcesHash() const { return sourcesHash_; }

    bool operator==(const TransferKey& other) const;

private:
    std::shared_ptr<const std::unordered_set<filekitcore::FSPath>> sources_;
    std::size_t sourcesHash_ = 0;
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
