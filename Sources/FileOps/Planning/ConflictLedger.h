#pragma once
// The verdicts that answer every conflict of a kind at once during one planning run: the user's
// standing presets and the answers given in the conflict sheet for a whole kind. Every stored
// verdict is offered for its kind and transferable; the ledger refuses anything else.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/Conflict.h"
#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/Operations/Verdict.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>

namespace zorvik::fileops {

// How far a verdict given for one conflict reaches.
enum class VerdictScope : std::uint8_t {
    oneEntry,   // only that conflict; the ledger does not store it
    allOfKind,  // every conflict of the kind in this planning run
};

struct LedgerError final : filekitcore::ErrorOf<LedgerError> {
    enum class Kind : std::uint8_t {
        notTransferable,  // the verdict cannot answer a whole kind
        notOffered,       // the verdict is not offered for the conflict kind
    };
    Kind kind;
    filekitcore::Verdict verdict;
    std::optional<filekitcore::ConflictKind> conflictKind;  // notOffered only

    static LedgerError notTransferable(filekitcore::Verdict v) { return {Kind::notTransferable, std::move(v), {}}; }
    static LedgerError notOffered(filekitcore::Verdict v, filekitcore::ConflictKind k) {
        return {Kind::notOffered, std::move(v), k};
    }

    std::string describe() const override;
    bool operator==(const LedgerError&) const = default;

private:
    LedgerError(Kind k, filekitcore::Verdict v, std::optional<filekitcore::ConflictKind> c)
        : kind(k), verdict(std::move(v)), conflictKind(c) {}
};

class ConflictLedger {
public:
    using Presets = std::unordered_map<filekitcore::ConflictKind, filekitcore::Verdict>;

    // An empty ledger.
    ConflictLedger() = default;
    // A ledger holding exactly these presets; fails on the first preset that is not offered for
    // its kind (notOffered) or not transferable (notTransferable), tested in that order.
    static std::expected<ConflictLedger, LedgerError> make(Presets presets);

    // The stored verdict for the conflict's kind; nothing else of the conflict is looked at.
    std::optional<filekitcore::Verdict> verdict(const filekitcore::Conflict& conflict) const;

    // Checks the verdict for the conflict; with allOfKind stores it for the kind, replacing what
    // was there. Stores nothing when it fails.
    std::expected<void, LedgerError> record(const filekitcore::Verdict& verdict, const filekitcore::Conflict& conflict,
                                            VerdictScope scope);

    const Presets& entriesByKind() const { return entriesByKind_; }

private:
    explicit ConflictLedger(Presets presets) : entriesByKind_(std::move(presets)) {}
    Presets entriesByKind_;
};

}  // namespace zorvik::fileops
