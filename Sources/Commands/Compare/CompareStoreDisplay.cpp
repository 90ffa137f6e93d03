// The display of a compare store (tree order, shown rows, folder directions and when they are
// rebuilt) and what rests on it: moving between differences, cycling a row's direction and the
// actions of the detail view.

#include "Commands/Compare/CompareStore.h"
#include "Commands/Compare/CompareStoreCaches.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <array>
#include <utility>

namespace zorvik::commands {

// MARK: Sort entries

void CompareStore::setSortEntry(std::size_t rowIndex, CompareSortEntry entry) {
    const std::size_t c = rowIndex / compareSortChunkSize;
    const std::size_t offset = rowIndex % compareSortChunkSize;
    while (sortChunks_.size() <= c) {
        auto chunk = std::make_shared<CompareSortChunk>();
        chunk->reserve(compareSortChunkSize);
        sortChunks_.push_back(std::move(chunk));
    }
    auto& chunk = sortChunks_[c];
    if (offset < chunk->size() && (*chunk)[offset] == entry) return;
    // A background build may be reading this chunk: write into a copy.
    if (chunk.use_count() > 1) {
        auto copy = std::make_shared<CompareSortChunk>();
        copy->reserve(compareSortChunkSize);
        copy->assign(chunk->begin(), chunk->end());
        chunk = std::move(copy);
    }
    if (offset < chunk->size())
        (*chunk)[offset] = std::move(entry);
    else
        chunk->push_back(std::move(entry));
}

void CompareStore::rebuildSortEntries() {
    sortChunks_.clear();
    sortKeys_ = CompareSortKeys{};
    for (std::size_t i = 0; i < rows_.size(); ++i) setSortEntry(i, sortKeys_.make(rows_[i]));
}

// MARK: Rebuilding

void CompareStore::invalidateStructure() {
    ++structureEpoch_;
    structure_ = CompareStructure{};
    structureContent_ = -1;
    shownCache_.reset();
    flagsCache_.reset();
    ++contentRevision_;
    advanceDisplayTick();
    rebuildSortEntries();
    searchIndex_ = CompareSearchIndex{};
    if (rows_.empty())
        structureContent_ = contentRevision_;
    else if (rows_.size() > foregroundBuildLimit)
        scheduleBuild();
    else
        buildStructureNow();
    if (isStructureCurrent()) {
        auto waiters = std::exchange(refreshWaiters_, {});
        for (auto& waiter : waiters) waiter();
    }
}

void CompareStore::noteContentChanged() {
    ++contentRevision_;
    advanceDisplayTick();
    if (rows_.size() > foregroundBuildLimit) {
        scheduleBuild();
        return;
    }
    buildStructureNow();
    auto waiters = std::exchange(refreshWaiters_, {});
    for (auto& waiter : waiters) waiter();
}

void CompareStore::buildStructureNow() {
    structure_ = CompareStructure::build(sortChunks_, static_cast<std::int64_t>(rows_.size()));
    structureContent_ = contentRevision_;
    ++structureBuilds_;
}

void CompareStore::scheduleBuild() {
    if (structureTaskRunning_) return;
    structureTaskRunning_ = true;
    ++structureBuilds_;
    filekitcore::WorkerPool::general().submit([weak = weak_from_this(), main = main_, chunks = sortChunks_,
                                               count = static_cast<std::int64_t>(rows_.size()),
                                               epoch = structureEpoch_, content = contentRevision_]() mutable {
        CompareStructure result = CompareStructure::build(chunks, count);
        // The chunks are let go on the main thread, which decides by their use count whether it
        // may write into them.
        main->post([weak = std::move(weak), chunks = std::move(chunks), epoch, content,
                    result = std::move(result)]() mutable {
            chunks.clear();
            if (auto store = weak.lock()) store->installBuild(epoch, content, std::move(result));
        });
    });
}

void CompareStore::installBuild(std::int64_t epoch, std::int64_t content, CompareStructure result) {
    structureTaskRunning_ = false;
    if (epoch == structureEpoch_) {
        structure_ = std::move(result);
        structureContent_ = content;
        advanceDisplayTick();
    }
    if (structureContent_ != contentRevision_) {
        scheduleBuild();
        return;
    }
    auto waiters = std::exchange(refreshWaiters_, {});
    for (auto& waiter : waiters) waiter();
}

void CompareStore::refreshDisplay(std::function<void()> done) {
    if (isStructureCurrent()) {
        if (done) done();
        return;
    }
    if (done) refreshWaiters_.push_back(std::move(done));
    scheduleBuild();
}

// MARK: Caches and accessors

const CompareSearchIndex& CompareStore::searchIndex() const {
    for (std::size_t i = searchIndex_.count(); i < rows_.size(); ++i) searchIndex_.append(rows_[i]);
    return searchIndex_;
}

const CompareShown& CompareStore::currentShown() const {
    const auto& c = shownCache_;
    if (c && c->content == contentRevision_ && c->structureContent == structureContent_ &&
        c->structureCount == structure_.rowCount && c->filter == filter_ && c->search == searchText_)
        return c->value;
    auto fresh = std::make_unique<ShownCache>();
    fresh->content = contentRevision_;
    fresh->structureContent = structureContent_;
    fresh->structureCount = structure_.rowCount;
    fresh->filter = filter_;
    fresh->search = searchText_;
    fresh->value = CompareShown::build(rows_, structure_, filter_, searchText_,
                                       searchText_.empty() ? nullptr : &searchIndex());
    shownCache_ = std::move(fresh);
    return shownCache_->value;
}

const CompareDirectionFlags& CompareStore::currentFlags() const {
    const auto& c = flagsCache_;
    if (c && c->revision == rowsRevision_ && c->structureContent == structureContent_ &&
        c->structureCount == structure_.rowCount)
        return c->value;
    auto fresh = std::make_unique<FlagsCache>();
    fresh->revision = rowsRevision_;
    fresh->structureContent = structureContent_;
    fresh->structureCount = structure_.rowCount;
    fresh->value = CompareDirectionFlags::build(rows_, structure_);
    flagsCache_ = std::move(fresh);
    return flagsCache_->value;
}

std::int64_t CompareStore::displayCount() const { return static_cast<std::int64_t>(currentShown().shown.size()); }

const CompareRow& CompareStore::displayRow(std::int64_t index) const {
    const auto& shown = currentShown().shown;
    return rows_[static_cast<std::size_t>(structure_.order[static_cast<std::size_t>(shown[static_cast<std::size_t>(index)])])];
}

std::optional<std::int64_t> CompareStore::displayIndex(const CompareRowID& id) const {
    const auto r = rowIndex(id);
    if (!r || static_cast<std::int64_t>(*r) >= structure_.rowCount) return std::nullopt;
    const std::int32_t i = currentShown().shownIndexOfSorted[static_cast<std::size_t>(structure_.sortedIndexOfRow[*r])];
    if (i < 0) return std::nullopt;
    return i;
}

const CompareCounts& CompareStore::displayCounts() const { return currentShown().counts; }

CompareDirectionShown CompareStore::displayDirection(std::int64_t index) const {
    const std::int32_t sorted = currentShown().shown[static_cast<std::size_t>(index)];
    return currentFlags().shown(displayRow(index), sorted);
}

CompareDirectionShown CompareStore::shownDirection(std::size_t rowIndex) const {
    const CompareRow& r = rows_[rowIndex];
    if (static_cast<std::int64_t>(rowIndex) < structure_.rowCount)
        return currentFlags().shown(r, structure_.sortedIndexOfRow[rowIndex]);
    if (r.isFolder) return directionShownOrMixed(r);
    return CompareDirectionShown::of(r.direction);
}

// MARK: Navigation

bool CompareStore::hasDetail(const CompareRow& row) {
    if (row.isFolder) return false;
    if (!row.state.is(CompareState::Kind::different) && !row.state.is(CompareState::Kind::probablySame)) return false;
    return row.left && row.right && row.left->kind == filekitcore::FileKind::file &&
           row.right->kind == filekitcore::FileKind::file;
}

std::optional<CompareRowID> CompareStore::nextDifference(const std::optional<CompareRowID>& after, bool wrapping) const {
    const std::int64_t count = displayCount();
    if (count == 0) return std::nullopt;
    std::int64_t start = 0;
    if (after)
        if (auto p = displayIndex(*after)) start = *p + 1;
    for (std::int64_t i = start; i < count; ++i)
        if (hasDetail(displayRow(i))) return displayRow(i).id;
    if (wrapping && start > 0)
        for (std::int64_t i = 0; i < start; ++i)
            if (hasDetail(displayRow(i))) return displayRow(i).id;
    return std::nullopt;
}

std::optional<CompareRowID> CompareStore::previousDifference(const std::optional<CompareRowID>& before,
                                                             bool wrapping) const {
    const std::int64_t count = displayCount();
    if (count == 0) return std::nullopt;
    std::int64_t end = count;
    if (before)
        if (auto p = displayIndex(*before)) end = *p;
    for (std::int64_t i = end - 1; i >= 0; --i)
        if (hasDetail(displayRow(i))) return displayRow(i).id;
    if (wrapping)
        for (std::int64_t i = count - 1; i >= end; --i)
            if (hasDetail(displayRow(i))) return displayRow(i).id;
    return std::nullopt;
}

void CompareStore::cycleDirection(const CompareRowID& id) {
    const auto p = rowIndex(id);
    if (!p) return;
    const CompareRow& r = rows_[*p];
    static constexpr std::array<CompareDirection, 3> all = {CompareDirection::toRight, CompareDirection::toLeft,
                                                            CompareDirection::undecided};
    std::vector<CompareDirection> choices;
    for (CompareDirection d : all)
        if (r.isFolder || allows(r, d)) choices.push_back(d);
    if (choices.empty()) return;
    CompareDirection next = choices.front();
    const CompareDirectionShown shown = shownDirection(*p);
    if (shown.kind == CompareDirectionShown::Kind::direction) {
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i] == shown.value) next = choices[(i + 1) % choices.size()];
    }
    setDirection(next, IDSet{id});
}

bool CompareStore::openDetail(const std::optional<CompareRowID>& id) {
    const std::optional<CompareRowID> target = id ? id : cursorID_;
    if (!target) return false;
    const CompareRow* r = findRow(*target);
    if (r == nullptr || !hasDetail(*r)) return false;
    const CompareRowID chosen = *target;
    setCursorID(chosen);
    setDetailRowID(chosen);
    return true;
}

void CompareStore::closeDetail() { setDetailRowID(std::nullopt); }

void CompareStore::resolveDetail(std::optional<CompareSide> side) {
    if (!detailRowID_) return;
    const CompareRowID id = *detailRowID_;
    setDetailRowID(std::nullopt);
    if (!side) {
        setCursorID(id);
        return;
    }
    const CompareRow* r = findRow(id);
    if (r == nullptr || !mayHaveDirection(*r)) {
        setCursorID(id);
        return;
    }
    setDirection(*side == CompareSide::left ? CompareDirection::toRight : CompareDirection::toLeft, IDSet{id});
    setCursorID(nextDifference(id, false).value_or(id));
}

}  // namespace zorvik::commands
