#include "Commands/Compare/CompareDisplay.h"

#include "Commands/CompareEngine/CompareRules.h"
#include "FileKitCore/Text/NamePattern.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>

namespace zorvik::commands {

namespace unicode = filekitcore::unicode;

namespace {

// The lower-cased NFC name, U+0000 and the NFC name.
std::string componentPiece(const std::string& component) {
    std::string piece;
    if (unicode::isASCII(component)) {
        piece.reserve(2 * component.size() + 1);
        piece = component;
        for (char& ch : piece)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        piece += '\0';
        piece += component;
        return piece;
    }
    const std::string composed = unicode::nfc(component);
    piece = unicode::nfc(unicode::lowercased(composed));
    piece += '\0';
    piece += composed;
    return piece;
}

CompareSortEntry entryFrom(const CompareRow& row, const std::vector<const std::string*>& pieces) {
    CompareSortEntry entry;
    std::size_t length = 0;
    for (const auto* p : pieces) length += p->size() + 2;
    entry.key.reserve(length);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) entry.key += '\0';
        entry.key += (!row.isFolder && i + 1 == pieces.size()) ? '1' : '0';
        entry.key += *pieces[i];
    }
    entry.depth = static_cast<std::int32_t>(pieces.size());
    entry.isFolder = row.isFolder;
    entry.variantZero = row.id.variant == 0;
    return entry;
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

bool itemLess(const SortItem& a, const SortItem& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = a.entry->key.compare(b.entry->key);
    if (c != 0) return c < 0;
    return a.row < b.row;
}

// Large inputs sort in parts on threads of their own, merged pairwise; the order is total (ties
// go by row index), so the result is the one a single sort gives.
std::size_t partsFor(std::size_t count) {
    constexpr std::size_t partMinimum = 100'000;
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    return std::min(threads, std::max<std::size_t>(1, count / partMinimum));
}

void sortItems(std::vector<SortItem>& items) {
    const std::size_t parts = partsFor(items.size());
    if (parts <= 1) {
        std::sort(items.begin(), items.end(), itemLess);
        return;
    }
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t i = 0; i <= parts; ++i) bounds[i] = items.size() * i / parts;
    const auto at = [&](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(bounds[i]); };
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < parts; ++i) workers.emplace_back([&, i] { std::sort(at(i), at(i + 1), itemLess); });
        std::sort(at(0), at(1), itemLess);
    }
    for (std::size_t width = 1; width < parts; width *= 2) {
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i + width < parts; i += 2 * width) {
            const std::size_t end = std::min(i + 2 * width, parts);
            workers.emplace_back([&, i, end, width] { std::inplace_merge(at(i), at(i + width), at(end), itemLess); });
        }
    }
}

CompareStructure buildFrom(std::vector<const CompareSortEntry*> entries) {
    const auto n = static_cast<std::int32_t>(entries.size());
    CompareStructure s;
    s.rowCount = n;
    if (n == 0) return s;
    std::vector<SortItem> items(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) items[i] = {keyPrefix(entries[i]->key), entries[i], i};
    sortItems(items);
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
    std::vector<std::string> pieces;
    std::vector<const std::string*> pointers;
    for (const auto& c : row.id.relativePath) pieces.push_back(componentPiece(c));
    for (const auto& p : pieces) pointers.push_back(&p);
    return entryFrom(row, pointers);
}

CompareSortEntry CompareSortKeys::make(const CompareRow& row) {
    const auto& path = row.id.relativePath;
    std::size_t shared = 0;
    while (shared < path.size() && shared < components_.size() && components_[shared] == path[shared]) ++shared;
    components_.resize(shared);
    pieces_.resize(shared);
    for (std::size_t i = shared; i < path.size(); ++i) {
        components_.push_back(path[i]);
        pieces_.push_back(componentPiece(path[i]));
    }
    std::vector<const std::string*> pointers;
    pointers.reserve(pieces_.size());
    for (const auto& p : pieces_) pointers.push_back(&p);
    return entryFrom(row, pointers);
}

CompareStructure CompareStructure::build(const std::vector<CompareRow>& rows) {
    std::vector<CompareSortEntry> entries(rows.size());
    const std::size_t parts = partsFor(rows.size());
    const auto makeKeys = [&](std::size_t part) {
        CompareSortKeys keys;
        for (std::size_t i = rows.size() * part / parts; i < rows.size() * (part + 1) / parts; ++i)
            entries[i] = keys.make(rows[i]);
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t part = 1; part < parts; ++part) workers.emplace_back(makeKeys, part);
        makeKeys(0);
    }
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

void CompareSearchIndex::append(const CompareRow& row) {
    // Folding keeps to characters and "/" starts one, so the path folds component by component.
    const auto& path = row.id.relativePath;
    std::size_t shared = 0;
    while (shared < path.size() && shared < components_.size() && components_[shared] == path[shared]) ++shared;
    components_.resize(shared);
    folded_.resize(shared);
    for (std::size_t i = shared; i < path.size(); ++i) {
        components_.push_back(path[i]);
        folded_.push_back(filekitcore::NamePattern::foldCaseAndDiacritics(path[i]));
    }
    starts_.push_back(text_.size());
    for (std::size_t i = 0; i < folded_.size(); ++i) {
        if (i > 0) text_ += '/';
        text_ += folded_[i];
    }
    text_ += '\0';
}

std::string_view CompareSearchIndex::path(std::size_t rowIndex) const {
    const std::size_t start = starts_[rowIndex];
    const std::size_t end = rowIndex + 1 < starts_.size() ? starts_[rowIndex + 1] : text_.size();
    return std::string_view(text_).substr(start, end - start - 1);
}

void CompareSearchIndex::markMatches(const std::string& foldedSearch, std::vector<std::uint8_t>& hits) const {
    if (foldedSearch.empty() || foldedSearch.find('\0') != std::string::npos) return;
    std::size_t from = 0;
    while (from < text_.size()) {
        const void* found = ::memmem(text_.data() + from, text_.size() - from, foldedSearch.data(), foldedSearch.size());
        if (found == nullptr) return;
        const auto at = static_cast<std::uint64_t>(static_cast<const char*>(found) - text_.data());
        const auto r = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin() - 1);
        if (r < hits.size()) hits[r] = 1;
        from = r + 1 < starts_.size() ? starts_[r + 1] : text_.size();
    }
}

CompareShown CompareShown::build(const std::vector<CompareRow>& rows, const CompareStructure& structure,
                                 CompareFilter filter, const std::string& search, const CompareSearchIndex* index) {
    CompareShown result;
    result.filter = filter;
    result.search = search;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(structure.rowCount, static_cast<std::int64_t>(rows.size())));
    std::array<std::int64_t, 128> counters{};
    std::vector<std::uint8_t> flagged(static_cast<std::size_t>(n), 0);
    const std::uint8_t wanted = CompareFilterRules::maskBit(filter);
    const std::string foldedSearch = search.empty() ? std::string() : filekitcore::NamePattern::foldCaseAndDiacritics(search);
    std::vector<std::uint8_t> hits;
    if (!foldedSearch.empty()) {
        hits.assign(static_cast<std::size_t>(n), 0);
        if (index != nullptr) {
            index->markMatches(foldedSearch, hits);
        } else {
            CompareSearchIndex own;
            for (std::int32_t r = 0; r < n; ++r) own.append(rows[static_cast<std::size_t>(r)]);
            own.markMatches(foldedSearch, hits);
        }
    }
    // One mask per state kind; `notCompared` gives the same mask whatever its reason.
    std::array<std::uint8_t, 8> masks{};
    for (std::size_t k = 0; k < masks.size(); ++k) {
        CompareState state{static_cast<CompareState::Kind>(k), std::nullopt};
        if (state.kind == CompareState::Kind::notCompared) state.skipReason = CompareSkipReason::unreadable;
        masks[k] = CompareFilterRules::mask(state);
    }
    // In row order, so that the rows are read front to back; the flags do not depend on the order.
    for (std::int32_t r = 0; r < n; ++r) {
        const std::int32_t i = structure.sortedIndexOfRow[static_cast<std::size_t>(r)];
        if (!structure.isLeaf[i]) continue;
        const std::uint8_t mask = masks[static_cast<std::size_t>(rows[static_cast<std::size_t>(r)].state.kind)];
        ++counters[mask];
        if ((mask & wanted) == 0) continue;
        if (!foldedSearch.empty() && !hits[static_cast<std::size_t>(r)]) continue;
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
