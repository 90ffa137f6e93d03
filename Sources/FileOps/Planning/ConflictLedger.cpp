#include "FileOps/Planning/ConflictLedger.h"

namespace zorvik::fileops {

using filekitcore::Conflict;
using filekitcore::Verdict;

std::string LedgerError::describe() const {
    return kind == Kind::notTransferable ? "ledger: verdict not transferable" : "ledger: verdict not offered";
}

std::expected<ConflictLedger, LedgerError> ConflictLedger::make(Presets presets) {
    for (const auto& [kind, verdict] : presets) {
        if (!verdict.isOffered(kind)) return std::unexpected(LedgerError::notOffered(verdict, kind));
        if (!verdict.isTransferable()) return std::unexpected(LedgerError::notTransferable(verdict));
    }
    return ConflictLedger(std::move(presets));
}

std::optional<Verdict> ConflictLedger::verdict(const Conflict& conflict) const {
    auto it = entriesByKind_.find(conflict.kind);
    if (it == entriesByKind_.end()) return std::nullopt;
    return it->second;
}

std::expected<void, LedgerError> ConflictLedger::record(const Verdict& verdict, const Conflict& conflict,
                                                        VerdictScope scope) {
    if (!verdict.isOffered(conflict.kind)) return std::unexpected(LedgerError::notOffered(verdict, conflict.kind));
    if (scope == VerdictScope::oneEntry) return {};
    if (!verdict.isTransferable()) return std::unexpected(LedgerError::notTransferable(verdict));
    entriesByKind_.insert_or_assign(conflict.kind, verdict);
    return {};
}

}  // namespace zorvik::fileops
