#include "FileOps/Leftovers/LeftoverReservations.h"

#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileOps/Leftovers/LeftoverJob.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"

#include <string>

namespace zorvik::fileops {

using filekitcore::FSPath;

std::unique_ptr<LeftoverReservations> LeftoverReservations::make(const FSPath& target) {
    if (!target.isLocal()) return nullptr;
    auto scope = LeftoverScope::current();
    if (!scope || !scope->ledger) return nullptr;
    return std::make_unique<LeftoverReservations>(std::move(scope->ledger), target);
}

LeftoverReservations::LeftoverReservations(std::shared_ptr<LeftoverLedger> ledger, FSPath target)
    : ledger_(std::move(ledger)), target_(std::move(target)) {}

void LeftoverReservations::prepare() {
    {
        std::lock_guard lock(lock_);
        if (record_ || failed_) return;
    }
    std::optional<JobRecord> record;
    auto key = ledger_->volumes().keyForFolder(target_);
    if (key) {
        if (auto written = ledger_->recordJob(LeftoverJob::newToken(), key->volumeRoot(), {})) record = std::move(*written);
    }
    {
        std::lock_guard lock(lock_);
        if (!record_ && !failed_) {
            failed_ = !record;
            record_ = std::move(record);
            targetKey_ = std::move(key);
            return;
        }
    }
    // Another thread prepared meanwhile: its header stands and this one goes.
    if (record) ledger_->discardJobFile(record->file);
}

void LeftoverReservations::reserve(const FSPath& probe, const filekitcore::EntryIdentity& identity) {
    std::optional<JobRecord> record;
    std::optional<VolumeKey> targetKey;
    {
        std::lock_guard lock(lock_);
        record = record_;
        targetKey = targetKey_;
    }
    if (!record || !targetKey) return;
    const auto probeKey = key(probe, target_, *targetKey);
    if (!probeKey) return;
    ledger_->appendReservation(*record, *probeKey, identity);
}

filekitcore::FSResult<filekitcore::CreatedFile> LeftoverReservations::createProbe(const FSPath& probe,
                                                                                 filekitcore::FileSystem& fs) {
    prepare();
    return fs.createExclusiveWithNotice(probe, [&](const filekitcore::EntryIdentity& identity) { reserve(probe, identity); });
}

std::optional<VolumeKey> LeftoverReservations::key(const FSPath& path, const FSPath& target, const VolumeKey& targetKey) {
    const std::string targetText = target.posix();
    const std::string prefix = targetText == "/" ? std::string("/") : targetText + "/";
    const std::string text = path.posix();
    if (!text.starts_with(prefix)) return std::nullopt;
    return targetKey.appendingPath(std::string_view(text).substr(prefix.size()));
}

std::optional<JobRecord> LeftoverReservations::takeRecord() {
    std::lock_guard lock(lock_);
    return std::exchange(record_, std::nullopt);
}

}  // namespace zorvik::fileops
