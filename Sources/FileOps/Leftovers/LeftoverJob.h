#pragma once
// The job headers of one job of the file-operation queue: one per volume it writes into, all
// with one random token that the job's temporary names carry, so that a sweep after a crash
// finds those temporaries without a record of each.

#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Leftovers/LedgerLine.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace zorvik::fileops {

class LeftoverLedger;

class LeftoverJob {
public:
    LeftoverJob(std::uint64_t token, std::vector<JobRecord> records, std::unordered_set<filekitcore::FSPath> covered);

    // Writes the headers for the folders the job will write into; none when no header was
    // written (archive folders, servers the ledger does not know and folders without a key
    // are left out). The folders in `made` are made by the job itself: each lies on the volume of
    // the folder it is made in, and its key is derived from that folder's without a lookup.
    static std::shared_ptr<LeftoverJob> begin(const std::vector<filekitcore::FSPath>& folders, LeftoverLedger& ledger,
                                              const std::unordered_set<filekitcore::FSPath>& made = {});
    static std::uint64_t newToken();

    std::uint64_t token() const { return token_; }
    const std::vector<JobRecord>& records() const { return records_; }
    const std::unordered_set<filekitcore::FSPath>& covered() const { return covered_; }
    // Whether temporary entries in the folder carry the token.
    bool covers(const filekitcore::FSPath& folder) const { return covered_.contains(folder); }
    // The connections of the covered folders on SFTP servers.
    std::unordered_set<filekitcore::SFTPConnectionID> serverConnections() const;

    // A temporary entry of the job could not be removed.
    void markLeftBehind();
    bool leftBehind() const;
    // At the job's end: parks the headers when something was left behind, else discards them.
    void finish(LeftoverLedger& ledger);

private:
    const std::uint64_t token_;
    const std::vector<JobRecord> records_;
    const std::unordered_set<filekitcore::FSPath> covered_;
    mutable std::mutex lock_;
    bool leftBehind_ = false;
};

}  // namespace zorvik::fileops
