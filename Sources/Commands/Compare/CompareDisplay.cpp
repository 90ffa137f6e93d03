#include "Commands/Compare/CompareDisplay.h"

#include "Commands/CompareEngine/CompareRules.h"
#include "FileKitCore/Text/NamePattern.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zorvik::commands {

namespace unicode = filekitcore::unicode;

namespace {

void appendComponentKey(std::string& key, const std::string& component, bool isFileName) {
    key += isFileName ? '1' : '0';
    if (unicode::isASCII(component)) {
        const std::size_t start = key.size();
        key += component;
        for (std::size_t i = start; i < key.size(); ++i)
            if (key[i] >= 'A' && key[i] <= 'Z') key[i] = static_cast<char>(key[i] - 'A' + 'a');
        key += '\0';
        key += component;
        return;
    }
    const std::string composed = unicode::nfc(component);
    key += unicode::nfc(unicode::lowercased(composed));
    key += '\0';
    key += composed;
}

// The first eight bytes of a key as a number that orders like the bytes.
std::uint64_t keyPrefix(const std::string& key) {
    std::uint64_t value = 0;
    const std::size_t n = std::min<std::size_t>(key.size(), 8);
    for (std::size_t i = 0; i < 8; ++i) {
        value <<= 8;
        if (i < n) value |= static_cast<unsigned char>(key[i]);
    }
    return value;
}

struct SortItem {
    std::uint64_t prefix;
    const CompareSortEntry* entry;
    std::int32_t row;
};

// A key that is a proper path prefix of another ends where the other has a separator.
bool isPathPrefix(const CompareSortEntry& folder, const CompareSortEntry& row) {
    if (folder.depth >= row.depth || row.key.size() <= folder.key.size()) return false;
    if (row.key[folder.key.size()] != '\0') return false;
    return std::memcmp(row.key.data(), folder.key.data(), folder.key.size()) == 0;
}

CompareStructure buildFrom(std::vector<const CompareSortEntry*> entries) {
    const auto n = static_cast<std::int32_t>(entries.size());
    CompareStructure s;
    s.rowCount = n;
    if (n == 0) return s;
    std::vector<SortItem> items(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) items[i] = {keyPrefix(entries[i]->key), entries[i], i};
    std::sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int c = a.entry->key.compare(b.entry->key);
        if (c != 0) return c < 0;
        return a.row < b.row;
    });
    s.order.resize(static_cast<std::size_t>(n));
    s.parent.assign(static_cast<std::size_t>(n), -1);
    s.isLeaf.assign(static_cast<std::size_t>(n), 1);
    s.sortedIndexOfRow.assign(static_cast<std::size_t>(n), 0);
    std::vector<std::int32_t> stack;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t r = items[k].row;
        const CompareSortEntry& entry = *items[k].entry;
        s.order[k] = r;
        s.sortedIndexOfRow[r] = k;
        while (!stack.empty()) {
            const std::int32_t top = stack.back();
            if (isPathPrefix(*items[top].entry, entry)) {
                s.parent[k] = top;
                s.isLeaf[top] = 0;
                break;
            }
            stack.pop_back();
        }
        if (entry.isFolder && entry.variantZero) stack.push_back(k);
    }
    return s;
}

}  // namespace

CompareSortEntry CompareSortEntry::of(const CompareRow& row) {
    CompareSortEntry entry;
    const auto& path = row.id.relativePath;
    std::size_t length = 0;
    for (const auto& c : path) length += 2 * c.size() + 3;
    entry.key.reserve(length);
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) entry.key += '\0';
        appendComponentKey(entry.key, path[i], !row.isFolder && i + 1 == path.size());
    }
    entry.depth = static_cast<std::int32_t>(path.size());
    entry.isFolder = row.isFolder;
    entry.variantZero = row.id.variant == 0;
    return entry;
}

CompareStructure CompareStructure::build(const std::vector<CompareRow>& rows) {
    std::vector<CompareSortEntry> entries;
    entries.reserve(rows.size());
    for (const CompareRow& row : rows) entries.push_back(CompareSortEntry::of(row));
    std::vector<const CompareSortEntry*> pointers;
    pointers.reserve(entries.size());
    for (const auto& e : entries) pointers.push_back(&e);
    return buildFrom(std::move(pointers));
}

CompareStructure CompareStructure::build(const CompareSortChunks& chunks, std::int64_t count) {
    std::vector<const CompareSortEntry*> pointers;
    pointers.reserve(static_cast<std::size_t>(count));
    for (const auto& chunk : chunks) {
        for (const auto& e : *chunk) {
            if (static_cast<std::int64_t>(pointers.size()) == count) break;
            pointers.push_back(&e);
        }
    }
    return buildFrom(std::move(pointers));
}

std::string CompareShown::searchPath(const CompareRow& row) {
    std::string joined;
    for (const auto& c : row.id.relativePath) {
        if (!joined.empty()) joined += '/';
        joined += c;
    }
    return filekitcore::NamePattern::foldCaseAndDiacritics(joined);
}

bool CompareShown::matches(const std::string& foldedPath, const std::string& foldedSearch) {
    if (foldedSearch.empty()) return true;
    return ::memmem(foldedPath.data(), foldedPath.size(), foldedSearch.data(), foldedSearch.size()) != nullptr;
}

CompareShown CompareShown::build(const std::vector<CompareRow>& rows, const CompareStructure& structure,
                                 CompareFilter filter, const std::string& search,
                                 const std::vector<std::string>* foldedPaths) {
    CompareShown result;
    result.filter = filter;
    result.search = search;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(structure.rowCount, static_cast<std::int64_t>(rows.size())));
    std::array<std::int64_t, 128> counters{};
    std::vector<std::uint8_t> flagged(static_cast<std::size_t>(n), 0);
    const std::uint8_t wanted = CompareFilterRules::maskBit(filter);
    const std::string foldedSearch = search.empty() ? std::string() : filekitcore::NamePattern::foldCaseAndDiacritics(search);
    // One mask per state kind; `notCompared` gives the same mask whatever its reason.
    std::array<std::uint8_t, 8> masks{};
    for (std::size_t k = 0; k < masks.size(); ++k) {
        CompareState state{static_cast<CompareState::Kind>(k), std::nullopt};
        if (state.kind == CompareState::Kind::notCompared) state.skipReason = CompareSkipReason::unreadable;
        masks[k] = CompareFilterRules::mask(state);
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (!structure.isLeaf[i]) continue;
        const std::int32_t r = structure.order[i];
        const CompareRow& row = rows[r];
        const std::uint8_t mask = masks[static_cast<std::size_t>(row.state.kind)];
        ++counters[mask];
        if ((mask & wanted) == 0) continue;
        if (!foldedSearch.empty()) {
            const bool hit = foldedPaths != nullptr ? matches((*foldedPaths)[r], foldedSearch)
                                                    : matches(searchPath(row), foldedSearch);
            if (!hit) continue;
        }
        for (std::int32_t p = i; p != -1 && !flagged[p]; p = structure.parent[p]) flagged[p] = 1;
    }
    for (CompareFilter f : allCompareFilters) {
        const std::uint8_t bit = CompareFilterRules::maskBit(f);
        std::int64_t sum = 0;
        for (std::size_t m = 0; m < counters.size(); ++m)
            if (m & bit) sum += counters[m];
        result.counts[f] = sum;
    }
    result.shownIndexOfSorted.assign(static_cast<std::size_t>(n), -1);
    for (std::int32_t i = 0; i < n; ++i) {
        if (!flagged[i]) continue;
        result.shownIndexOfSorted[i] = static_cast<std::int32_t>(result.shown.size());
        result.shown.push_back(i);
    }
    return result;
}

namespace {

std::uint8_t directionBit(CompareDirection d) {
    switch (d) {
    case CompareDirection::toRight: return CompareDirectionFlags::toRightBit;
    case CompareDirection::toLeft: return CompareDirectionFlags::toLeftBit;
    case CompareDirection::undecided: return CompareDirectionFlags::undecidedBit;
    }
    return 0;
}

}  // namespace

CompareDirectionFlags CompareDirectionFlags::build(const std::vector<CompareRow>& rows, const CompareStructure& structure) {
    CompareDirectionFlags flags;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(structure.rowCount, static_cast<std::int64_t>(rows.size())));
    flags.below.assign(static_cast<std::size_t>(n), 0);
    for (std::int32_t i = n - 1; i >= 0; --i) {
        const CompareRow& row = rows[structure.order[i]];
        std::uint8_t own = 0;
        const bool contributes = row.direction && !(row.isFolder && !row.isBundle && !structure.isLeaf[i]);
        if (contributes && CompareRules::mayHaveDirection(row)) own = directionBit(*row.direction);
        const std::int32_t p = structure.parent[i];
        if (p != -1) flags.below[p] = static_cast<std::uint8_t>(flags.below[p] | own | flags.below[i]);
    }
    return flags;
}

CompareDirectionShown CompareDirectionFlags::shown(const CompareRow& row, std::int64_t sortedIndex) const {
    if (row.isFolder && sortedIndex >= 0 && sortedIndex < static_cast<std::int64_t>(below.size())) {
        const std::uint8_t bits = below[static_cast<std::size_t>(sortedIndex)];
        switch (bits) {
        case 0: break;
        case toRightBit: return CompareDirectionShown::direction(CompareDirection::toRight);
        case toLeftBit: return CompareDirectionShown::direction(CompareDirection::toLeft);
        case undecidedBit: return CompareDirectionShown::direction(CompareDirection::undecided);
        default: return CompareDirectionShown::mixed();
        }
    }
    return CompareDirectionShown::of(row.direction);
}

}  // namespace zorvik::commands
