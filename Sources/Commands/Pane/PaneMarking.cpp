// The cursor, the marks, type-to-find, the sort order, the name filter and hidden entries.

#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Text/EntryNameRules.h"

#include <algorithm>

namespace zorvik::commands {

using namespace filekitcore;

std::vector<CursorRow> PaneStore::cursorRows() const {
    std::vector<CursorRow> rows;
    const auto& visible = visibleEntries();
    rows.reserve(visible.size() + 1);
    if (pane().hasParentRow()) rows.push_back(CursorRow::parent());
    for (const auto& item : visible) rows.push_back(CursorRow::item(pane().key(item)));
    return rows;
}

std::vector<FileItem> PaneStore::markableEntries() const {
    std::vector<FileItem> markable;
    for (const auto& item : visibleEntries()) {
        if (!EntryNameRules::isInternalName(item.name)) markable.push_back(item);
    }
    return markable;
}

void PaneStore::setCursor(std::optional<CursorRow> row) {
    // The visible entries do not depend on the cursor: they stay cached, and the cached rows get
    // their cursor flags moved in place.
    std::optional<CursorRow> before = std::exchange(stack_.active().pane.cursor, std::move(row));
    if (!patchCursorRows(before, pane().cursor)) rowCache_.reset();
    tell(Change::stack);
}

void PaneStore::moveCursor(std::int64_t by) {
    const auto& visible = visibleEntries();
    const std::size_t parentRows = pane().hasParentRow() ? 1 : 0;
    const auto count = static_cast<std::int64_t>(visible.size() + parentRows);
    if (count == 0) return;
    std::int64_t start = 0;
    if (const auto& cursor = pane().cursor; cursor && !cursor->isParent()) {
        if (auto position = visiblePosition(*cursor->itemID())) start = static_cast<std::int64_t>(*position + parentRows);
    }
    const auto target = static_cast<std::size_t>(std::clamp<std::int64_t>(start + by, 0, count - 1));
    if (parentRows == 1 && target == 0) return setCursor(CursorRow::parent());
    setCursor(CursorRow::item(pane().key(visible[target - parentRows])));
}

void PaneStore::moveCursorToStart() {
    auto rows = cursorRows();
    setCursor(rows.empty() ? std::nullopt : std::optional(rows.front()));
}

void PaneStore::moveCursorToEnd() {
    auto rows = cursorRows();
    setCursor(rows.empty() ? std::nullopt : std::optional(rows.back()));
}

MarkToggleOutcome PaneStore::toggleMark() {
    const PaneState& state = pane();
    if (!state.cursor || state.cursor->isParent()) return MarkToggleOutcome::noRow;
    auto item = state.cursorItem();
    if (!item) return MarkToggleOutcome::noRow;
    if (EntryNameRules::isInternalName(item->name)) return MarkToggleOutcome::refusedInternal;
    if (!state.isVisible(*item)) return MarkToggleOutcome::noRow;
    const EntryKey key = state.key(*item);
    bool wasMarked = state.marked.contains(key);
    mutateStack([&](PaneStack& s) {
        auto& marked = s.active().pane.marked;
        if (wasMarked) {
            marked.erase(key);
        } else {
            marked.insert(key);
        }
    });
    return wasMarked ? MarkToggleOutcome::unmarked : MarkToggleOutcome::marked;
}

MarkToggleOutcome PaneStore::toggleMarkAndAdvance() {
    auto item = pane().cursorItem();
    auto outcome = toggleMark();
    if (item && item->kind == FileKind::directory && pane().marked.contains(pane().key(*item)))
        computeFolderSize(*item);
    moveCursor(1);
    return outcome;
}

MarkToggleOutcome PaneStore::toggleMarkAndMove(std::int64_t by) {
    auto outcome = toggleMark();
    moveCursor(by);
    return outcome;
}

void PaneStore::markAll() {
    std::unordered_set<FileID> ids;
    for (const auto& item : markableEntries()) {
        if (!item.isAppleDoubleSidecar) ids.insert(pane().key(item));
    }
    mutateStack([&](PaneStack& s) { s.active().pane.marked = std::move(ids); });
}

void PaneStore::unmarkAll() {
    marksInFlight_.clear();
    mutateStack([&](PaneStack& s) { s.active().pane.marked.clear(); });
}

void PaneStore::invertMarks() {
    marksInFlight_.clear();
    auto markable = markableEntries();
    mutateStack([&](PaneStack& s) {
        auto& state = s.active().pane;
        auto& marked = state.marked;
        for (const auto& item : markable) {
            if (item.isAppleDoubleSidecar) continue;
            const auto key = state.key(item);
            if (!marked.erase(key)) marked.insert(key);
        }
    });
}

void PaneStore::applyPatternMarks(const NamePattern& pattern, bool includeDirectories, bool adding) {
    if (pane().listing.isFailed() || pattern.isEmpty()) return;
    std::vector<FileID> matching;
    for (const auto& item : markableEntries()) {
        if (!includeDirectories && item.kind == FileKind::directory) continue;
        if (pattern.matches(item.name)) matching.push_back(pane().key(item));
    }
    if (!adding) marksInFlight_.clear();
    mutateStack([&](PaneStack& s) {
        auto& marked = s.active().pane.marked;
        for (const auto& id : matching) {
            if (adding) {
                marked.insert(id);
            } else {
                marked.erase(id);
            }
        }
    });
}

void PaneStore::setMarked(std::unordered_set<FileID> ids) {
    marksInFlight_.clear();
    mutateStack([&](PaneStack& s) { s.active().pane.marked = std::move(ids); });
}

void PaneStore::applyMouseMark(MouseMarkGesture gesture, const CursorRow& row) {
    auto rows = cursorRows();
    auto at = std::find(rows.begin(), rows.end(), row);
    if (at == rows.end()) return;
    const std::size_t p = static_cast<std::size_t>(at - rows.begin());
    const PaneState& state = pane();
    auto marks = state.marked;
    CursorRow cursor = row;
    switch (gesture) {
        case MouseMarkGesture::plain: break;
        case MouseMarkGesture::command:
            if (row.isParent()) break;
            if (marks.empty() && state.cursor && state.cursor->itemID() && !(*state.cursor == row))
                marks.insert(*state.cursor->itemID());
            if (!marks.erase(*row.itemID())) marks.insert(*row.itemID());
            break;
        case MouseMarkGesture::shift: {
            std::size_t anchor = p;
            if (state.cursor) {
                auto c = std::find(rows.begin(), rows.end(), *state.cursor);
                if (c != rows.end()) anchor = static_cast<std::size_t>(c - rows.begin());
            }
            for (std::size_t i = std::min(anchor, p); i <= std::max(anchor, p); ++i) {
                if (auto* id = rows[i].itemID()) marks.insert(*id);
            }
            break;
        }
    }
    for (const auto& item : visibleEntries()) {
        if (EntryNameRules::isInternalName(item.name)) marks.erase(state.key(item));
    }
    mutateStack([&](PaneStack& s) { s.active().pane.marked = std::move(marks); });
    setCursor(cursor);
}

void PaneStore::applyMouseMarkAtRow(MouseMarkGesture gesture, std::int64_t position) {
    auto rows = cursorRows();
    if (position < 0 || position >= static_cast<std::int64_t>(rows.size())) return;
    applyMouseMark(gesture, rows[static_cast<std::size_t>(position)]);
}

bool PaneStore::jumpCursor(std::string_view matching) {
    const std::string needle = NamePattern::fold(matching);
    const auto& visible = visibleEntries();
    if (visible.empty()) return false;
    std::vector<std::string> folded;
    folded.reserve(visible.size());
    for (const auto& item : visible) folded.push_back(NamePattern::fold(item.name));
    std::optional<FileID> found;
    for (std::size_t i = 0; i < visible.size() && !found; ++i) {
        if (folded[i].starts_with(needle)) found = pane().key(visible[i]);
    }
    for (std::size_t i = 0; i < visible.size() && !found; ++i) {
        if (folded[i].find(needle) != std::string::npos) found = pane().key(visible[i]);
    }
    if (!found) return false;
    setCursor(CursorRow::item(*found));
    return true;
}

void PaneStore::setSort(SortSpec sort) {
    PaneState state = pane();
    state.sort = sort;
    state.entries = sorted(state.entries.take(), state);
    dropRunKeys();  // they follow the old order
    writeActive(std::move(state));
}

// MARK: Filter and hidden entries

void PaneStore::setFilter(std::string text) {
    PaneState state = pane();
    state.filter = FilterSpec(std::move(text));
    enforceVisibilityInvariants(state);
    writeActive(std::move(state));
}

void PaneStore::setShowsHiddenEntries(bool show) {
    for (std::size_t i = 0; i < stack_.tabs.size(); ++i) {
        const PaneState& state = stack_.tabs[i].pane;
        if (state.location.results || state.location.comparison) {
            mutateStack([&](PaneStack& s) { s.tabs[i].pane.hiddenBeforeResults = show; });
            continue;
        }
        if (state.showsHiddenEntries == show) continue;
        bool enforce = i == stack_.activeTab || !state.listing.isIdle();
        mutateStack([&](PaneStack& s) {
            auto& pane = s.tabs[i].pane;
            pane.showsHiddenEntries = show;
            if (enforce) enforceVisibilityInvariants(pane);
        });
    }
    if (!show || pane().location.isVirtual()) return;
    for (const auto& item : pane().entries) {
        if (item.name.size() > 2 && item.name.starts_with("._")) {
            refresh();
            return;
        }
    }
}

}  // namespace zorvik::commands
