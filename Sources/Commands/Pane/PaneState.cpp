#include "Commands/Pane/PaneState.h"

#include "Commands/Pane/CursorRestore.h"
#include "Commands/Pane/PaneDeparture.h"
#include "Commands/WriteProtection.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/HashCombine.h"

#include <algorithm>

namespace zorvik::commands {

using filekitcore::EntryNameRules;
using filekitcore::FileItem;
using filekitcore::FSPath;

bool PaneState::isVisible(const FileItem& item) const {
    if (hides(item)) return false;
    return filter.namePattern.isEmpty() || filter.namePattern.matches(item.name);
}

std::vector<FileItem> PaneState::visibleEntries() const {
    if (showsAllEntries()) return entries;
    std::vector<FileItem> visible;
    visible.reserve(entries.size());
    for (const auto& item : entries) {
        if (isVisible(item)) visible.push_back(item);
    }
    return visible;
}

std::size_t PaneState::entriesAfterHiddenRuleCount() const {
    if (showsHiddenEntries) return entries.size();
    std::size_t count = 0;
    for (const auto& item : entries) {
        if (!item.isHidden()) ++count;
    }
    return count;
}

std::optional<FileItem> PaneState::cursorItem() const {
    if (!cursor) return std::nullopt;
    auto* id = cursor->itemID();
    if (!id) return std::nullopt;
    for (const auto& item : entries) {
        if (key(item) == *id) return item;
    }
    return std::nullopt;
}

std::vector<FileItem> PaneState::effectiveSelection() const {
    if (!marked.empty()) {
        std::vector<FileItem> selection;
        for (const auto& item : entries) {
            if (marked.contains(key(item)) && isVisible(item) && !EntryNameRules::isInternalName(item.name))
                selection.push_back(item);
        }
        return selection;
    }
    if (marksNotRestoredAt && marksNotRestoredAt->cursor == cursor) return {};
    auto item = cursorItem();
    if (!item || EntryNameRules::isInternalName(item->name)) return {};
    return {*item};
}

bool PaneState::hasEffectiveSelection() const {
    if (!marked.empty()) {
        return std::ranges::any_of(entries, [&](const FileItem& item) {
            return marked.contains(key(item)) && isVisible(item) && !EntryNameRules::isInternalName(item.name);
        });
    }
    if (marksNotRestoredAt && marksNotRestoredAt->cursor == cursor) return false;
    auto item = cursorItem();
    return item && !EntryNameRules::isInternalName(item->name);
}

bool PaneState::hasParentRow() const {
    if (location.isVirtual()) return true;
    if (location.path.parent()) return true;
    return location.path.isArchive();
}

filekitcore::FileID PaneState::listedID(const FileItem& item) const {
    if (results) {
        if (auto* hit = results->hit(item.id)) return hit->item.id;
    }
    return item.id;
}

FSPath PaneState::path(const FileItem& item) const {
    if (results) {
        if (auto* hit = results->hit(item.id)) return hit->path;
    }
    return location.path.appending(item.name);
}

std::optional<std::string> PaneState::relativePath(const FileItem& item) const {
    if (!results) return std::nullopt;
    auto* hit = results->hit(item.id);
    if (!hit) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < hit->relativePath.size(); ++i) {
        if (i > 0) joined += '/';
        joined += hit->relativePath[i];
    }
    return joined;
}

bool TabState::isWriteProtected() const { return isEffectivelyWriteProtected(userWriteProtected, pane.location); }

PaneStack::PaneStack(PaneState initial) {
    TabState tab;
    tab.pane = std::move(initial);
    tabs.push_back(std::move(tab));
}

bool CursorRestore::operator==(const CursorRestore& other) const {
    if (value.index() != other.value.index()) return false;
    return std::visit(
        [&](const auto& mine) -> bool {
            using T = std::decay_t<decltype(mine)>;
            const auto& theirs = std::get<T>(other.value);
            if constexpr (std::is_same_v<T, Fresh>) {
                return true;
            } else if constexpr (std::is_same_v<T, Row>) {
                return mine.row == theirs.row;
            } else if constexpr (std::is_same_v<T, Named>) {
                return mine.name == theirs.name;
            } else if constexpr (std::is_same_v<T, RowOrName>) {
                return mine.row == theirs.row && mine.name == theirs.name;
            } else {
                if (!(mine.id == theirs.id)) return false;
                if (!mine.otherwise || !theirs.otherwise) return mine.otherwise == theirs.otherwise;
                return *mine.otherwise == *theirs.otherwise;
            }
        },
        value);
}

}  // namespace zorvik::commands

using namespace zorvik::filekitcore;
using namespace zorvik::commands;

namespace {
template <class T>
std::size_t optionalHash(const std::optional<T>& value) {
    return value ? std::hash<T>{}(*value) + 1 : 0;
}
}  // namespace

std::size_t std::hash<ConnectionAttempt>::operator()(const ConnectionAttempt& a) const noexcept {
    std::size_t seed = 0;
    hashField(seed, a.id);
    hashCombine(seed, a.phase.index());
    if (const auto* failed = std::get_if<ConnectionAttempt::Failed>(&a.phase)) hashField(seed, failed->failure);
    if (const auto* smb = std::get_if<ConnectionAttempt::SMBFailed>(&a.phase)) {
        hashCombine(seed, static_cast<std::size_t>(smb->reason.kind));
        hashField(seed, smb->reason.actualAccount);
        hashField(seed, smb->reason.code);
    }
    hashField(seed, a.label.user);
    hashField(seed, a.label.host);
    hashField(seed, a.label.port);
    hashField(seed, a.hasProfile);
    return seed;
}

std::size_t std::hash<PaneDeparture>::operator()(const PaneDeparture& d) const noexcept {
    std::size_t seed = optionalHash(d.cursor);
    std::size_t marks = 0;
    for (auto& m : d.marked) marks += std::hash<MarkedEntry>{}(m);  // order-independent
    hashCombine(seed, marks);
    hashCombine(seed, optionalHash(d.filter));
    hashCombine(seed, optionalHash(d.topRow));
    return seed;
}

std::size_t std::hash<PaneState>::operator()(const PaneState& s) const noexcept {
    std::size_t seed = 0;
    hashField(seed, s.location);
    hashCombine(seed, s.entries.size());
    for (auto& item : s.entries) hashField(seed, item);
    hashCombine(seed, optionalHash(s.cursor));
    std::size_t marks = 0;
    for (auto& id : s.marked) marks += std::hash<FileID>{}(id);
    hashCombine(seed, marks);
    hashField(seed, s.sort);
    hashField(seed, s.filter);
    hashCombine(seed, static_cast<std::size_t>(s.viewMode));
    hashField(seed, s.history);
    hashField(seed, s.listing);
    std::size_t sizes = 0;
    for (auto& [id, size] : s.folderSizes) sizes += std::hash<FileID>{}(id) ^ (std::hash<std::int64_t>{}(size) * 7);
    hashCombine(seed, sizes);
    hashCombine(seed, optionalHash(s.topRowWish));
    hashField(seed, s.showsHiddenEntries);
    hashCombine(seed, optionalHash(s.results));
    hashCombine(seed, optionalHash(s.archivedResults));
    hashCombine(seed, optionalHash(s.resolvedLocation));
    std::size_t ret = 0;
    for (auto& [id, mark] : s.returnMarks) ret += std::hash<FileID>{}(id) ^ (std::hash<MarkedEntry>{}(mark) * 7);
    hashCombine(seed, ret);
    hashCombine(seed, s.marksNotRestoredAt ? optionalHash(s.marksNotRestoredAt->cursor) + 1 : 0);
    hashCombine(seed, optionalHash(s.listingEventID));
    hashCombine(seed, optionalHash(s.hiddenBeforeResults));
    return seed;
}

std::size_t std::hash<TabState>::operator()(const TabState& t) const noexcept {
    std::size_t seed = 0;
    hashField(seed, t.id);
    hashField(seed, t.pane);
    hashField(seed, t.isLocked);
    hashField(seed, t.userWriteProtected);
    hashField(seed, t.isReadOnlyShare);
    hashCombine(seed, optionalHash(t.connectionAttempt));
    hashField(seed, t.hasPendingInvalidation);
    return seed;
}

std::size_t std::hash<PaneStack>::operator()(const PaneStack& s) const noexcept {
    std::size_t seed = s.tabs.size();
    for (auto& t : s.tabs) hashField(seed, t);
    hashCombine(seed, s.activeTab);
    return seed;
}
