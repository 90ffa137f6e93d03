// Listing the active folder: fresh listings and staged refreshes, with cursor and mark restore.

#include "Commands/ArchiveBook.h"
#include "Commands/Pane/EntryTwins.h"
#include "Commands/Pane/ListingShares.h"
#include "Commands/Pane/PaneLocationHooks.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/NameCollation.h"
#include "Commands/Pane/PaneSorter.h"
#include "Commands/Pane/PaneStoreTask.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Concurrency/WatchArming.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "Platform/HeapPolicy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace zorvik::commands {

using namespace filekitcore;

namespace {

// How long a fresh listing waits for the watch started with it before it reads all the same (the
// watch then looks back over the entries): arming takes a reading of the folder's names.
constexpr auto watchArmingWait = std::chrono::milliseconds(50);

// How many entries a pane's listing may examine at once. A large folder read sooner reaches the
// main thread in fewer batches, each of which it turns into rows; on a local volume each
// examination is a short stay in the kernel, which a few threads share well.
constexpr std::size_t paneExaminedAtOnce = 4;
// From this many entries a run's end gives the heap's freed pages back to the system.
constexpr std::size_t largeRunEntries = 20000;

// Hard links to one file share an id. Files with more than one link are held back until the
// listing has delivered everything, so that the ids shared by more than one entry (whose rows are
// keyed by id and name) are known before those entries are shown. The entries keep their ids.
class TwinSeparator {
public:
    std::vector<FileItem> pass(std::vector<FileItem> batch) {
        std::vector<FileItem> out;
        out.reserve(batch.size());
        for (auto& item : batch) {
            if (item.kind != FileKind::directory && item.nlink > 1) {
                held_.push_back(std::move(item));
                continue;
            }
            auto [it, inserted] = seen_.try_emplace(item.id, item.name);
            if (!inserted && it->second != item.name) twins_.push_back(item.id);
            out.push_back(std::move(item));
        }
        return out;
    }

    std::vector<FileItem> flush() {
        std::unordered_map<FileID, int> counts;
        for (const auto& item : held_) ++counts[item.id];
        for (const auto& item : held_) {
            if (counts[item.id] > 1 || seen_.contains(item.id)) twins_.push_back(item.id);
            seen_.try_emplace(item.id, item.name);
        }
        return std::exchange(held_, {});
    }

    // The twin ids found since the last call.
    std::vector<FileID> takeTwins() { return std::exchange(twins_, {}); }

private:
    std::unordered_map<FileID, std::string> seen_;
    std::vector<FileItem> held_;
    std::vector<FileID> twins_;
};

// The sort orders a listing's batches can be merged in: those read straight from the entries.
bool mergesBatches(const SortSpec& spec) {
    return spec.key == SortKey::name || spec.key == SortKey::size || spec.key == SortKey::date;
}

// The sorter's order for the keys read straight from the entries, given the names' collation
// keys: folders first, then the key in the order's direction, then ascending by name, by
// collation and then by the exact bytes.
bool entryBefore(const SortSpec& spec, const FileItem& a, const std::string& ka, const FileItem& b,
                 const std::string& kb) {
    const bool folderA = a.kind == FileKind::directory;
    const bool folderB = b.kind == FileKind::directory;
    if (folderA != folderB) return folderA;
    auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    int c = 0;
    switch (spec.key) {
        case SortKey::name: c = ka.compare(kb); break;
        case SortKey::size: c = three(a.logicalSize, b.logicalSize); break;
        default:
            c = three(a.modified.seconds, b.modified.seconds);
            if (c == 0) c = three(a.modified.nanoseconds, b.modified.nanoseconds);
            break;
    }
    if (c != 0) return spec.ascending ? c < 0 : c > 0;
    if (int n = ka.compare(kb); n != 0) return n < 0;
    return a.name < b.name;
}

// A listed batch with its collation keys, put in the order it will be merged in, away from the
// main thread; the store checks the order and sorts again only when its order has changed since.
void orderBatch(std::vector<FileItem>& items, std::vector<std::string>& keys, const SortSpec& spec) {
    keys.reserve(items.size());
    for (const auto& item : items) keys.push_back(NameCollation::sortKey(item.name));
    if (!mergesBatches(spec) || items.size() < 2) return;
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entryBefore(spec, items[a], keys[a], items[b], keys[b]);
    });
    std::vector<FileItem> sortedItems;
    std::vector<std::string> sortedKeys;
    sortedItems.reserve(items.size());
    sortedKeys.reserve(keys.size());
    for (std::size_t i : order) {
        sortedItems.push_back(std::move(items[i]));
        sortedKeys.push_back(std::move(keys[i]));
    }
    items = std::move(sortedItems);
    keys = std::move(sortedKeys);
}

// The entries a listing has delivered that the main thread has not taken yet, kept in the order
// they will be merged in. While the main thread is busy the batches gather here and arrive as one,
// instead of being merged into the pane and shown one after another.
class ListedBatches {
public:
    explicit ListedBatches(SortSpec sort) : sort_(sort) {}

    // Adds a batch (with its keys in step, both in the listing's order); true when the main thread
    // is to be asked to take what has gathered.
    bool add(std::vector<FileItem> items, std::vector<std::string> keys, std::vector<FileID> twins) {
        std::vector<FileItem> heldItems;
        std::vector<std::string> heldKeys;
        {
            std::lock_guard lock(mutex_);
            heldItems = std::move(items_);
            heldKeys = std::move(keys_);
        }
        if (!heldItems.empty()) combine(heldItems, heldKeys, items, keys);
        std::lock_guard lock(mutex_);
        // Nothing is added here meanwhile: only the listing's one worker adds.
        items_ = std::move(items);
        keys_ = std::move(keys);
        twins_.insert(twins_.end(), twins.begin(), twins.end());
        return !std::exchange(takePending_, true);
    }

    struct Taken {
        std::vector<FileItem> items;
        std::vector<std::string> keys;
        std::vector<FileID> twins;
    };
    Taken take() {
        std::lock_guard lock(mutex_);
        takePending_ = false;
        return {std::exchange(items_, {}), std::exchange(keys_, {}), std::exchange(twins_, {})};
    }
    // A copy of what has gathered and not been taken.
    Taken copy() {
        std::lock_guard lock(mutex_);
        return {items_, keys_, twins_};
    }

private:
    // `held` (earlier) and `fresh`, each in order, as one list in order into `fresh`; of equal
    // entries the earlier come first.
    void combine(std::vector<FileItem>& held, std::vector<std::string>& heldKeys, std::vector<FileItem>& fresh,
                 std::vector<std::string>& freshKeys) const {
        std::vector<FileItem> items;
        std::vector<std::string> keys;
        items.reserve(held.size() + fresh.size());
        keys.reserve(held.size() + fresh.size());
        // Past a bound the batches are only joined, and the store sorts them: a main thread held up
        // for long must not make every further batch merge all that waits again.
        const bool merges = mergesBatches(sort_) && held.size() + fresh.size() <= mergeBound;
        std::size_t i = 0, j = 0;
        while (i < held.size() || j < fresh.size()) {
            const bool takeFresh =
                i == held.size() ||
                (j < fresh.size() && merges && entryBefore(sort_, fresh[j], freshKeys[j], held[i], heldKeys[i]));
            if (takeFresh) {
                items.push_back(std::move(fresh[j]));
                keys.push_back(std::move(freshKeys[j++]));
            } else {
                items.push_back(std::move(held[i]));
                keys.push_back(std::move(heldKeys[i++]));
            }
        }
        fresh = std::move(items);
        freshKeys = std::move(keys);
    }

    static constexpr std::size_t mergeBound = 65536;
    const SortSpec sort_;
    std::mutex mutex_;
    std::vector<FileItem> items_;
    std::vector<std::string> keys_;
    std::vector<FileID> twins_;
    bool takePending_ = false;
};

// One reading of a folder delivered to every pane that takes part, each into batches of its own;
// the reading stops once the tasks of all of them are stopped.
class SharedListing {
public:
    using Post = std::function<void(std::function<void(PaneStore&)>)>;
    // What a pane does with the end of the reading, given its own cursor wish.
    using End = std::function<void(PaneStore&, const CursorRestore&)>;
    struct Member {
        std::shared_ptr<ListedBatches> listed;
        Post post;  // runs the function on the main thread while the pane's listing is current
        std::function<void(PaneStore&, ListedBatches::Taken)> batch;  // hands a batch to the pane
        CursorRestore restore;
    };

    explicit SharedListing(Member first, const std::stop_token& stop) {
        members_.push_back(std::move(first));
        follow(stop);
    }
    SharedListing(const SharedListing&) = delete;
    SharedListing& operator=(const SharedListing&) = delete;

    const TaskContext& context() const { return context_; }
    // What the reading waits for before it begins: the watches of the panes taking part.
    const std::shared_ptr<WatchArming>& arming() const { return arming_; }

    // Main thread: another pane takes part, with a copy of everything read so far; refused once a
    // pane has taken a batch of this reading, or once the reading is stopped. (The panes' tasks
    // are stopped on the main thread only.)
    bool join(Member member, const std::stop_token& stop, const std::shared_ptr<SharedListing>& self) {
        {
            std::lock_guard lock(mutex_);
            if (closed_ || context_.stopRequested()) return false;
            ListedBatches::Taken sofar = members_.front().listed->copy();
            if ((!sofar.items.empty() || !sofar.twins.empty()) &&
                member.listed->add(std::move(sofar.items), std::move(sofar.keys), std::move(sofar.twins))) {
                member.post(take(member.listed, self));
            }
            if (end_) member.post([end = end_, restore = member.restore](PaneStore& store) { end(store, restore); });
            members_.push_back(std::move(member));
        }
        follow(stop);
        return true;
    }

    // The reading thread: a batch, in order with its keys, for every pane.
    void deliver(std::vector<FileItem> items, std::vector<std::string> keys, std::vector<FileID> twins,
                 const std::shared_ptr<SharedListing>& self) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < members_.size(); ++i) {
            Member& member = members_[i];
            const bool posts = i + 1 == members_.size()
                                   ? member.listed->add(std::move(items), std::move(keys), std::move(twins))
                                   : member.listed->add(items, keys, twins);
            if (posts) member.post(take(member.listed, self));
        }
    }

    // The reading thread: the end, for every pane.
    void end(End end) {
        std::lock_guard lock(mutex_);
        end_ = end;
        for (const Member& member : members_) {
            member.post([end, restore = member.restore](PaneStore& store) { end(store, restore); });
        }
    }

private:
    std::function<void(PaneStore&)> take(const std::shared_ptr<ListedBatches>& listed,
                                         const std::shared_ptr<SharedListing>& self) {
        return [listed, self, batch = members_.front().batch](PaneStore& store) {
            {
                std::lock_guard lock(self->mutex_);
                self->closed_ = true;
            }
            auto taken = listed->take();
            if (taken.items.empty() && taken.twins.empty()) return;
            batch(store, std::move(taken));
        };
    }
    void follow(const std::stop_token& stop) {
        live_.fetch_add(1);
        auto follower = std::make_unique<std::stop_callback<std::function<void()>>>(stop, std::function<void()>([this] {
            if (live_.fetch_sub(1) == 1) context_.requestStop();
        }));
        std::lock_guard lock(mutex_);
        followers_.push_back(std::move(follower));
    }

    const TaskContext context_ = TaskContext::makeRoot();
    const std::shared_ptr<WatchArming> arming_ = std::make_shared<WatchArming>();
    std::mutex mutex_;
    std::vector<Member> members_;
    End end_;
    bool closed_ = false;
    std::atomic<int> live_{0};
    // Last, so that they are gone before anything they touch.
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> followers_;
};

}  // namespace

struct ListingShares::State {
    struct Open {
        const FileSystem* fileSystem;
        FSPath path;
        bool detectsAppleDouble;
        SortSpec sort;
        std::weak_ptr<SharedListing> listing;
    };
    std::vector<Open> open;
    // The entries of the listings that ended, for a pane whose listing of the same folder comes
    // out the same; held weakly, so that they are gone with the last state that shows them.
    struct Ended {
        const FileSystem* fileSystem;
        FSPath path;
        SharedEntries::Weak entries;
    };
    std::vector<Ended> ended;
};

ListingShares::ListingShares() : state_(std::make_unique<State>()) {}
ListingShares::~ListingShares() = default;

std::vector<FileItem> PaneStore::sorted(std::vector<FileItem> items, const PaneState& state,
                                        std::vector<std::string> nameKeys) const {
    const RowFormatter& formatter = *config_.formatter;
    return PaneSorter::sort(
        std::move(items), state.sort,
        [&state](const FileItem& item) { return state.relativePath(item).value_or(item.name); },
        [&formatter](const FileItem& item) { return formatter.kind(item); }, {}, std::move(nameKeys));
}

// Adds a batch to entries already in order. For the keys read straight from the entries the
// sorted batch is merged in, with collation keys kept for the run, so that a listing does not
// collate the whole folder again for every batch; the order is the sorter's. `keys` are the
// batch's collation keys when the listing made them (one per entry), else they are made here.
// The batch's entries are moved out only when it is merged (the answer is true).
bool PaneStore::mergeSortedBatch(SharedEntries& entries, std::vector<FileItem>& batch,
                                 std::vector<std::string> keys, const PaneState& state) {
    const SortSpec spec = state.sort;
    if (!mergesBatches(spec)) return false;
    // Collation keys of the entries on show, kept in step with them for the run.
    if (runKeysGeneration_ != listingGeneration_ || runKeys_.size() != entries.size()) {
        runKeys_.clear();
        runKeys_.reserve(entries.size());
        for (const auto& item : entries) runKeys_.push_back(NameCollation::sortKey(item.name));
        runKeysGeneration_ = listingGeneration_;
    }
    const bool keyed = keys.size() == batch.size();
    auto before = [&](const FileItem& a, const std::string& ka, const FileItem& b, const std::string& kb) {
        return entryBefore(spec, a, ka, b, kb);
    };
    // The first batch of a listing, keyed and put in order by the listing, becomes the entries as
    // it stands: the merge below would move every entry twice to the same place.
    if (entries.empty() && keyed) {
        bool ordered = true;
        for (std::size_t i = 1; i < batch.size() && ordered; ++i)
            ordered = !before(batch[i], keys[i], batch[i - 1], keys[i - 1]);
        if (ordered) {
            entries = SharedEntries(std::move(batch));
            runKeys_ = std::move(keys);
            return true;
        }
    }
    struct Keyed {
        FileItem item;
        std::string key;
    };
    std::vector<Keyed> fresh;
    fresh.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        std::string key = keyed ? std::move(keys[i]) : NameCollation::sortKey(batch[i].name);
        fresh.push_back({std::move(batch[i]), std::move(key)});
    }
    auto keyedBefore = [&](const Keyed& a, const Keyed& b) { return before(a.item, a.key, b.item, b.key); };
    // A batch the listing already put in this order is not sorted again.
    if (!std::is_sorted(fresh.begin(), fresh.end(), keyedBefore)) std::stable_sort(fresh.begin(), fresh.end(), keyedBefore);
    // Each new entry goes behind the entries already there that it does not precede (so equal
    // entries keep their arrival order); positions are searched, not walked.
    std::vector<std::size_t> positions;
    positions.reserve(fresh.size());
    std::size_t from = 0;
    for (const auto& added : fresh) {
        std::size_t lo = from, hi = entries.size();
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (before(added.item, added.key, entries[mid], runKeys_[mid])) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        positions.push_back(lo);
        from = lo;
    }
    // Merged in one pass into a list of the whole size: the entries are moved when this state
    // alone holds them, else copied once (not copied first and then moved again to grow).
    const bool owned = !entries.isShared();
    std::vector<FileItem> held = owned ? entries.take() : std::vector<FileItem>();
    const std::vector<FileItem>& current = owned ? held : entries.items();
    std::vector<FileItem> merged;
    std::vector<std::string> mergedKeys;
    merged.reserve(current.size() + fresh.size());
    mergedKeys.reserve(current.size() + fresh.size());
    std::size_t next = 0;
    const auto keepUpTo = [&](std::size_t end) {
        for (; next < end; ++next) {
            if (owned) {
                merged.push_back(std::move(held[next]));
            } else {
                merged.push_back(current[next]);
            }
            mergedKeys.push_back(std::move(runKeys_[next]));
        }
    };
    for (std::size_t j = 0; j < fresh.size(); ++j) {
        keepUpTo(positions[j]);
        merged.push_back(std::move(fresh[j].item));
        mergedKeys.push_back(std::move(fresh[j].key));
    }
    keepUpTo(current.size());
    entries = SharedEntries(std::move(merged));
    runKeys_ = std::move(mergedKeys);
    return true;
}

// Two panes at one folder list it each into entries of their own (or each take a copy of one
// reading): where the entries of a listing that has just ended are the same as those another pane
// holds from a listing of that folder, both hold one list (a write through either copies it first).
void PaneStore::shareListedEntries() {
    if (!config_.listingShares) return;
    auto& ended = config_.listingShares->state_->ended;
    std::erase_if(ended, [](const ListingShares::State::Ended& e) { return e.entries.expired(); });
    SharedEntries& entries = stack_.active().pane.entries;
    if (entries.empty()) return;
    const FileSystem* fs = config_.fileSystem.get();
    const FSPath& path = pane().location.path;
    for (auto& other : ended) {
        if (other.fileSystem != fs || !(other.path == path)) continue;
        SharedEntries held = SharedEntries::fromWeak(other.entries);
        if (held.size() == entries.size() && held.items() == entries.items()) {
            entries = std::move(held);
            return;
        }
    }
    ended.push_back({fs, path, entries.weak()});
}

// MARK: Restore rules

std::optional<CursorRow> PaneStore::restoredCursor(const CursorRestore& restore, const PaneState& state) {
    auto visibleWithID = [&](const FileID& id) -> std::optional<CursorRow> {
        for (const auto& item : state.entries) {
            if (state.key(item) == id && state.isVisible(item)) return CursorRow::item(id);
        }
        return std::nullopt;
    };
    auto resolveRow = [&](const CursorRow& row) -> std::optional<CursorRow> {
        if (row.isParent()) return state.hasParentRow() ? std::optional(CursorRow::parent()) : std::nullopt;
        return visibleWithID(*row.itemID());
    };
    auto resolveName = [&](const std::string& name) -> std::optional<CursorRow> {
        for (const auto& item : state.entries) {
            if (state.isVisible(item) && unicode::canonicallyEqual(item.name, name))
                return CursorRow::item(state.key(item));
        }
        return std::nullopt;
    };
    return std::visit(
        [&](const auto& r) -> std::optional<CursorRow> {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, CursorRestore::Fresh>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, CursorRestore::Row>) {
                return resolveRow(r.row);
            } else if constexpr (std::is_same_v<T, CursorRestore::Named>) {
                return resolveName(r.name);
            } else if constexpr (std::is_same_v<T, CursorRestore::RowOrName>) {
                if (auto row = resolveRow(r.row)) return row;
                return resolveName(r.name);
            } else {
                if (auto row = visibleWithID(r.id)) return row;
                return r.otherwise ? restoredCursor(*r.otherwise, state) : std::nullopt;
            }
        },
        restore.value);
}

std::optional<PaneStore::CursorNeighbourhood> PaneStore::CursorNeighbourhood::of(const PaneState& state) {
    if (!state.cursor || !state.cursor->itemID()) return std::nullopt;
    const FileID& id = *state.cursor->itemID();
    std::vector<FileID> ids;
    std::optional<std::size_t> at;
    for (const auto& item : state.entries) {
        if (!state.isVisible(item)) continue;
        const auto key = state.key(item);
        if (!at && key == id) at = ids.size();
        ids.push_back(key);
    }
    if (!at) return std::nullopt;
    CursorNeighbourhood hood;
    hood.following.assign(ids.begin() + static_cast<std::ptrdiff_t>(*at) + 1, ids.end());
    hood.preceding.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(*at));
    return hood;
}

std::optional<CursorRow> PaneStore::CursorNeighbourhood::survivor(const PaneState& state) const {
    std::unordered_set<FileID> visible;
    for (const auto& item : state.entries) {
        if (state.isVisible(item)) visible.insert(state.key(item));
    }
    for (const auto& id : following) {
        if (visible.contains(id)) return CursorRow::item(id);
    }
    for (auto it = preceding.rbegin(); it != preceding.rend(); ++it) {
        if (visible.contains(*it)) return CursorRow::item(*it);
    }
    return std::nullopt;
}

void PaneStore::applyDefaultCursor(PaneState& state) {
    if (state.cursor) return;
    if (state.hasParentRow()) {
        state.cursor = CursorRow::parent();
        return;
    }
    for (const auto& item : state.entries) {
        if (state.isVisible(item)) {
            state.cursor = CursorRow::item(state.key(item));
            return;
        }
    }
}

void PaneStore::dropStaleCursor(PaneState& state) {
    if (!state.cursor) return;
    if (state.cursor->isParent()) {
        if (!state.hasParentRow()) state.cursor.reset();
        return;
    }
    const FileID& id = *state.cursor->itemID();
    for (const auto& item : state.entries) {
        if (state.key(item) == id && state.isVisible(item)) return;
    }
    state.cursor.reset();
}

void PaneStore::dropStaleTopRowWish(PaneState& state) {
    if (!state.topRowWish) return;
    for (const auto& item : state.entries) {
        if (state.key(item) == *state.topRowWish && state.isVisible(item)) return;
    }
    state.topRowWish.reset();
}

void PaneStore::enforceVisibilityInvariants(PaneState& state) {
    if (!state.marked.empty()) {
        std::unordered_set<FileID> kept;
        for (const auto& item : state.entries) {
            const auto key = state.key(item);
            if (state.marked.contains(key) && state.isVisible(item)) kept.insert(key);
        }
        state.marked = std::move(kept);
    }
    if (!state.cursor || !state.cursor->itemID()) return;
    const FileID& id = *state.cursor->itemID();
    const FileItem* first = nullptr;
    for (const auto& item : state.entries) {
        if (!state.isVisible(item)) continue;
        if (state.key(item) == id) return;
        if (!first) first = &item;
    }
    if (!first) {
        for (const auto& item : state.entries) {
            if (state.isVisible(item)) {
                first = &item;
                break;
            }
        }
    }
    if (first) {
        state.cursor = CursorRow::item(state.key(*first));
    } else if (state.hasParentRow()) {
        state.cursor = CursorRow::parent();
    } else {
        state.cursor.reset();
    }
}

// MARK: Marks through a listing

void PaneStore::putMarksInFlight(PaneState& state, const std::vector<FileItem>& oldEntries) {
    marksInFlight_ = state.marked;
    auto expected = state.returnMarks;
    for (const auto& item : oldEntries) {
        const auto key = state.key(item);
        if (state.marked.contains(key) && !expected.contains(key)) expected.try_emplace(key, MarkedEntry(item, key));
    }
    for (const auto& [id, mark] : expected) state.marked.erase(id);
    marksInFlightExpected_ = std::move(expected);
    state.returnMarks.clear();
    state.marksNotRestoredAt.reset();
    marksGuardedThroughListing_.reset();
}

void PaneStore::restoreMarks(const std::vector<FileItem>& items, PaneState& state) {
    if (marksInFlight_.empty() || items.empty()) return;
    for (const auto& item : items) {
        const auto key = state.key(item);
        if (!marksInFlight_.contains(key)) continue;
        auto it = marksInFlightExpected_.find(key);
        if (it != marksInFlightExpected_.end() && !it->second.recognizes(item, key)) continue;
        marksInFlight_.erase(key);
        state.marked.insert(key);
    }
}

bool PaneStore::settleReturnMarks(PaneState& state, const std::unordered_set<FileID>& marksBefore) {
    bool lost = marksDroppedInSwap_;
    for (const auto& id : marksInFlight_) {
        if (marksInFlightExpected_.contains(id)) lost = true;
    }
    marksDroppedInSwap_ = false;
    if (marksGuardedThroughListing_) {
        bool guardLost = false;
        for (const auto& id : marksGuardedThroughListing_->marks) {
            if (marksBefore.contains(id) && !state.marked.contains(id)) guardLost = true;
        }
        if (guardLost) {
            marksGuardedThroughListing_.reset();
            lost = true;
        } else if (marksGuardedThroughListing_->generation < listingGeneration_) {
            marksGuardedThroughListing_.reset();
        }
    }
    if (lost) state.marksNotRestoredAt = PaneState::MarksNotRestored{state.cursor};
    marksInFlight_.clear();
    marksInFlightExpected_.clear();
    return lost;
}

void PaneStore::handBackMarksInFlight() {
    if (!pane().listing.isLoading() || marksInFlight_.empty()) return;
    mutateStack([&](PaneStack& s) { s.active().pane.marked.insert(marksInFlight_.begin(), marksInFlight_.end()); });
    mutateStack([&](PaneStack& s) {
        auto& returnMarks = s.active().pane.returnMarks;
        returnMarks.clear();
        for (const auto& [id, mark] : marksInFlightExpected_) {
            if (marksInFlight_.contains(id)) returnMarks.try_emplace(id, mark);
        }
    });
}

// MARK: Starting

void PaneStore::cancelListingWork() {
    if (listingTask_) listingTask_->cancel();
    if (resolveTask_) resolveTask_->cancel();
}

void PaneStore::dropListingWork() {
    cancelListingWork();
    listingTask_.reset();
    resolveTask_.reset();
}

void PaneStore::refresh() {
    const PaneState& state = pane();
    if (state.isVirtual()) return;
    if (stagedRefresh_ && listingTask_) {
        refreshAgainAfterSwap_ = true;
        if (state.cursor && state.cursor->itemID()) {
            const FileID& id = *state.cursor->itemID();
            bool shown = std::any_of(state.entries.begin(), state.entries.end(),
                                     [&](auto& i) { return state.key(i) == id; });
            if (!shown) cursorWishAfterSwap_ = CursorWish{id, state.cursor};
        }
        return;
    }
    CursorRestore restore = CursorRestore::fresh();
    if (!state.cursor || (restoreInFlight_ && cursorIsStillDefault(state))) {
        // The cursor request of the listing under way is still to be met.
        if (restoreInFlight_) restore = *restoreInFlight_;
    } else if (state.cursor->isParent() || state.entries.empty()) {
        restore = CursorRestore::row(*state.cursor);
    } else {
        const FileID& id = *state.cursor->itemID();
        auto it = std::find_if(state.entries.begin(), state.entries.end(), [&](auto& i) { return state.key(i) == id; });
        restore = it != state.entries.end() ? CursorRestore::rowOrName(*state.cursor, it->name)
                                            : CursorRestore::row(*state.cursor);
    }
    startListing(restore, true);
}

void PaneStore::startListingAndWatching(const CursorRestore& restore) {
    listingWatchTicket_.reset();
    watchFollowsListing_ = true;
    startListing(restore, false);
    watchFollowsListing_ = false;
    startWatching(true);
}

void PaneStore::startListing(const CursorRestore& restore, bool keepRowsUntilFirstBatch) {
    cancelListingWork();
    ++listingGeneration_;
    refreshAgainAfterSwap_ = false;
    PaneState state = pane();
    if (state.isVirtual()) {
        listingTask_.reset();
        restoreInFlight_.reset();
        stagedRefresh_.reset();
        marksGuardedThroughListing_.reset();
        cursorWishAfterSwap_.reset();
        marksInFlight_.clear();
        marksInFlightExpected_.clear();
        if (auto row = restoredCursor(restore, state)) state.cursor = row;
        enforceVisibilityInvariants(state);
        writeActive(std::move(state));
        settle();
        return;
    }
    const std::int64_t generation = listingGeneration_;
    const FSPath path = state.location.path;
    restoreInFlight_ = restore;
    stagedRefresh_ = keepRowsUntilFirstBatch ? std::optional(std::vector<FileItem>()) : std::nullopt;
    stagedTwins_.clear();
    stagedKeys_.clear();
    swapIdentityPolicy_.reset();
    marksDroppedInSwap_ = false;
    auto fs = config_.fileSystem;
    if (keepRowsUntilFirstBatch) {
        stagedEventID_ = fs->currentEventID(path);
    } else {
        defaultCursor_.reset();
        std::vector<FileItem> old = state.entries.take();
        state.entries.clear();
        state.cursor.reset();
        putMarksInFlight(state, old);
        state.twinIDs.clear();
        cursorWishAfterSwap_.reset();
        state.listingEventID = fs->currentEventID(path);
    }
    state.listing = ListingState::loading();
    const bool detectsAppleDouble = state.showsHiddenEntries;
    const SortSpec sort = state.sort;
    writeActive(std::move(state));
    if (auto* archive = path.endpoint().archiveID(); archive && config_.archives)
        config_.archives->listingStarted(*archive);
    startResolvingLocation(path, generation);

    TaskHandle task = newTask();
    listingTask_ = task;
    std::shared_ptr<OneShot<VolumeIdentityPolicy>> probe;
    if (keepRowsUntilFirstBatch) {
        probe = std::make_shared<OneShot<VolumeIdentityPolicy>>();
        config_.workers->submit(task->context, [fs, path, probe] {
            auto caps = fs->capabilities(path, path);
            probe->resume(caps ? caps->identityPolicy : VolumeIdentityPolicy::unchanged);
        });
    }

    MainQueue& queue = *config_.mainQueue;
    std::weak_ptr<PaneStore> weak = weak_from_this();
    SharedListing::Post post = [&queue, weak, task, generation](std::function<void(PaneStore&)> fn) {
        pane_detail::postToStore(queue, weak, [task, generation, fn = std::move(fn)](PaneStore& store) mutable {
            if (task->isCancelled() || generation != store.listingGeneration_) return;
            fn(store);
        });
    };
    SharedListing::Member member{std::make_shared<ListedBatches>(sort), std::move(post),
                                 [](PaneStore& store, ListedBatches::Taken taken) {
                                     store.onListingBatch(std::move(taken.items), taken.twins, std::move(taken.keys));
                                 },
                                 restore};
    // A fresh listing of a folder that the other pane has just begun to list the same way takes
    // part in that one; a refresh keeps reading on its own (it waits for the volume's probe).
    ListingShares::State* shares =
        !keepRowsUntilFirstBatch && config_.listingShares ? config_.listingShares->state_.get() : nullptr;
    if (shares) {
        std::erase_if(shares->open, [](const ListingShares::State::Open& open) { return open.listing.expired(); });
        for (const auto& open : shares->open) {
            if (open.fileSystem != fs.get() || !(open.path == path) || open.detectsAppleDouble != detectsAppleDouble ||
                !(open.sort == sort)) {
                continue;
            }
            if (auto listing = open.listing.lock(); listing && listing->join(member, task->context.stopToken(), listing)) {
                ++config_.listingShares->joined_;
                if (watchFollowsListing_) listingWatchTicket_ = WatchArming::expect(listing->arming());
                return;
            }
        }
    }
    auto listing = std::make_shared<SharedListing>(std::move(member), task->context.stopToken());
    if (shares) shares->open.push_back({fs.get(), path, detectsAppleDouble, sort, listing});
    if (watchFollowsListing_) listingWatchTicket_ = WatchArming::expect(listing->arming());
    config_.workers->submit(listing->context().withLinkCountWanted(true), [fs, path, detectsAppleDouble, sort, listing,
                                                                           probe] {
        const TaskContext& context = listing->context();
        auto stop = context.stopToken();
        auto awaitProbe = [&]() -> std::optional<std::optional<VolumeIdentityPolicy>> {
            if (!probe) return std::optional<VolumeIdentityPolicy>();
            auto policy = probe->wait(stop);
            if (!policy) return std::nullopt;  // stopped
            return std::optional<VolumeIdentityPolicy>(*policy);
        };
        TwinSeparator twins;
        auto deliver = [&](std::vector<FileItem> items) {
            auto found = twins.takeTwins();
            if (items.empty() && found.empty()) return;
            // Keyed and ordered here, so that the main thread only merges.
            std::vector<std::string> keys;
            orderBatch(items, keys, sort);
            listing->deliver(std::move(items), std::move(keys), std::move(found), listing);
        };
        bool endSeen = false;
        listing->arming()->awaitBeforeReading(watchArmingWait, stop);
        ListingOptions options{detectsAppleDouble};
        options.examinedAtOnce = paneExaminedAtOnce;
        auto stream = fs->list(path, options);
        for (;;) {
            auto next = stream.next(stop);
            if (context.stopRequested()) return;
            if (!next) {
                if (endSeen) return;
                deliver(twins.flush());
                auto policy = awaitProbe();
                if (!policy) return;
                listing->end([error = next.error(), policy = *policy](PaneStore& store, const CursorRestore&) {
                    store.onListingFailed(error, policy);
                });
                return;
            }
            if (!*next) {
                if (endSeen) return;
                deliver(twins.flush());
                auto policy = awaitProbe();
                if (!policy) return;
                listing->end([policy = *policy](PaneStore& store, const CursorRestore&) { store.onListingCutShort(policy); });
                return;
            }
            ListingEvent& event = **next;
            if (auto* items = event.items()) {
                deliver(twins.pass(std::move(*items)));
            } else if (auto* summary = event.summary()) {
                deliver(twins.flush());
                auto policy = awaitProbe();
                if (!policy) return;
                listing->end([summary = *summary, policy = *policy](PaneStore& store, const CursorRestore& restore) {
                    store.onListingEnd(summary, restore, policy);
                    store.shareListedEntries();
                });
                endSeen = true;
            }
        }
    });
}

void PaneStore::startResolvingLocation(const FSPath& path, std::int64_t generation) {
    ++resolveTasksInFlight_;
    TaskHandle task = newTask();
    resolveTask_ = task;
    auto fs = config_.fileSystem;
    MainQueue& queue = *config_.mainQueue;
    Clock& clock = this->clock();
    std::weak_ptr<PaneStore> weak = weak_from_this();
    // A resolution on a dead mount may never return: it runs on a thread of its own under a time
    // limit, and one that has not answered by then counts as no answer.
    config_.resolvers->submit(task->context, [fs, path, generation, task, &queue, &clock, weak] {
        std::optional<FSPath> answer;
        if (!task->isCancelled()) {
            auto resolved = withDeadline(resolveLimit, [fs, path] { return fs->resolvedPath(path); }, clock);
            if (resolved.value && *resolved.value) answer = **resolved.value;
        }
        pane_detail::postToStore(queue, weak, [task, path, generation, answer](PaneStore& store) {
            if (answer && !task->isCancelled() && generation == store.listingGeneration_ &&
                store.pane().location.path == path && store.pane().resolvedLocation != answer) {
                PaneState state = store.pane();
                state.resolvedLocation = answer;
                store.writeActive(std::move(state));
            }
            store.finishResolve();
        });
    });
}

// MARK: Events

void PaneStore::onListingBatch(std::vector<FileItem> items, const std::vector<FileID>& twins,
                               std::vector<std::string> keys) {
    if (stagedRefresh_) {
        stagedTwins_.insert(twins.begin(), twins.end());
        // The keys stay in step with the staged entries only while every batch brings them.
        if (keys.size() == items.size() && stagedKeys_.size() == stagedRefresh_->size()) {
            stagedKeys_.insert(stagedKeys_.end(), std::make_move_iterator(keys.begin()),
                               std::make_move_iterator(keys.end()));
        } else {
            stagedKeys_.clear();
        }
        stagedRefresh_->insert(stagedRefresh_->end(), std::make_move_iterator(items.begin()),
                               std::make_move_iterator(items.end()));
        return;
    }
    append(std::move(items), twins, std::move(keys));
}

void PaneStore::onListingEnd(const ListingSummary& summary, const CursorRestore& restore,
                             std::optional<VolumeIdentityPolicy> policy) {
    if (policy) swapIdentityPolicy_ = policy;
    complete(summary.skippedCount, restore);
}

void PaneStore::onListingCutShort(std::optional<VolumeIdentityPolicy> policy) {
    if (policy) swapIdentityPolicy_ = policy;
    truncate(std::nullopt);
}

void PaneStore::onListingFailed(const AnyError& error, std::optional<VolumeIdentityPolicy> policy) {
    if (policy) swapIdentityPolicy_ = policy;
    auto* writeError = error.as<WriteError>();
    if (error.isCancellation() || (writeError && writeError->kind == WriteError::Kind::cancelled)) {
        truncate(std::nullopt);
        return;
    }
    if (hooks_ && hooks_->leaveArchiveIfFileIsMissingNow(*this)) return;
    truncate(ListingState::failed(error.errnoOrEIO()));
}

void PaneStore::append(std::vector<FileItem> items, const std::vector<FileID>& twins, std::vector<std::string> keys) {
    PaneState state = takeActive();
    state.twinIDs.insert(twins.begin(), twins.end());
    // Marks depend on the entries' keys only, not on their places: restored before the batch is
    // moved into the entries.
    restoreMarks(items, state);
    if (!mergeSortedBatch(state.entries, items, std::move(keys), state)) {
        state.entries.edit().insert(state.entries.edit().end(), std::make_move_iterator(items.begin()),
                                    std::make_move_iterator(items.end()));
        state.entries = sorted(state.entries.take(), state);
    }
    const bool hadCursor = state.cursor.has_value();
    applyDefaultCursor(state);
    if (!hadCursor && state.cursor) defaultCursor_ = state.cursor;
    enforceVisibilityInvariants(state);
    writeActive(std::move(state));
}

std::optional<CursorRestore> PaneStore::commitStagedRefresh(PaneState& state,
                                                            const std::optional<CursorRestore>& restore) {
    if (!stagedRefresh_) return restore;
    std::vector<FileItem> collected = std::move(*stagedRefresh_);
    stagedRefresh_.reset();
    std::vector<std::string> collectedKeys = std::exchange(stagedKeys_, {});
    if (collectedKeys.size() != collected.size()) collectedKeys.clear();
    if (cursorWishAfterSwap_) {
        bool onWish = state.cursor && state.cursor->isItem(cursorWishAfterSwap_->id);
        if (!onWish && state.cursor != cursorWishAfterSwap_->parkedOn) cursorWishAfterSwap_.reset();
    }
    std::optional<CursorRestore> request = restore;
    if (state.cursor && !(restore && cursorIsStillDefault(state))) {
        if (state.cursor->isParent()) {
            request = CursorRestore::row(CursorRow::parent());
        } else {
            const FileID& id = *state.cursor->itemID();
            auto it = std::find_if(state.entries.begin(), state.entries.end(),
                                   [&](auto& i) { return state.key(i) == id; });
            if (it != state.entries.end()) request = CursorRestore::rowOrName(*state.cursor, it->name);
        }
    }
    if (cursorWishAfterSwap_) {
        request = request ? CursorRestore::itemOr(cursorWishAfterSwap_->id, *request)
                          : CursorRestore::row(CursorRow::item(cursorWishAfterSwap_->id));
    }
    VolumeIdentityPolicy policy = swapIdentityPolicy_.value_or(VolumeIdentityPolicy::unchanged);
    swapIdentityPolicy_.reset();
    std::unordered_map<FileID, MarkedEntry> remembered;
    if (policy != VolumeIdentityPolicy::objectID) {
        for (const auto& item : state.entries) {
            const auto key = state.key(item);
            if (state.marked.contains(key)) remembered.try_emplace(key, MarkedEntry(item, key));
        }
    }
    state.twinIDs = std::move(stagedTwins_);
    stagedTwins_.clear();
    state.entries = sorted(collected, state, std::move(collectedKeys));
    state.listingEventID = stagedEventID_;
    restoreMarks(collected, state);
    if (policy != VolumeIdentityPolicy::objectID) {
        for (const auto& item : state.entries) {
            const auto key = state.key(item);
            if (!state.marked.contains(key)) continue;
            auto it = remembered.find(key);
            if (it == remembered.end()) continue;
            bool keep = policy == VolumeIdentityPolicy::objectIDAndBirth
                            ? (!it->second.born || !item.born || *it->second.born == *item.born)
                            : it->second.recognizes(item, key);
            if (!keep) {
                state.marked.erase(key);
                marksDroppedInSwap_ = true;
            }
        }
    }
    return request;
}

void PaneStore::complete(std::int64_t skippedCount, const CursorRestore& restore) {
    PaneState state = takeActive();
    const auto marksBefore = state.marked;
    std::optional<CursorNeighbourhood> hood;
    if (stagedRefresh_) hood = CursorNeighbourhood::of(state);
    auto committed = commitStagedRefresh(state, restore);
    CursorRestore request = committed ? *committed : restore;
    dropStaleTopRowWish(state);
    if (auto row = restoredCursor(request, state)) {
        state.cursor = row;
    } else if (hood) {
        if (auto survivor = hood->survivor(state)) state.cursor = survivor;
    }
    dropStaleCursor(state);
    applyDefaultCursor(state);
    enforceVisibilityInvariants(state);
    state.listing = ListingState::complete(skippedCount);
    bool lost = settleReturnMarks(state, marksBefore);
    writeActive(std::move(state));
    restoreInFlight_.reset();
    if (lost && onMarksNotRestored) onMarksNotRestored();
    ++listingCount_;
    tell(Change::listingCount);
    finishRun();
}

void PaneStore::truncate(std::optional<ListingState> failure) {
    PaneState state = takeActive();
    const auto marksBefore = state.marked;
    commitStagedRefresh(state, std::nullopt);
    dropStaleCursor(state);
    applyDefaultCursor(state);
    enforceVisibilityInvariants(state);
    state.listing = failure.value_or(ListingState::idle());
    bool lost = settleReturnMarks(state, marksBefore);
    writeActive(std::move(state));
    restoreInFlight_.reset();
    if (lost && onMarksNotRestored) onMarksNotRestored();
    finishRun();
}

bool PaneStore::cursorIsStillDefault(const PaneState& state) const {
    return defaultCursor_ && state.cursor == defaultCursor_;
}

void PaneStore::finishRun() {
    dropRunKeys();
    // A large folder's run made and dropped lists of its whole size (batches, merged entries, the
    // rows of each batch): once the rows of its end are made, the heap gives their pages back.
    const bool large = pane().entries.size() >= largeRunEntries;
    // The views draw those rows on the next turn of the queue and drop the rows they showed before
    // on the turn after that.
    const auto releaseHeapAfterRows = [&] {
        if (!large) return;
        MainQueue* queue = config_.mainQueue;
        queue->post([queue] { queue->post([] { platform::releaseFreedHeap(); }); });
    };
    // Batches were merged into a list grown by doubling: give back what it has to spare. Entries
    // another state still shares (a command's context, a snapshot) stay as they are: a write would
    // copy them all, and the copy would have no room to spare.
    if (auto& entries = stack_.active().pane.entries; !entries.isShared()) {
        if (const auto& items = entries.items(); items.capacity() > items.size() + items.size() / 8)
            entries.edit().shrink_to_fit();
    }
    defaultCursor_.reset();
    if (refreshAgainAfterSwap_) {
        if (cursorWishAfterSwap_) {
            const auto& cursor = pane().cursor;
            if (isSuppressed() || (cursor && cursor->isItem(cursorWishAfterSwap_->id))) {
                cursorWishAfterSwap_.reset();
            } else {
                cursorWishAfterSwap_->parkedOn = cursor;
            }
        }
        refreshAgainAfterSwap_ = false;
        if (!isSuppressed()) {
            const auto before = listingGeneration_;
            refresh();
            if (listingGeneration_ != before && stagedRefresh_) {
                settleBeforeFollowUp();
                releaseHeapAfterRows();
                return;
            }
        } else {
            setHasPendingInvalidation(true);
        }
    } else {
        cursorWishAfterSwap_.reset();
    }
    settle();
    releaseHeapAfterRows();
}

}  // namespace zorvik::commands
