#include "FileOps/Leftovers/LeftoverPlaceholders.h"

#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"

namespace zorvik::fileops {

namespace {

class LedgerClaim final : public filekitcore::PlaceholderTrail::Claim {
public:
    LedgerClaim(std::shared_ptr<LeftoverLedger> ledger, EntryRecord record)
        : ledger_(std::move(ledger)), record_(std::move(record)) {}

    void made(const filekitcore::EntryIdentity& placeholder) override { ledger_->update(record_, placeholder); }
    void settle() override { ledger_->remove(record_); }

private:
    const std::shared_ptr<LeftoverLedger> ledger_;
    const EntryRecord record_;
};

}  // namespace

LeftoverPlaceholders::LeftoverPlaceholders(std::shared_ptr<LeftoverLedger> ledger) : ledger_(std::move(ledger)) {}

std::unique_ptr<filekitcore::PlaceholderTrail::Claim> LeftoverPlaceholders::claim(const filekitcore::FSPath& target) {
    if (!ledger_ || !target.isLocal()) return nullptr;
    auto location = ledger_->volumes().key(target);
    if (!location) return nullptr;
    // Without an identity until the placeholder exists; the time of the claim lets a sweep in
    // between tell the placeholder (empty, made since) from an entry that stood there before.
    const LeftoverEntry entry{LeftoverKind::probe, std::move(*location), std::nullopt, std::nullopt,
                              ledger_->owner(),    false,                LeftoverEntry::claimTime()};
    auto record = ledger_->record(entry);
    if (!record) return nullptr;
    return std::make_unique<LedgerClaim>(ledger_, std::move(*record));
}

std::unique_ptr<filekitcore::PlaceholderTrail::Claim> LeftoverPlaceholders::claimSecondName(
    const filekitcore::FSPath& target, const filekitcore::FSPath& source, const filekitcore::EntryIdentity& entry) {
    if (!ledger_ || !target.isLocal() || !source.isLocal()) return nullptr;
    auto location = ledger_->volumes().key(target);
    if (!location) return nullptr;
    LeftoverEntry line{LeftoverKind::link, std::move(*location), source.lastComponent(), entry,
                       ledger_->owner(),   false,                std::nullopt};
    // Into another folder (a move on the same volume): where the old name is, too.
    if (target.parent() != source.parent()) {
        line.referenceLocation = ledger_->volumes().key(source);
        if (!line.referenceLocation) return nullptr;
    }
    auto record = ledger_->record(line);
    if (!record) return nullptr;
    return std::make_unique<LedgerClaim>(ledger_, std::move(*record));
}

}  // namespace zorvik::fileops
