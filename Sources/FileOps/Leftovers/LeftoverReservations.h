#pragma once
// The probes of one planning run into a local folder, recorded as reservation lines below one
// job header of their own, so that a probe left behind by a crash is removed by the next
// launch's sweep while it is still the empty file that was made.

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Leftovers/LedgerLine.h"

#include <memory>
#include <mutex>
#include <optional>


namespace zorvik::fileops {

class LeftoverLedger;

class LeftoverReservations {
public:
    // Reservations for a local target, with the ledger of the bound LeftoverScope; none for
    // any other target or without a scope, and then probes go unrecorded.
    static std::unique_ptr<LeftoverReservations> make(const filekitcore::FSPath& target);
    LeftoverReservations(std::shared_ptr<LeftoverLedger> ledger, filekitcore::FSPath target);

    // Writes the header before the first probe is created; does nothing later, and never
    // tries again after it failed.
    void prepare();
    // Records a probe being created with the given identity, when it lies below the target.
    // Called from the creation notice, before the probe can be seen under its name where the
    // file system allows, so that a crash never leaves an unrecorded probe behind.
    void reserve(const filekitcore::FSPath& probe, const filekitcore::EntryIdentity& identity);

    // Creates a probe exclusively through `fs`, recorded before it can be seen under its name.
    filekitcore::FSResult<filekitcore::CreatedFile> createProbe(const filekitcore::FSPath& probe,
                                                                filekitcore::FileSystem& fs);

    // The key of a path strictly below the target, derived from the target's key.
    static std::optional<VolumeKey> key(const filekitcore::FSPath& path, const filekitcore::FSPath& target,
                                        const VolumeKey& targetKey);

    const std::shared_ptr<LeftoverLedger>& ledger() const { return ledger_; }
    const filekitcore::FSPath& target() const { return target_; }
    // The header written, if any, which is then forgotten: the planner discards it when every
    // probe was removed again.
    std::optional<JobRecord> takeRecord();

private:
    const std::shared_ptr<LeftoverLedger> ledger_;
    const filekitcore::FSPath target_;

    mutable std::mutex lock_;
    std::optional<JobRecord> record_;
    std::optional<VolumeKey> targetKey_;
    bool failed_ = false;
};

}  // namespace zorvik::fileops
