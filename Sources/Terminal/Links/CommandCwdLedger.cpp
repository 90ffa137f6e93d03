#include "Terminal/Links/CommandCwdLedger.h"

namespace zorvik::terminal {

void CommandCwdLedger::record(std::int64_t row, std::string cwd) {
    if (!entries_.empty() && row < entries_.back().row) entries_.clear();
    if (!entries_.empty() && row == entries_.back().row) entries_.pop_back();
    entries_.push_back(Entry{row, std::move(cwd)});
    if (entries_.size() > capacity)
        entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - capacity));
}

std::optional<std::string> CommandCwdLedger::cwd(std::int64_t atRow) const {
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
        if (entry->row <= atRow) return entry->cwd;
    return std::nullopt;
}

}  // namespace zorvik::terminal
