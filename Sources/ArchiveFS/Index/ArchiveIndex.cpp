#include "ArchiveFS/Index/ArchiveIndex.h"

#include <algorithm>

namespace zorvik::archivefs {

ArchivePositions::ArchivePositions(std::initializer_list<std::size_t> positions) {
    for (std::size_t p : positions) push_back(p);
}

ArchivePositions::ArchivePositions(const ArchivePositions& other) {
    for (std::size_t p : other) push_back(p);
}

ArchivePositions& ArchivePositions::operator=(const ArchivePositions& other) {
    if (this != &other) {
        clear();
        for (std::size_t p : other) push_back(p);
    }
    return *this;
}

ArchivePositions& ArchivePositions::operator=(ArchivePositions&& other) noexcept {
    if (this != &other) {
        release();
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 1);
        value_ = other.value_;
    }
    return *this;
}

void ArchivePositions::grow() {
    const std::uint32_t capacity = capacity_ > 1 ? capacity_ * 2 : 4;
    auto* many = new std::size_t[capacity];
    std::copy(begin(), end(), many);
    release();
    value_.many = many;
    capacity_ = capacity;
}

bool ArchivePositions::operator==(const ArchivePositions& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
}

std::size_t ArchivePathTable::slotIndex(std::string_view key, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry == none || (slot.hash == low && entries_[slot.entry].first == key)) return i;
    }
}

ArchivePathTable::Positions& ArchivePathTable::slotFor(std::string_view key, std::string&& owned) {
    if ((entries_.size() + 1) * 8 > slots_.size() * 7) grow(std::max<std::size_t>(16, slots_.size() * 2));
    const std::uint64_t hash = hashOf(key);
    Slot& slot = slots_[slotIndex(key, hash)];
    if (slot.entry != none) return entries_[slot.entry].second;
    slot = Slot{static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(entries_.size())};
    // `key` may view `owned`: the string is made before `owned` is moved from.
    if (owned.data() == key.data() && owned.size() == key.size()) {
        entries_.emplace_back(std::move(owned), Positions());
    } else {
        entries_.emplace_back(std::string(key), Positions());
    }
    return entries_.back().second;
}

ArchivePathTable::iterator ArchivePathTable::find(std::string_view key) {
    if (slots_.empty()) return entries_.end();
    const Slot& slot = slots_[slotIndex(key, hashOf(key))];
    return slot.entry == none ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(slot.entry);
}

ArchivePathTable::const_iterator ArchivePathTable::find(std::string_view key) const {
    if (slots_.empty()) return entries_.end();
    const Slot& slot = slots_[slotIndex(key, hashOf(key))];
    return slot.entry == none ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(slot.entry);
}

void ArchivePathTable::reserve(std::size_t count) {
    std::size_t size = 16;
    while (size * 7 < count * 8) size *= 2;
    if (size > slots_.size()) grow(size);
}

void ArchivePathTable::clear() {
    entries_.clear();
    slots_.clear();
}

void ArchivePathTable::grow(std::size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    const std::size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (slot.entry == none) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].entry != none) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

bool ArchivePathTable::operator==(const ArchivePathTable& other) const {
    if (size() != other.size()) return false;
    for (const auto& [key, positions] : entries_) {
        auto found = other.find(key);
        if (found == other.end() || found->second != positions) return false;
    }
    return true;
}

std::string ArchiveIndex::key(const std::vector<std::string>& components) {
    std::size_t size = components.empty() ? 0 : components.size() - 1;
    for (const auto& c : components) size += c.size();
    std::string out;
    out.reserve(size);
    key(components, out);
    return out;
}

void ArchiveIndex::key(const std::vector<std::string>& components, std::string& into) {
    into.clear();
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) into.push_back('/');
        into += components[i];
    }
}

std::vector<const ArchiveIndexEntry*> ArchiveIndex::entriesAt(const std::vector<std::string>& path) const {
    std::vector<const ArchiveIndexEntry*> out;
    auto found = byPath.find(key(path));
    if (found == byPath.end()) return out;
    for (std::size_t p : found->second) out.push_back(&all[p]);
    std::stable_partition(out.begin(), out.end(), [](const ArchiveIndexEntry* e) { return !e->isFolder(); });
    return out;
}

const ArchiveIndexEntry* ArchiveIndex::entryAt(const std::vector<std::string>& path) const {
    auto entries = entriesAt(path);
    return entries.empty() ? nullptr : entries.front();
}

std::vector<const ArchiveIndexEntry*> ArchiveIndex::entriesIn(const std::vector<std::string>& folder) const {
    std::vector<const ArchiveIndexEntry*> out;
    auto found = children.find(key(folder));
    if (found == children.end()) return out;
    out.reserve(found->second.size());
    for (std::size_t p : found->second) out.push_back(&all[p]);
    return out;
}

const ArchiveIndexEntry* ArchiveIndex::linkContent(const ArchiveIndexEntry& entry) const {
    if (entry.kind != ArchiveEntryKind::hardlink || !entry.streamPosition) return nullptr;
    auto found = linkContents.find(*entry.streamPosition);
    return found == linkContents.end() ? nullptr : &found->second;
}

const ArchiveIndexEntry* ArchiveIndex::fileEntry(std::int64_t streamPosition) const {
    for (const auto& e : all) {
        if (e.streamPosition == streamPosition && e.kind == ArchiveEntryKind::file) return &e;
    }
    for (const auto& [position, e] : linkContents) {
        if (e.streamPosition == streamPosition && e.kind == ArchiveEntryKind::file) return &e;
    }
    return nullptr;
}

}  // namespace zorvik::archivefs
