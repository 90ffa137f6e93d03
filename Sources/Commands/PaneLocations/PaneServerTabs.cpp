// The connection attempt a server tab holds while its connection is made or after it failed.

#include "Commands/Pane/PaneStore.h"

namespace zorvik::commands {

void PaneStore::setConnectionAttempt(std::optional<ConnectionAttempt> attempt, const Uuid& tab) {
    auto index = tabIndex(tab);
    if (!index || stack_.tabs[*index].connectionAttempt == attempt) return;
    mutateStack([&](PaneStack& s) { s.tabs[*index].connectionAttempt = std::move(attempt); });
}

std::optional<ConnectionAttempt> PaneStore::connectionAttempt(const Uuid& tab) const {
    auto index = tabIndex(tab);
    if (!index) return std::nullopt;
    return stack_.tabs[*index].connectionAttempt;
}

}  // namespace zorvik::commands
