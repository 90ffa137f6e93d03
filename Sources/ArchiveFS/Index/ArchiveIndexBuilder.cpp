#include "ArchiveFS/Index/ArchiveIndexBuilder.h"

#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Names/ArchiveName.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Text/ASCIICase.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::archivefs {

namespace {

using filekitcore::AnyError;
using filekitcore::CancellationError;

// An entry's fields on the heap, copied with the node: a node whose entry went into the index
// kept with the builder holds none, and takes little room.
class EntryBox {
public:
    EntryBox() : entry_(std::make_unique<ArchiveIndexEntry>()) {}
    explicit EntryBox(ArchiveIndexEntry entry) : entry_(std::make_unique<ArchiveIndexEntry>(std::move(entry))) {}
    explicit EntryBox(std::unique_ptr<ArchiveIndexEntry> entry) : entry_(std::move(entry)) {}
    EntryBox(const EntryBox& other)
        : entry_(other.entry_ ? std::make_unique<ArchiveIndexEntry>(*other.entry_) : nullptr) {}
    EntryBox(EntryBox&&) noexcept = default;
    EntryBox& operator=(const EntryBox& other) {
        if (this != &other) entry_ = other.entry_ ? std::make_unique<ArchiveIndexEntry>(*other.entry_) : nullptr;
        return *this;
    }
    EntryBox& operator=(EntryBox&&) noexcept = default;

    ArchiveIndexEntry* operator->() const { return entry_.get(); }
    ArchiveIndexEntry& operator*() const { return *entry_; }
    explicit operator bool() const { return entry_ != nullptr; }
    // The heap block with the fields; the box is empty afterwards.
    std::unique_ptr<ArchiveIndexEntry> release() { return std::move(entry_); }
    // The fields move out; the box is empty afterwards.
    ArchiveIndexEntry take() {
        ArchiveIndexEntry out = std::move(*entry_);
        entry_.reset();
        return out;
    }

private:
    std::unique_ptr<ArchiveIndexEntry> entry_;
};

// One future index entry: the entry's fields (marks, name and resolved link path are filled in
// by the snapshot) and what the builder needs besides. While the builder keeps its index up to
// date, that index holds the fields and the box is empty.
// Where a node's fold key is: none (a refused name), the path key itself (a name that folding
// leaves as it is, the common case), or a key of its own.
enum class FoldKeyAt : std::uint8_t { none, pathKey, own };

struct Node {
    Node() = default;
    explicit Node(EntryBox fields) : entry(std::move(fields)) {}

    EntryBox entry;
    std::string key;  // the path key; empty for a refused name
    ArchiveOptional<std::string> hardlinkTargetKey;  // kept apart: few nodes have one
    ArchiveOptional<std::string> ownFoldKey;  // only when `foldAt` is `own`: kept apart, few nodes have one
    FoldKeyAt foldAt = FoldKeyAt::none;
    bool tooDeep = false;
    bool possibleTwins = false;

    std::string_view foldKey() const {
        if (foldAt == FoldKeyAt::pathKey) return key;
        return ownFoldKey ? std::string_view(*ownFoldKey) : std::string_view();
    }
};

std::uint64_t hashOf(std::string_view bytes) { return std::hash<std::string_view>()(bytes); }

// Node positions found by a hash of their key, the key bytes staying in the nodes: open
// addressing over one array, so a lookup touches one or two slots and adding a node allocates
// nothing but the occasional doubling. A slot's `extra` is for the table's user (the folder flag
// of a path, the count of a fold key).
class PositionTable {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t position = none;
        std::size_t extra = 0;
    };

    // The slot whose hash is `hash` and whose position `matches`; none when there is none.
    template <class Matches>
    const Slot* find(std::uint64_t hash, Matches&& matches) const {
        if (slots_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.position == none) return nullptr;
            if (slot.hash == hash && matches(slot)) return &slot;
        }
    }
    // The slot found, or a new one holding `position` and `extra`; true when it is new.
    template <class Matches>
    std::pair<Slot*, bool> emplace(std::uint64_t hash, std::size_t position, std::size_t extra, Matches&& matches) {
        if ((used_ + 1) * 8 > slots_.size() * 7) grow(std::max<std::size_t>(16, slots_.size() * 2));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.position == none) {
                slot = Slot{hash, position, extra};
                ++used_;
                return {&slot, true};
            }
            if (slot.hash == hash && matches(slot)) return {&slot, false};
        }
    }
    // Asks for the slot a lookup of `hash` starts at, ahead of the lookup.
    void prefetch(std::uint64_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    void reserve(std::size_t count) {
        std::size_t size = 16;
        while (size * 7 < count * 8) size *= 2;
        if (size > slots_.size()) grow(size);
    }

private:
    void grow(std::size_t size) {
        std::vector<Slot> old(size);
        old.swap(slots_);
        const std::size_t mask = size - 1;
        for (const Slot& slot : old) {
            if (slot.position == none) continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].position != none) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;  // a power of two in size, at most seven eighths used
    std::size_t used_ = 0;
};

// A folder and a non-folder of one path have separate nodes: the flag is part of the hash.
std::uint64_t lookupHash(std::uint64_t keyHash, bool folder) {
    return folder ? keyHash ^ 0x9E3779B97F4A7C15ull : keyHash;
}

std::string_view parentKeyOf(std::string_view pathKey) {
    auto slash = pathKey.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : pathKey.substr(0, slash);
}

class BuildState {
public:
    BuildState(ArchiveFormat format, const ArchiveLimits& limits, const std::optional<std::string>& rawEntryName)
        : format_(format), limits_(limits), rawEntryName_(rawEntryName) {}

    std::int64_t entryCount() const { return entryCount_; }
    std::size_t nodeCount() const { return nodes_.size(); }

    // False when a limit refused the entry. The entry's path bytes move into the index.
    bool add(ArchiveRawEntry& e) {
        std::int64_t u = static_cast<std::int64_t>(e.pathBytes.size());
        if (e.symlinkTarget) u += static_cast<std::int64_t>(e.symlinkTarget->size());
        if (e.hardlinkTarget) u += static_cast<std::int64_t>(e.hardlinkTarget->size());
        if (entryCount_ + implicitCount_ >= limits_.maxEntries || pathBytes_ + u > limits_.maxPathBytes) {
            isTruncated_ = true;
            return false;
        }
        const std::int64_t position = entryCount_++;

        ArchiveName name = decodeName(e);
        std::optional<std::int64_t> declared;
        if (e.kind != ArchiveEntryKind::directory && format_ != ArchiveFormat::raw) declared = e.declaredSize;

        if (const auto* refused = name.asUnsafe()) {
            pathBytes_ += u;
            Node node = nodeFrom(e, declared, position);
            node.entry->rawPath = refused->raw;
            node.entry->unsafeReason = refused->reason;
            nodes_.push_back(std::move(node));
            ++refusedCount_;
            dropShadow();
            return true;
        }
        auto& components = name.asSafe()->components;
        if (components.empty()) return true;

        std::string prefix;
        for (std::size_t k = 1; k < components.size(); ++k) {
            if (k > 1) prefix.push_back('/');
            prefix += components[k - 1];
            if (!ensureFolder(components, k, prefix, u)) {
                --entryCount_;
                isTruncated_ = true;
                return false;
            }
        }
        pathBytes_ += u;

        Node node = nodeFrom(e, declared, position);
        node.entry->rawPath = std::move(e.pathBytes);
        if (e.hardlinkTarget) {
            ArchiveName target = ArchiveName::decode(*e.hardlinkTarget, false, std::nullopt, false,
                                                     format_ == ArchiveFormat::zip ? ArchiveFormat::zip
                                                                                   : ArchiveFormat::tar);
            if (const auto* safe = target.asSafe(); safe && !safe->components.empty()) {
                node.hardlinkTargetKey = ArchiveIndex::key(safe->components);
            }
        }
        node.key = ArchiveIndex::key(components);
        const std::uint64_t keyHash = hashOf(node.key);
        // Each table's slot is most likely far from the last one: asked for together, the three
        // reads from memory overlap instead of following one another.
        if (shadow_) {
            shadow_->byPath.prefetch(keyHash);
        } else {
            lookup_.prefetch(lookupHash(keyHash, node.entry->kind == ArchiveEntryKind::directory));
        }
        if (!shadow_) foldCounts_.prefetch(keyHash);
        setFoldKey(node, components);
        node.tooDeep = static_cast<std::int64_t>(components.size()) > limits_.maxDirectoryDepth;
        node.entry->path = std::move(components);

        std::optional<Node> content;
        if (node.entry->kind == ArchiveEntryKind::hardlink) {
            ++hardlinkNodes_;
            dropShadow();
            content = linkContentOf(node.hardlinkTargetKey);
        }

        // One probe: the slot is taken only when the path and kind are new. The shadow's paths
        // serve as the lookup while it is there.
        const bool folder = node.entry->kind == ArchiveEntryKind::directory;
        std::size_t existing = PositionTable::none;
        if (shadow_) {
            existing = findNode(node.key, folder, keyHash);
        } else {
            const auto [found, added] = lookup_.emplace(lookupHash(keyHash, folder), nodes_.size(), folder ? 1 : 0,
                                                        [&](const PositionTable::Slot& slot) {
                                                            return (slot.extra != 0) == folder &&
                                                                   nodes_[slot.position].key == node.key;
                                                        });
            if (!added) existing = found->position;
        }
        if (existing != PositionTable::none) {
            const std::size_t p = existing;
            if (content) {
                linkContentNodes_.insert_or_assign(p, std::move(*content));
            } else {
                linkContentNodes_.erase(p);
            }
            const Node& old = nodes_[p];
            const ArchiveIndexEntry& oldEntry = old.entry ? *old.entry : shadow_->all[p];
            if (oldEntry.isImplicit) --implicitCount_;
            node.entry->versions = oldEntry.isImplicit ? 1 : oldEntry.versions + 1;
            if (old.possibleTwins) {
                node.possibleTwins = true;
            } else if (oldEntry.isImplicit) {
                node.possibleTwins = false;
            } else {
                const bool unrecordedEncoding = format_ == ArchiveFormat::tar || format_ == ArchiveFormat::sevenZip ||
                                                (format_ == ArchiveFormat::zip && e.zipFlagUnknown);
                // "/" is ASCII: the key holds a byte of 0x80 or above exactly when a component does.
                node.possibleTwins = unrecordedEncoding && !filekitcore::unicode::isASCII(node.key);
            }
            // The same path has the same fold key: its count stays.
            nodes_[p] = std::move(node);
            if (shadow_) shadow_->all[p] = plainEntry(nodes_[p]);
        } else {
            const std::size_t p = nodes_.size();
            if (content) linkContentNodes_.emplace(p, std::move(*content));
            const bool twins = joinFold(node, p, keyHash);
            nodes_.push_back(std::move(node));
            appendToShadow(p);
            if (twins) dropShadow();
        }
        if (sharedFoldKeys_ > 0) dropShadow();
        return true;
    }

    BuildState(const BuildState&) = delete;
    BuildState& operator=(const BuildState&) = delete;
    ~BuildState() {
        std::unique_ptr<ArchiveIndex> late;
        std::lock_guard lock(returns_->mutex);
        returns_->awaited = 0;
        late = std::move(returns_->back);
    }

    // A partial index: the builder's state stays as it is. The shadow itself when it is there, at
    // no cost per entry; `refreshShadow` takes it back, or makes it again, after it was handed out.
    std::shared_ptr<const ArchiveIndex> snapshot(bool complete) {
        if (!shadow_) return std::make_shared<const ArchiveIndex>(makeIndex(complete, false));
        shadowStale_ = true;
        const std::uint64_t generation = ++generation_;
        {
            std::lock_guard lock(returns_->mutex);
            returns_->awaited = generation;
        }
        auto* index = new ArchiveIndex(completed(takeShadow(), complete));
        lent_ = index;
        // When its last holder lets go of it before the builder reads on, it comes back unchanged
        // and unseen by anyone; one let go later is simply freed.
        return std::shared_ptr<const ArchiveIndex>(index, [returns = returns_, generation](const ArchiveIndex* p) {
            std::unique_ptr<ArchiveIndex> owned(const_cast<ArchiveIndex*>(p));
            std::lock_guard lock(returns->mutex);
            if (returns->awaited == generation) returns->back = std::move(owned);
        });
    }
    // The final index: the shadow or the nodes' fields move into it, the builder is spent.
    ArchiveIndex finish(bool complete) {
        if (!shadow_) return makeIndex(complete, true);
        return completed(takeShadow(), complete);
    }

    // Takes back the shadow after a snapshot took it, or copies it from the handed-out index
    // while someone still holds that, with room for the entries expected in all: growing a large
    // index by doubling would move every entry again.
    // The shadow's entries are about to fill their room, so that the next few would move them all.
    bool shadowNearlyFull() const { return shadow_ && !shadowStale_ && shadow_->all.capacity() - shadow_->all.size() < 8; }
    // Room for the entries expected in all, so that a large index is not moved again at every
    // doubling: at least twice the present room, at most sixteen times the entries so far, since
    // the estimate from the first entries can be far off.
    void growShadow(std::size_t expectedEntries) {
        const std::size_t n = shadow_->all.size();
        const std::size_t room = std::max({n * 2, std::size_t(64), std::min(expectedEntries, n * 16)});
        shadow_->all.reserve(room);
    }

    void refreshShadow(std::size_t expectedEntries) {
        if (!shadowStale_) return;
        shadowStale_ = false;
        std::unique_ptr<ArchiveIndex> back;
        {
            std::lock_guard lock(returns_->mutex);
            back = std::move(returns_->back);
            if (back) returns_->awaited = 0;
        }
        if (back) {
            shadow_.emplace(std::move(*back));
        } else {
            // Still held elsewhere: it stays alive, unchanged, until the hand-out is no longer
            // awaited, since a last holder letting go of it meanwhile parks it in `back`.
            shadow_.emplace(*lent_);
            std::lock_guard lock(returns_->mutex);
            returns_->awaited = 0;
            back = std::move(returns_->back);
        }
        lent_ = nullptr;
        shadowParentList_ = nullptr;
        if (!plain()) {
            dropShadow();
            return;
        }
        const std::size_t room = std::max(expectedEntries, nodes_.size());
        shadow_->all.reserve(room);
        shadow_->byPath.reserve(room);
    }

private:
    // No refused names, hard links or shared fold keys: every entry's index form depends on its
    // own node only, so the index can grow with the nodes instead of being made from them.
    bool plain() const { return refusedCount_ == 0 && hardlinkNodes_ == 0 && sharedFoldKeys_ == 0; }

    // The entries go back to their nodes: from here on indexes are made from the nodes.
    // The lookup of paths, kept by the shadow so far, is made from the nodes.
    void dropShadow() {
        if (shadow_) {
            for (std::size_t i = 0; i < shadow_->all.size(); ++i) nodes_[i].entry = EntryBox(std::move(shadow_->all[i]));
            lookup_ = PositionTable();
            lookup_.reserve(nodes_.size());
            foldCounts_ = PositionTable();
            foldCounts_.reserve(nodes_.size());
            sharedFoldKeys_ = 0;
            shadowFolds_ = PositionTable();
            for (std::size_t i = 0; i < nodes_.size(); ++i) {
                const Node& node = nodes_[i];
                if (node.key.empty()) continue;  // a refused name is never looked up
                const bool folder = node.entry->kind == ArchiveEntryKind::directory;
                const std::uint64_t keyHash = hashOf(node.key);
                lookup_.emplace(lookupHash(keyHash, folder), i, folder ? 1 : 0,
                                [](const PositionTable::Slot&) { return false; });
                countFold(node, i, keyHash);
            }
        }
        takeShadow();
        shadowStale_ = false;
    }

    // The shadow moved out; the builder keeps no pointer into it.
    ArchiveIndex takeShadow() {
        ArchiveIndex index = shadow_ ? std::move(*shadow_) : ArchiveIndex();
        shadow_.reset();
        shadowParentList_ = nullptr;
        return index;
    }

    // The entry as makeIndex gives it for a node of a plain archive; the node's box is left empty.
    static ArchiveIndexEntry plainEntry(Node& node) {
        ArchiveIndexEntry entry = node.entry.take();
        completePlain(node, entry);
        return entry;
    }
    static void completePlain(const Node& node, ArchiveIndexEntry& entry) {
        entry.marks = {};
        if (node.tooDeep) entry.marks.insert(ArchiveEntryMark::notExtractable);
        if (node.possibleTwins) entry.marks.insert(ArchiveEntryMark::nameConflict);
        if (entry.isEncrypted) entry.marks.insert(ArchiveEntryMark::encrypted);
        if (isSpecial(entry.kind)) entry.marks.insert(ArchiveEntryMark::notExtractable);
        entry.name = entry.path.empty() ? std::string() : entry.path.back();
    }

    void appendToShadow(std::size_t position) {
        if (!shadow_) return;
        Node& node = nodes_[position];
        // Moved into its place, then completed there; the emptied block serves the next node.
        std::unique_ptr<ArchiveIndexEntry> block = node.entry.release();
        completePlain(node, shadow_->all.emplace_back(std::move(*block)));
        *block = ArchiveIndexEntry();
        spare_ = std::move(block);
        const std::string_view parent = parentKeyOf(node.key);
        if (shadowParentList_ == nullptr || parent != shadowParent_) {
            shadowParent_.assign(parent);
            shadowParentList_ = &shadow_->children[shadowParent_];
        }
        shadowParentList_->push_back(position);
        shadow_->byPath[node.key].push_back(position);
    }

    ArchiveIndex completed(ArchiveIndex index, bool complete) const {
        index.isTruncated = isTruncated_;
        index.isComplete = complete && !isTruncated_;
        index.entryCount = entryCount_;
        return index;
    }

    ArchiveIndex makeIndex(bool complete, bool consume) {
        const std::size_t n = nodes_.size();
        std::vector<ArchiveEntryMarks> marks(n);

        for (std::size_t i = 0; sharedFoldKeys_ > 0 && i < n; ++i) {
            if (foldCount(nodes_[i]) > 1) marks[i].insert(ArchiveEntryMark::nameConflict);
        }

        std::vector<const Node*> content(hardlinkNodes_ > 0 ? n : 0, nullptr);
        // The resolved paths are taken before the final index moves the nodes' paths away.
        std::unordered_map<std::size_t, std::vector<std::string>> resolvedPaths;
        for (std::size_t i = 0; hardlinkNodes_ > 0 && i < n; ++i) {
            const Node& node = nodes_[i];
            if (node.entry->kind != ArchiveEntryKind::hardlink) continue;
            const Node* found = nullptr;
            if (auto recorded = linkContentNodes_.find(i); recorded != linkContentNodes_.end()) {
                found = &recorded->second;
            } else if (node.hardlinkTargetKey) {
                std::string target = *node.hardlinkTargetKey;
                for (int lookups = 0; lookups < 8; ++lookups) {
                    const std::size_t hit = findNode(target, false);
                    if (hit == PositionTable::none) break;
                    const Node& next = nodes_[hit];
                    if (next.entry->kind != ArchiveEntryKind::hardlink) {
                        found = &next;
                        break;
                    }
                    if (!next.hardlinkTargetKey) break;
                    target = *next.hardlinkTargetKey;
                }
            }
            if (found == nullptr) {
                marks[i].insert(ArchiveEntryMark::notExtractable);
            } else {
                content[i] = found;
                resolvedPaths.emplace(i, found->entry->path);
            }
        }

        std::unordered_set<std::string> rootNames;
        for (const auto& node : nodes_) {
            if (refusedCount_ == 0) break;
            if (!node.entry->unsafeReason && node.entry->path.size() == 1) rootNames.insert(node.entry->path.front());
        }
        std::vector<std::string> shown(n);
        for (std::size_t i = 0; refusedCount_ > 0 && i < n; ++i) {
            if (!nodes_[i].entry->unsafeReason) continue;
            const std::string base = ArchiveIndexBuilder::displayName(nodes_[i].entry->rawPath);
            std::string candidate = base;
            for (int number = 2; rootNames.contains(candidate); ++number) {
                candidate = base + " (" + std::to_string(number) + ")";
            }
            rootNames.insert(candidate);
            shown[i] = std::move(candidate);
        }

        ArchiveIndex index;
        index.all.reserve(n);
        index.byPath.reserve(n);
        // Entries of one folder mostly come together: the last folder's list is kept at hand.
        std::string lastParent;
        ArchiveIndex::Positions* lastChildren = nullptr;
        for (std::size_t i = 0; i < n; ++i) {
            Node& node = nodes_[i];
            const bool hardlink = node.entry->kind == ArchiveEntryKind::hardlink;
            const std::optional<std::int64_t> contentSize =
                hardlink && content[i] ? content[i]->entry->declaredSize : std::nullopt;
            // Made in its place in `all`, then completed there.
            ArchiveIndexEntry& entry =
                consume ? index.all.emplace_back(std::move(*node.entry)) : index.all.emplace_back(*node.entry);
            entry.marks = marks[i];
            if (entry.unsafeReason) {
                entry.path = {shown[i]};
                entry.marks.insert(ArchiveEntryMark::unsafeName);
                entry.marks.insert(ArchiveEntryMark::notExtractable);
            }
            if (node.tooDeep) entry.marks.insert(ArchiveEntryMark::notExtractable);
            if (node.possibleTwins) entry.marks.insert(ArchiveEntryMark::nameConflict);
            if (entry.isEncrypted) entry.marks.insert(ArchiveEntryMark::encrypted);
            if (isSpecial(entry.kind)) entry.marks.insert(ArchiveEntryMark::notExtractable);
            if (hardlink) {
                entry.declaredSize = contentSize;
                if (auto resolved = resolvedPaths.find(i); resolved != resolvedPaths.end()) {
                    entry.hardlinkResolvedPath = resolved->second;
                }
            }
            entry.name = entry.path.empty() ? std::string() : entry.path.back();
            std::string& pathKey = entry.unsafeReason ? shown[i] : node.key;
            const std::string_view parent = parentKeyOf(pathKey);
            if (lastChildren == nullptr || parent != lastParent) {
                lastParent.assign(parent);
                lastChildren = &index.children[lastParent];
            }
            lastChildren->push_back(i);
            if (consume) {
                index.byPath[std::move(pathKey)].push_back(i);
            } else {
                index.byPath[pathKey].push_back(i);
            }
        }

        std::unordered_map<std::int64_t, std::size_t> byPosition;
        for (std::size_t i = 0; hardlinkNodes_ > 0 && i < n; ++i) {
            if (index.all[i].streamPosition) byPosition.emplace(*index.all[i].streamPosition, i);
        }
        for (std::size_t i = 0; hardlinkNodes_ > 0 && i < n; ++i) {
            // The entry in `all` has the node's fields, whether or not they were moved there.
            const ArchiveIndexEntry& link = index.all[i];
            if (link.kind != ArchiveEntryKind::hardlink || link.unsafeReason || !link.streamPosition || !content[i]) {
                continue;
            }
            const Node& data = *content[i];
            const auto& dataPosition = data.entry->streamPosition;
            if (dataPosition && byPosition.contains(*dataPosition)) {
                index.linkContents.insert_or_assign(*link.streamPosition, index.all[byPosition[*dataPosition]]);
                continue;
            }
            // An older version of the target path, replaced later in the archive.
            ArchiveIndexEntry older = entryFrom(data);
            older.isImplicit = false;
            older.versions = 1;
            older.unsafeReason.reset();
            if (data.tooDeep || data.entry->kind != ArchiveEntryKind::file) {
                older.marks.insert(ArchiveEntryMark::notExtractable);
            }
            if (data.entry->isEncrypted) older.marks.insert(ArchiveEntryMark::encrypted);
            older.name = older.path.empty() ? std::string() : older.path.back();
            index.linkContents.insert_or_assign(*link.streamPosition, std::move(older));
        }

        index.isTruncated = isTruncated_;
        index.isComplete = complete && !isTruncated_;
        index.entryCount = entryCount_;
        return index;
    }

    static bool isSpecial(ArchiveEntryKind kind) {
        return kind == ArchiveEntryKind::device || kind == ArchiveEntryKind::fifo || kind == ArchiveEntryKind::socket;
    }

    ArchiveName decodeName(const ArchiveRawEntry& e) const {
        switch (format_) {
        case ArchiveFormat::raw:
            return ArchiveName::decode(rawEntryName_.value_or("data"), false, std::nullopt, false, ArchiveFormat::raw);
        case ArchiveFormat::zip: {
            const bool windows = e.hostOS && (*e.hostOS == 0 || *e.hostOS == 10 || *e.hostOS == 14);
            return ArchiveName::decode(e.pathBytes, e.zipUTF8Flag, e.zipUnicodePath, windows, ArchiveFormat::zip);
        }
        case ArchiveFormat::tar:
        case ArchiveFormat::sevenZip:
            break;
        }
        return ArchiveName::decode(e.pathBytes, e.zipUTF8Flag, e.zipUnicodePath, false, ArchiveFormat::tar);
    }

    // A node with fresh fields, in the block of an entry that went into the shadow when there is one.
    Node newNode() { return spare_ ? Node(EntryBox(std::move(spare_))) : Node(); }

    Node nodeFrom(const ArchiveRawEntry& e, std::optional<std::int64_t> declared, std::int64_t position) {
        Node node = newNode();
        node.entry->kind = e.kind;
        node.entry->declaredSize = declared;
        node.entry->compressedSize = e.compressedSize;
        node.entry->mtime = e.mtime;
        node.entry->mode = e.mode;
        node.entry->symlinkTarget = e.symlinkTarget;
        node.entry->hardlinkTarget = e.hardlinkTarget;
        node.entry->isEncrypted = e.isEncrypted;
        node.entry->streamPosition = position;
        node.entry->zipHasTimeField = e.zipHasTimeField;
        return node;
    }

    static ArchiveIndexEntry entryFrom(const Node& node) {
        ArchiveIndexEntry entry = *node.entry;
        entry.marks = {};
        return entry;
    }

    bool ensureFolder(const std::vector<std::string>& components, std::size_t k, const std::string& prefixKey,
                      std::int64_t u) {
        const std::uint64_t keyHash = hashOf(prefixKey);
        if (findNode(prefixKey, true, keyHash) != PositionTable::none) return true;
        if (entryCount_ + implicitCount_ >= limits_.maxEntries ||
            pathBytes_ + static_cast<std::int64_t>(prefixKey.size()) + u > limits_.maxPathBytes) {
            return false;
        }
        pathBytes_ += static_cast<std::int64_t>(prefixKey.size());
        ++implicitCount_;
        Node folder = newNode();
        folder.entry->path.assign(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(k));
        folder.entry->kind = ArchiveEntryKind::directory;
        folder.entry->isImplicit = true;
        folder.entry->mode = 0755;
        folder.key = prefixKey;
        setFoldKey(folder, folder.entry->path);
        folder.tooDeep = static_cast<std::int64_t>(k) > limits_.maxDirectoryDepth;
        const std::size_t p = nodes_.size();
        if (!shadow_) lookup_.emplace(lookupHash(keyHash, true), p, 1, [](const PositionTable::Slot&) { return false; });
        const bool twins = joinFold(folder, p, keyHash);
        nodes_.push_back(std::move(folder));
        appendToShadow(p);
        if (twins || sharedFoldKeys_ > 0) dropShadow();
        return true;
    }

    // The fold key; for ASCII names simply the path key in lower case, since "/" stays itself.
    // Most names fold to themselves, and then the path key serves.
    static void setFoldKey(Node& node, const std::vector<std::string>& components) {
        const std::string& pathKey = node.key;
        if (filekitcore::unicode::isASCII(pathKey)) {
            if (std::none_of(pathKey.begin(), pathKey.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
                node.foldAt = FoldKeyAt::pathKey;
                return;
            }
            node.ownFoldKey = filekitcore::lowercasedASCII(pathKey);
        } else {
            std::string folded = ArchiveIndexBuilder::foldKey(components);
            if (folded == pathKey) {
                node.foldAt = FoldKeyAt::pathKey;
                return;
            }
            node.ownFoldKey = std::move(folded);
        }
        node.foldAt = FoldKeyAt::own;
    }

    // The node about to be appended at `position` joins its fold key; `keyHash` is the hash of its
    // path key. While the shadow is there no fold key is shared, and the counts are left to be
    // made when it goes: a node that folds to its path key is found through the shadow's paths,
    // only the others are kept in `shadowFolds_`. True when the node's fold key is held already,
    // so that the shadow must go.
    bool joinFold(const Node& node, std::size_t position, std::uint64_t keyHash) {
        if (!shadow_) {
            countFold(node, position, keyHash);
            return false;
        }
        if (node.foldAt == FoldKeyAt::none) return false;
        const std::string_view foldKey = node.foldKey();
        if (auto found = shadow_->byPath.find(foldKey); found != shadow_->byPath.end()) {
            for (std::size_t p : found->second) {
                if (nodes_[p].foldKey() == foldKey) return true;
            }
        }
        const auto matches = [&](const PositionTable::Slot& s) { return nodes_[s.position].foldKey() == foldKey; };
        if (node.foldAt == FoldKeyAt::pathKey) return shadowFolds_.find(keyHash, matches) != nullptr;
        return !shadowFolds_.emplace(hashOf(foldKey), position, 1, matches).second;
    }

    // The node at `position` joins its fold key; `keyHash` is the hash of its path key.
    void countFold(const Node& node, std::size_t position, std::uint64_t keyHash) {
        if (node.foldAt == FoldKeyAt::none) return;
        const std::string_view foldKey = node.foldKey();
        const std::uint64_t hash = node.foldAt == FoldKeyAt::pathKey ? keyHash : hashOf(foldKey);
        auto [slot, added] = foldCounts_.emplace(hash, position, 1, [&](const PositionTable::Slot& s) {
            return nodes_[s.position].foldKey() == foldKey;
        });
        if (!added && ++slot->extra == 2) ++sharedFoldKeys_;
    }

    std::size_t foldCount(const Node& node) const {
        if (node.foldAt == FoldKeyAt::none) return 0;
        const std::string_view foldKey = node.foldKey();
        const auto* slot = foldCounts_.find(hashOf(foldKey), [&](const PositionTable::Slot& s) {
            return nodes_[s.position].foldKey() == foldKey;
        });
        return slot == nullptr ? 0 : slot->extra;
    }

    std::size_t findNode(std::string_view key, bool folder) const { return findNode(key, folder, hashOf(key)); }
    // While the shadow is there, each of its paths has one entry, since a file and a folder of
    // one path share their fold key.
    std::size_t findNode(std::string_view key, bool folder, std::uint64_t keyHash) const {
        if (shadow_) {
            auto found = shadow_->byPath.find(key);
            if (found == shadow_->byPath.end()) return PositionTable::none;
            for (std::size_t p : found->second) {
                if ((shadow_->all[p].kind == ArchiveEntryKind::directory) == folder) return p;
            }
            return PositionTable::none;
        }
        const auto* slot = lookup_.find(lookupHash(keyHash, folder), [&](const PositionTable::Slot& s) {
            return (s.extra != 0) == folder && nodes_[s.position].key == key;
        });
        return slot == nullptr ? PositionTable::none : slot->position;
    }

    std::optional<Node> linkContentOf(const ArchiveOptional<std::string>& targetKey) const {
        if (!targetKey) return std::nullopt;
        const std::size_t found = findNode(*targetKey, false);
        if (found == PositionTable::none) return std::nullopt;
        if (nodes_[found].entry->kind == ArchiveEntryKind::hardlink) {
            auto recorded = linkContentNodes_.find(found);
            if (recorded == linkContentNodes_.end()) return std::nullopt;
            return recorded->second;
        }
        return nodes_[found];
    }

    ArchiveFormat format_;
    ArchiveLimits limits_;
    std::optional<std::string> rawEntryName_;
    std::deque<Node> nodes_;  // never moved as it grows
    PositionTable lookup_;  // by path key and folder flag, once the shadow is gone
    std::unique_ptr<ArchiveIndexEntry> spare_;  // an emptied block of fields for the next node
    std::unordered_map<std::size_t, Node> linkContentNodes_;
    std::int64_t entryCount_ = 0;
    std::int64_t implicitCount_ = 0;
    bool isTruncated_ = false;
    std::int64_t pathBytes_ = 0;
    PositionTable foldCounts_;  // a node of each fold key, with the count of nodes holding it; made when the shadow goes
    PositionTable shadowFolds_;  // while the shadow is there: a node of each fold key not its path key
    std::size_t sharedFoldKeys_ = 0;                    // fold keys held by more than one node
    std::size_t hardlinkNodes_ = 0;                     // hard links ever added, replaced ones too
    std::size_t refusedCount_ = 0;
    // The index of the nodes so far, kept while the archive is plain.
    std::optional<ArchiveIndex> shadow_{std::in_place};
    bool shadowStale_ = false;  // taken by a snapshot, not made again yet
    std::string shadowParent_;  // the folder whose children list was used last
    ArchiveIndex::Positions* shadowParentList_ = nullptr;  // in the shadow; reset with it
    // Where a handed-out shadow comes back to.
    struct Returns {
        std::mutex mutex;
        std::uint64_t awaited = 0;  // the hand-out that may come back; 0 for none
        std::unique_ptr<ArchiveIndex> back;
    };
    std::shared_ptr<Returns> returns_ = std::make_shared<Returns>();
    const ArchiveIndex* lent_ = nullptr;  // the shadow handed out last, until it is taken back
    std::uint64_t generation_ = 0;
};

std::string foldComponent(const std::string& component) {
    if (filekitcore::unicode::isASCII(component)) {
        std::string out = component;
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    if (!filekitcore::unicode::isValidUTF8(component)) return component;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr) return component;
    icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(component), status);
    if (U_FAILURE(status)) return component;
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

}  // namespace

std::string ArchiveIndexBuilder::foldKey(const std::vector<std::string>& components) {
    std::vector<std::string> folded;
    folded.reserve(components.size());
    for (const auto& c : components) folded.push_back(foldComponent(c));
    return ArchiveIndex::key(folded);
}

std::string ArchiveIndexBuilder::rawEntryName(std::string_view archiveFileName) {
    for (std::string_view suffix : {std::string_view(".gz"), std::string_view(".bz2"), std::string_view(".xz")}) {
        if (archiveFileName.size() <= suffix.size()) continue;
        std::string_view tail = archiveFileName.substr(archiveFileName.size() - suffix.size());
        bool matches = true;
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != suffix[i]) matches = false;
        }
        if (matches) return std::string(archiveFileName.substr(0, archiveFileName.size() - suffix.size()));
    }
    return "data";
}

std::string ArchiveIndexBuilder::displayName(std::string_view raw) {
    if (raw.empty()) return "(leer)";
    // Valid UTF-8 from here on: every byte below 0x80 is a code point of its own.
    const std::string text = filekitcore::unicode::withReplacementCharacters(raw);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '/') {
            out += "\xE2\x88\x95";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\xEF\xBF\xBD";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

// The entries the whole archive will give, from the share of its bytes read so far.
std::size_t expectedEntries(const BuildState& state, const ArchiveReader& reader,
                            const std::optional<std::int64_t>& totalBytes, const ArchiveLimits& limits) {
    const auto nodes = static_cast<double>(state.nodeCount());
    const std::int64_t consumed = reader.bytesConsumed();
    double expected = nodes * 2;
    if (totalBytes && consumed > 0 && *totalBytes > consumed) {
        expected = nodes * static_cast<double>(*totalBytes) / static_cast<double>(consumed) * 1.05;
    } else if (totalBytes && consumed >= *totalBytes) {
        expected = nodes;
    }
    return static_cast<std::size_t>(std::min(expected, static_cast<double>(std::max<std::int64_t>(limits.maxEntries, 0))));
}

}  // namespace

std::expected<ArchiveIndex, filekitcore::AnyError> ArchiveIndexBuilder::build(
    ArchiveReader& reader, const ArchiveLimits& limits, const std::optional<std::string>& rawEntryName,
    const PartialPolicy& partials, const ArchiveIndexProgressFunction& progress, filekitcore::Clock& clock,
    std::stop_token stop) {
    const auto minInterval = std::chrono::duration_cast<filekitcore::ClockDuration>(
        std::chrono::duration<double>(partials.minInterval));
    auto lastPublication = clock.now();
    const std::optional<std::int64_t> totalBytes = reader.totalBytes();
    if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));

    std::optional<BuildState> state;
    std::int64_t sinceLast = 0;
    while (true) {
        auto next = reader.nextEntry();
        if (!next) return std::unexpected(AnyError(next.error()));
        if (!*next) break;
        if (!state) state.emplace(reader.format().value_or(ArchiveFormat::tar), limits, rawEntryName);
        if (!state->add(**next)) break;
        if (state->shadowNearlyFull()) state->growShadow(expectedEntries(*state, reader, totalBytes, limits));
        ++sinceLast;
        if (progress && sinceLast >= partials.everyEntries) {
            const auto now = clock.now();
            if (now - lastPublication >= minInterval) {
                auto snapshot = state->snapshot(false);
                progress(ArchiveIndexProgress{reader.bytesConsumed(), totalBytes, state->entryCount(),
                                              std::move(snapshot)});
                state->refreshShadow(expectedEntries(*state, reader, totalBytes, limits));
                // The interval runs from the end of a publication: a snapshot of a large index and
                // the listeners' work on it must not take up the whole time between two.
                lastPublication = clock.now();
                sinceLast = 0;
            }
        }
        if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
    }
    if (!state) state.emplace(reader.format().value_or(ArchiveFormat::tar), limits, rawEntryName);
    return state->finish(true);
}

}  // namespace zorvik::archivefs
