#include "Commands/Pane/NavigationHistory.h"

#include "FileKitCore/HashCombine.h"

namespace zorvik::commands {

void NavigationHistory::push(HistoryEntry entry) {
    back.push_back(std::move(entry));
    forward.clear();
}

std::optional<HistoryEntry> NavigationHistory::goBack(HistoryEntry current) {
    if (back.empty()) return std::nullopt;
    HistoryEntry target = std::move(back.back());
    back.pop_back();
    forward.push_back(std::move(current));
    return target;
}

std::optional<HistoryEntry> NavigationHistory::goForward(HistoryEntry current) {
    if (forward.empty()) return std::nullopt;
    HistoryEntry target = std::move(forward.back());
    forward.pop_back();
    back.push_back(std::move(current));
    return target;
}

}  // namespace zorvik::commands

using namespace zorvik::filekitcore;

std::size_t std::hash<zorvik::commands::FSLocation>::operator()(const zorvik::commands::FSLocation& l) const noexcept {
    std::size_t seed = 0;
    hashField(seed, l.path);
    hashCombine(seed, l.results ? std::hash<zorvik::commands::SearchResultsID>{}(*l.results) + 1 : 0);
    hashCombine(seed, l.comparison ? static_cast<std::size_t>(*l.comparison) + 1 : 0);
    return seed;
}

std::size_t std::hash<zorvik::commands::CursorRow>::operator()(const zorvik::commands::CursorRow& r) const noexcept {
    if (auto* id = r.itemID()) return std::hash<FileID>{}(*id) * 3 + 1;
    return 0x5a5a;
}

std::size_t std::hash<zorvik::commands::ListingState>::operator()(
    const zorvik::commands::ListingState& s) const noexcept {
    std::size_t seed = static_cast<std::size_t>(s.kind);
    hashField(seed, s.skipped);
    hashField(seed, s.errnoValue);
    return seed;
}

std::size_t std::hash<zorvik::commands::HistoryEntry>::operator()(
    const zorvik::commands::HistoryEntry& e) const noexcept {
    std::size_t seed = 0;
    hashField(seed, e.location);
    hashCombine(seed, e.cursor ? std::hash<zorvik::commands::CursorRow>{}(*e.cursor) + 1 : 0);
    hashCombine(seed, e.archiveFile ? std::hash<FSPath>{}(*e.archiveFile) + 1 : 0);
    return seed;
}

std::size_t std::hash<zorvik::commands::NavigationHistory>::operator()(
    const zorvik::commands::NavigationHistory& h) const noexcept {
    std::size_t seed = h.back.size();
    for (auto& e : h.back) hashField(seed, e);
    hashCombine(seed, h.forward.size());
    for (auto& e : h.forward) hashField(seed, e);
    return seed;
}
