#pragma once
// The placeholders by which creates claim their names on volumes without exclusive rename or
// hard links, kept in the leftover ledger as probe entries: written before the placeholder is
// made, given its identity once it exists, removed when the finished file has taken its place.
// After a crash in between, the launch sweep removes the placeholder while it is still the empty
// file recorded, and the temporary file goes with the record of its job.

#include "FileKitCore/Operations/PlaceholderTrail.h"

#include <memory>

namespace zorvik::fileops {

class LeftoverLedger;

class LeftoverPlaceholders final : public filekitcore::PlaceholderTrail {
public:
    explicit LeftoverPlaceholders(std::shared_ptr<LeftoverLedger> ledger);

    // Null for a target that is not local or whose volume has no key, or when the record could
    // not be written.
    std::unique_ptr<Claim> claim(const filekitcore::FSPath& target) override;
    std::unique_ptr<Claim> claimSecondName(const filekitcore::FSPath& target, const filekitcore::FSPath& source,
                                           const filekitcore::EntryIdentity& entry) override;

private:
    const std::shared_ptr<LeftoverLedger> ledger_;
};

}  // namespace zorvik::fileops
