#include "Commands/Undo/UndoOutcome.h"

#include "FileKitCore/HashCombine.h"

#include <algorithm>
#include <variant>

namespace zorvik::commands {

using filekitcore::FSPath;
using filekitcore::UndoStep;

FSPath UndoFailure::path() const {
    return std::visit(
        [](const auto& s) -> FSPath {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, UndoStep::MoveBack>) return s.to;
            else if constexpr (std::is_same_v<S, UndoStep::RestoreFromTrash>) return s.trashURL;
            else if constexpr (std::is_same_v<S, UndoStep::RestoreBackup>) return s.over;
            else if constexpr (std::is_same_v<S, UndoStep::RevertHalfMove>) return s.copy;
            else return s.path;
        },
        step.value);
}

bool UndoOutcome::failedWithoutEffect() const {
    if (applied != 0 || failures.empty() || touched) return false;
    if (!kept.empty() || !setAside.empty() || !hiddenCopies.empty() || !changedAside.empty()) return false;
    return std::ranges::all_of(hidden, [&](const PreviousVersion& v) { return std::ranges::find(retryableHidden, v) != retryableHidden.end(); });
}

UndoLeftovers UndoOutcome::leftovers() const {
    return UndoLeftovers{kept, setAside, changedAside, hidden, hiddenCopies, stranded, trashFailed};
}

}  // namespace zorvik::commands

std::size_t std::hash<zorvik::commands::UndoFailure>::operator()(
    const zorvik::commands::UndoFailure& failure) const noexcept {
    std::size_t seed = std::hash<zorvik::filekitcore::UndoStep>{}(failure.step);
    zorvik::filekitcore::hashCombine(seed, failure.errnoValue ? std::hash<std::int32_t>{}(*failure.errnoValue) + 1 : 0);
    return seed;
}
