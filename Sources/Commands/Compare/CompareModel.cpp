#include "Commands/Compare/CompareModel.h"

#include "FileKitCore/HashCombine.h"

namespace zorvik::commands {

bool CompareRowID::operator==(const CompareRowID& other) const {
    return variant == other.variant && relativePath == other.relativePath;
}

bool CompareRow::operator==(const CompareRow& other) const {
    return id == other.id && relativePath == other.relativePath &&
           left == other.left && right == other.right && state == other.state &&
           contentChecked == other.contentChecked && isFolder == other.isFolder && isBundle == other.isBundle &&
           insideBundle == other.insideBundle && direction == other.direction && wasEntered == other.wasEntered &&
           hasUnlistedEntries == other.hasUnlistedEntries && hiddenNotCopied == other.hiddenNotCopied &&
           timeIsLocal == other.timeIsLocal;
}

namespace CompareFilterRules {

bool accepts(CompareFilter filter, const CompareState& state) {
    using K = CompareState::Kind;
    switch (filter) {
    case CompareFilter::differences: return state.kind != K::same;
    case CompareFilter::different: return state.kind == K::different || state.kind == K::kindMismatch;
    case CompareFilter::unclear: return state.kind == K::probablySame;
    case CompareFilter::onlyLeft: return state.kind == K::onlyLeft;
    case CompareFilter::onlyRight: return state.kind == K::onlyRight;
    case CompareFilter::same: return state.kind == K::same;
    case CompareFilter::all: return true;
    }
    return false;
}

std::uint8_t maskBit(CompareFilter filter) {
    switch (filter) {
    case CompareFilter::differences: return 0x01;
    case CompareFilter::different: return 0x02;
    case CompareFilter::onlyLeft: return 0x04;
    case CompareFilter::onlyRight: return 0x08;
    case CompareFilter::same: return 0x10;
    case CompareFilter::all: return 0x20;
    case CompareFilter::unclear: return 0x40;
    }
    return 0;
}

std::uint8_t mask(const CompareState& state) {
    std::uint8_t bits = 0;
    for (CompareFilter filter : allCompareFilters)
        if (accepts(filter, state)) bits = static_cast<std::uint8_t>(bits | maskBit(filter));
    return bits;
}

}  // namespace CompareFilterRules

}  // namespace zorvik::commands

using zorvik::filekitcore::hashCombine;
using zorvik::filekitcore::hashField;

std::size_t std::hash<zorvik::commands::CompareState>::operator()(const zorvik::commands::CompareState& s) const noexcept {
    std::size_t h = static_cast<std::size_t>(s.kind);
    if (s.kind == zorvik::commands::CompareState::Kind::notCompared && s.skipReason)
        hashCombine(h, static_cast<std::size_t>(*s.skipReason) + 1);
    return h;
}

std::size_t std::hash<zorvik::commands::CompareRowID>::operator()(const zorvik::commands::CompareRowID& id) const noexcept {
    std::size_t h = id.relativePath.size();
    for (const auto& component : id.relativePath) hashCombine(h, std::hash<std::string>{}(component));
    hashField(h, id.variant);
    return h;
}

std::size_t std::hash<zorvik::commands::CompareRow>::operator()(const zorvik::commands::CompareRow& row) const noexcept {
    std::size_t h = std::hash<zorvik::commands::CompareRowID>{}(row.id);
    for (const auto& component : row.relativePath) hashCombine(h, std::hash<std::string>{}(component));
    hashField(h, row.left);
    hashField(h, row.right);
    hashField(h, row.state);
    hashField(h, row.contentChecked);
    hashField(h, row.isFolder);
    hashField(h, row.isBundle);
    hashField(h, row.insideBundle);
    hashField(h, row.direction);
    hashField(h, row.wasEntered);
    hashField(h, row.hasUnlistedEntries);
    hashField(h, row.hiddenNotCopied);
    hashField(h, row.timeIsLocal);
    return h;
}

std::size_t std::hash<zorvik::commands::CompareEndReason>::operator()(
    const zorvik::commands::CompareEndReason& r) const noexcept {
    std::size_t h = static_cast<std::size_t>(r.kind);
    if (r.kind == zorvik::commands::CompareEndReason::Kind::connectionLost) hashField(h, r.endpoint);
    return h;
}

std::size_t std::hash<zorvik::commands::CompareError>::operator()(const zorvik::commands::CompareError& e) const noexcept {
    std::size_t h = static_cast<std::size_t>(e.kind);
    hashField(h, e.side);
    if (e.kind == zorvik::commands::CompareError::Kind::rootUnreadable) hashField(h, e.errnoValue);
    return h;
}

std::size_t std::hash<zorvik::commands::CompareOutcome>::operator()(const zorvik::commands::CompareOutcome& o) const noexcept {
    using zorvik::commands::CompareOutcome;
    std::size_t h = o.value.index();
    if (const auto* incomplete = std::get_if<CompareOutcome::Incomplete>(&o.value)) hashField(h, incomplete->reason);
    if (const auto* failed = std::get_if<CompareOutcome::Failed>(&o.value)) hashField(h, failed->error);
    return h;
}

std::size_t std::hash<zorvik::commands::CompareProgress>::operator()(const zorvik::commands::CompareProgress& p) const noexcept {
    std::size_t h = 0;
    hashField(h, p.folders);
    hashField(h, p.files);
    hashField(h, p.bytes);
    return h;
}

std::size_t std::hash<zorvik::commands::CompareSyncMark>::operator()(const zorvik::commands::CompareSyncMark& m) const noexcept {
    std::size_t h = static_cast<std::size_t>(m.kind);
    if (m.kind == zorvik::commands::CompareSyncMark::Kind::failed) hashField(h, m.errnoValue);
    return h;
}

std::string zorvik::commands::CompareError::describe() const {
    static constexpr const char* kinds[] = {"rootUnreadable", "rootNotAFolder", "archiveTruncated",
                                            "archiveChangedOnServer"};
    std::string text = std::string("compare: ") + kinds[static_cast<int>(kind)] +
                       (side == CompareSide::left ? " (left)" : " (right)");
    if (errnoValue) text += " errno " + std::to_string(*errnoValue);
    return text;
}
