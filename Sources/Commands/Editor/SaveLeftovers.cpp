#include "Commands/Editor/SaveLeftovers.h"

#include "FileKitCore/Text/EntryNameRules.h"

namespace zorvik::commands {

void SaveLeftovers::remember(const filekitcore::FSPath& temp, const filekitcore::FSPath& target) {
    std::lock_guard lock(mutex_);
    temps_.insert_or_assign(target, temp);
}

std::optional<filekitcore::FSPath> SaveLeftovers::pending(const filekitcore::FSPath& target) const {
    std::lock_guard lock(mutex_);
    auto it = temps_.find(target);
    if (it == temps_.end()) return std::nullopt;
    return it->second;
}

void SaveLeftovers::forget(const filekitcore::FSPath& target) {
    std::lock_guard lock(mutex_);
    temps_.erase(target);
}

bool SaveLeftovers::isTempName(std::string_view name) {
    constexpr std::string_view prefix = filekitcore::EntryNameRules::internalPrefix, suffix = ".tmp";
    if (name.size() != prefix.size() + 16 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    for (char c : name.substr(prefix.size(), 16))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace zorvik::commands
