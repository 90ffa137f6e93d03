#include "Commands/OperationDefaults.h"

namespace zorvik::commands {

using filekitcore::ConflictKind;
using filekitcore::Verdict;

namespace {

Verdict firstChoice(ConflictKind kind) {
    switch (kind) {
        case ConflictKind::fileCollision: return Verdict::overwriteWhenOlder();
        case ConflictKind::directoryCollision: return Verdict::merge();
        case ConflictKind::caseFoldCollision:
        case ConflictKind::normalizationFoldCollision: return Verdict::autoRename();
        case ConflictKind::identicalFile: return Verdict::skipIdentical();
        default: return Verdict::skip();
    }
}

}  // namespace

OperationDefaults::OperationDefaults() {
    for (ConflictKind kind : filekitcore::allConflictKinds) {
        const Verdict first = firstChoice(kind);
        Verdict chosen = Verdict::cancel();
        if (first.isOffered(kind)) {
            chosen = first;
        } else if (Verdict::skip().isOffered(kind)) {
            chosen = Verdict::skip();
        } else if (const auto& offered = Verdict::offered(kind); !offered.empty()) {
            chosen = offered.front();
        }
        unattendedPresets.insert_or_assign(kind, chosen);
    }
}

}  // namespace zorvik::commands
