#pragma once
// The server sweep: on one connected SFTP server, removes the temporary files of dead or parked
// jobs and the probe files that are still the recorded empty files, then discards the ledger
// files that are settled. It works only through the connection's file system and never touches
// a local volume; records of other servers stay on disk.
//
// A record is acted on only when its source is this server's and its host keys share one with
// the server's: a source text alone ("sftp://user@host:port") can name another machine.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverServer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>

namespace zorvik::filekitcore {
class FileSystem;
struct EntryIdentity;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops {

class LeftoverLedger;
struct LedgerLine;
struct VolumeKey;

class LeftoverServerSweep {
public:
    LeftoverServerSweep(std::shared_ptr<LeftoverLedger> ledger, std::shared_ptr<filekitcore::FileSystem> fileSystem,
                        filekitcore::SFTPConnectionID connection, LeftoverServer server);

    // This launch's parked job files and probe entries, and every record of an owner not in
    // `liveOwners`. Gives the number of entries removed; 0 for an unarmed ledger.
    std::int64_t run(const std::unordered_set<filekitcore::Uuid>& liveOwners) const;
    // Only this launch's parked job files and probe entries (after a job that left temporaries).
    std::int64_t runOwnParked() const;

private:
    enum class EmptyFile { removed, gone, kept };

    std::int64_t sweep(const std::unordered_set<filekitcore::Uuid>* liveOwners) const;
    // Removes the ledger file's temporaries; true when the file may be discarded.
    bool sweepJob(const LedgerLine& header, std::int64_t& removed) const;
    EmptyFile sweepEmptyFile(const std::string& absolutePath, const filekitcore::EntryIdentity& identity) const;
    // The record's host keys share at least one with the server's.
    bool sharesHostKey(const VolumeKey& key) const;
    filekitcore::FSPath serverPath(const std::string& absolutePath) const;

    std::shared_ptr<LeftoverLedger> ledger_;
    std::shared_ptr<filekitcore::FileSystem> fileSystem_;
    filekitcore::SFTPConnectionID connection_;
    LeftoverServer server_;
};

}  // namespace zorvik::fileops
