#include "PaneUI/FileTable/RowDifference.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace zorvik::paneui {

using commands::CursorRow;

namespace {

// The position of an identity (identities are unique within a listing). A short look ahead of
// the place it is expected at answers the usual small edit; the table is built on first need.
class PositionTable {
public:
    explicit PositionTable(std::span<const CursorRow> list) : list_(list) {}
    std::optional<std::size_t> find(const CursorRow& row, std::size_t near) {
        constexpr std::size_t lookAhead = 64;
        for (std::size_t i = near; i < list_.size() && i < near + lookAhead; ++i) {
            if (list_[i] == row) return i;
        }
        if (!built_) {
            built_ = true;
            positions_.reserve(list_.size());
            for (std::size_t i = 0; i < list_.size(); ++i) positions_.try_emplace(list_[i], i);
        }
        auto it = positions_.find(row);
        if (it == positions_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::span<const CursorRow> list_;
    bool built_ = false;
    std::unordered_map<CursorRow, std::size_t> positions_;
};

std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::optional<RowDifference> orderPreservingDifference(std::span<const CursorRow> old,
                                                       std::span<const CursorRow> fresh, std::size_t limit) {
    RowDifference result;
    PositionTable inNew(fresh);
    PositionTable inOld(old);
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t edits = 0;
    bool oldExhausted = false;
    while (i < old.size()) {
        std::size_t k = 0;
        bool newEnded = false;
        while (true) {
            if (j + k >= fresh.size()) {
                newEnded = true;
                break;
            }
            if (i + k >= old.size()) break;
            if (!(old[i + k] == fresh[j + k])) break;
            ++k;
        }
        if (newEnded) {
            for (std::size_t p = i + k; p < old.size(); ++p) result.removals.insert(p);
            edits += old.size() - (i + k);
            oldExhausted = true;
            break;
        }
        if (i + k >= old.size()) {
            j += k;
            break;
        }
        const std::size_t oi = i + k;
        const std::size_t nj = j + k;
        const auto oldInNew = inNew.find(old[oi], nj);
        const auto newInOld = inOld.find(fresh[nj], oi);
        const bool insert =
            oldInNew && (!newInOld || distance(*oldInNew, oi) < distance(*newInOld, nj));
        if (insert) {
            result.insertions.insert(nj);
            i = oi;
            j = nj + 1;
        } else {
            result.removals.insert(oi);
            i = oi + 1;
            j = nj;
        }
        if (++edits > limit) return std::nullopt;
    }
    if (!oldExhausted) {
        for (std::size_t p = j; p < fresh.size(); ++p) result.insertions.insert(p);
        edits += fresh.size() > j ? fresh.size() - j : 0;
    }
    if (edits > limit) return std::nullopt;
    return result;
}

namespace {

const CursorRow& diffIdentity(const CursorRow& row) { return row; }
const CursorRow& diffIdentity(const commands::RowSnapshot& row) { return row.id; }

// The walk over the part between the identities both lists share at their start and their end;
// positions come back in the whole lists. Identities are unique within a listing, so what the two
// ends share is matched by the walk over the whole lists alike.
// When the new list is the old one with rows added (a listing's further batches), the walk would
// find each added row by searching both lists; one pass answers the same insertions. None when an
// old row is missing from the new list, or when more than `limit` rows were added.
template <class Row>
std::optional<RowDifference> insertionsOnly(std::span<const Row> old, std::span<const Row> fresh, std::size_t limit) {
    if (fresh.size() < old.size() || fresh.size() - old.size() > limit) return std::nullopt;
    RowDifference result;
    std::size_t i = 0;
    for (std::size_t j = 0; j < fresh.size(); ++j) {
        if (i < old.size() && diffIdentity(old[i]) == diffIdentity(fresh[j])) {
            ++i;
        } else if (fresh.size() - j <= old.size() - i) {
            return std::nullopt;  // too few new rows left for the old ones still unmatched
        } else {
            result.insertions.insert(result.insertions.end(), j);
        }
    }
    if (i < old.size()) return std::nullopt;
    return result;
}

template <class Row>
std::optional<RowDifference> trimmedRowDifference(std::span<const Row> old, std::span<const Row> fresh,
                                                  std::size_t limit) {
    if (auto added = insertionsOnly(old, fresh, limit)) return added;
    const std::size_t shared = std::min(old.size(), fresh.size());
    std::size_t prefix = 0;
    while (prefix < shared && diffIdentity(old[prefix]) == diffIdentity(fresh[prefix])) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shared - prefix &&
           diffIdentity(old[old.size() - 1 - suffix]) == diffIdentity(fresh[fresh.size() - 1 - suffix])) {
        ++suffix;
    }
    std::vector<CursorRow> oldMiddle;
    std::vector<CursorRow> freshMiddle;
    oldMiddle.reserve(old.size() - prefix - suffix);
    freshMiddle.reserve(fresh.size() - prefix - suffix);
    for (std::size_t i = prefix; i < old.size() - suffix; ++i) oldMiddle.push_back(diffIdentity(old[i]));
    for (std::size_t i = prefix; i < fresh.size() - suffix; ++i) freshMiddle.push_back(diffIdentity(fresh[i]));
    auto middle = orderPreservingDifference(oldMiddle, freshMiddle, limit);
    if (!middle || prefix == 0) return middle;
    RowDifference result;
    for (std::size_t p : middle->removals) result.removals.insert(result.removals.end(), p + prefix);
    for (std::size_t p : middle->insertions) result.insertions.insert(result.insertions.end(), p + prefix);
    return result;
}

template <class Row>
std::optional<RowDifference> decideStructure(std::span<const Row> old, std::span<const Row> fresh,
                                             bool sameArrangement, StructuralDecision& decision, bool& computed) {
    computed = false;
    const std::size_t half = fresh.size() / 2;
    if (old.empty() || !sameArrangement || distance(old.size(), fresh.size()) > half) {
        decision.value = StructuralDecision::FullReloadWithoutDiff{};
        return std::nullopt;
    }
    computed = true;
    auto difference = trimmedRowDifference(old, fresh, half);
    if (difference) {
        decision.value = StructuralDecision::BatchUpdates{difference->removals, difference->insertions};
    } else {
        decision.value = StructuralDecision::FullReloadAfterDiff{};
    }
    return difference;
}

}  // namespace

std::optional<RowDifference> structuralDifference(std::span<const CursorRow> old, std::span<const CursorRow> fresh,
                                                  bool sameArrangement, StructuralDecision& decision,
                                                  bool& computed) {
    return decideStructure(old, fresh, sameArrangement, decision, computed);
}

std::optional<RowDifference> structuralDifference(std::span<const commands::RowSnapshot> old,
                                                  std::span<const commands::RowSnapshot> fresh,
                                                  bool sameArrangement, StructuralDecision& decision,
                                                  bool& computed) {
    return decideStructure(old, fresh, sameArrangement, decision, computed);
}

}  // namespace zorvik::paneui
