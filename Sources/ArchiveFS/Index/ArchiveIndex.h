#pragma once
// The immutable picture of one archive's entries: every entry in index order, with lookups by
// folder, by path, by hard link and by stream position. Paths are lists of decoded components;
// the tables are keyed by the path key (the components' UTF-8 bytes joined by "/").

#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Names/ArchiveName.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorvik::archivefs {

enum class ArchiveEntryMark : std::uint8_t { unsafeName, nameConflict, encrypted, notExtractable };

struct ArchiveEntryMarks {
    std::uint8_t bits = 0;

    bool contains(ArchiveEntryMark m) const { return (bits & bit(m)) != 0; }
    void insert(ArchiveEntryMark m) { bits = static_cast<std::uint8_t>(bits | bit(m)); }
    bool empty() const { return bits == 0; }
    bool operator==(const ArchiveEntryMarks&) const = default;

private:
    static std::uint8_t bit(ArchiveEntryMark m) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m)); }
};

struct ArchiveIndexEntry {
    std::string name;               // last component; the display name of a refused entry
    std::vector<std::string> path;  // decoded components; one display name for a refused entry
    std::string rawPath;            // as stored; empty for added folders
    ArchiveEntryKind kind = ArchiveEntryKind::file;
    bool isImplicit = false;        // a folder added for entries below it
    std::optional<std::int64_t> declaredSize;
    std::optional<std::int64_t> compressedSize;
    std::optional<std::chrono::system_clock::time_point> mtime;
    std::uint16_t mode = 0;
    std::optional<std::string> symlinkTarget;
    std::optional<std::string> hardlinkTarget;
    std::optional<std::vector<std::string>> hardlinkResolvedPath;
    bool isEncrypted = false;
    std::int64_t versions = 1;
    ArchiveEntryMarks marks;
    std::optional<std::int64_t> streamPosition;  // ordinal among the accepted headers
    std::optional<UnsafeNameReason> unsafeReason;
    std::optional<bool> zipHasTimeField;

    bool isFolder() const { return kind == ArchiveEntryKind::directory; }
    bool isUnsafe() const { return marks.contains(ArchiveEntryMark::unsafeName); }
    bool has(ArchiveEntryMark m) const { return marks.contains(m); }
    bool operator==(const ArchiveIndexEntry&) const = default;
};

// A list of positions in `all`, used like a vector of them. Almost every path and many folders
// hold one entry: that one is kept in place, and only longer lists take memory of their own.
class ArchivePositions {
public:
    ArchivePositions() = default;
    ArchivePositions(std::initializer_list<std::size_t> positions);
    ArchivePositions(const ArchivePositions& other);
    ArchivePositions(ArchivePositions&& other) noexcept
        : size_(std::exchange(other.size_, 0)), capacity_(std::exchange(other.capacity_, 1)), value_(other.value_) {}
    ArchivePositions& operator=(const ArchivePositions& other);
    ArchivePositions& operator=(ArchivePositions&& other) noexcept;
    ~ArchivePositions() { release(); }

    void push_back(std::size_t position) {
        if (size_ == capacity_) grow();
        data()[size_++] = position;
    }
    std::size_t* data() { return capacity_ > 1 ? value_.many : &value_.one; }
    const std::size_t* data() const { return capacity_ > 1 ? value_.many : &value_.one; }
    const std::size_t* begin() const { return data(); }
    const std::size_t* end() const { return data() + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t operator[](std::size_t i) const { return data()[i]; }
    std::size_t front() const { return data()[0]; }
    std::size_t back() const { return data()[size_ - 1]; }
    void clear() { size_ = 0; }

    bool operator==(const ArchivePositions& other) const;

private:
    void grow();
    void release() {
        if (capacity_ > 1) delete[] value_.many;
    }

    std::size_t size_ = 0;
    std::size_t capacity_ = 1;  // 1: the one position in place
    union Value {
        std::size_t one;
        std::size_t* many;
    } value_{0};
};

// Lists of positions by path key, used like a hash map: the key and list pairs in the order
// their keys came (a list stays where it is as keys are added), found through one open-addressing
// array of hashes, so that adding a key allocates nothing but the occasional growth.
class ArchivePathTable {
public:
    using Positions = ArchivePositions;
    using value_type = std::pair<std::string, Positions>;
    using iterator = std::deque<value_type>::iterator;
    using const_iterator = std::deque<value_type>::const_iterator;

    ArchivePathTable() = default;

    // The list of the key, empty when the key is new.
    Positions& operator[](std::string_view key) { return slotFor(key, std::string()); }
    Positions& operator[](const char* key) { return slotFor(key, std::string()); }
    Positions& operator[](std::string&& key) {
        const std::string_view view = key;
        return slotFor(view, std::move(key));
    }
    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != end(); }
    // The hash a key is found by; `prefetch` asks for the memory a lookup of it starts at.
    static std::uint64_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }
    void prefetch(std::uint64_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void reserve(std::size_t count);
    void clear();

    // The same keys with the same lists, in whatever order they came.
    bool operator==(const ArchivePathTable& other) const;

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t entry = none;  // in `entries_`
    };
    // The list of `key`; a new key is taken from `owned` when that holds it, else copied.
    Positions& slotFor(std::string_view key, std::string&& owned);
    std::size_t slotIndex(std::string_view key, std::uint64_t hash) const;
    void grow(std::size_t slots);

    std::deque<value_type> entries_;
    std::vector<Slot> slots_;  // a power of two in size, at most seven eighths used
};

struct ArchiveIndex {
    using Positions = ArchivePathTable::Positions;

    std::vector<ArchiveIndexEntry> all;
    ArchivePathTable children;  // folder key -> entries directly inside
    ArchivePathTable byPath;    // path key -> entries at that path
    bool isComplete = true;
    bool isTruncated = false;
    std::int64_t entryCount = 0;
    std::unordered_map<std::int64_t, ArchiveIndexEntry> linkContents;  // by the hard link's position

    static ArchiveIndex empty() { return {}; }

    // The UTF-8 bytes of the components joined by "/".
    static std::string key(const std::vector<std::string>& components);
    // The same key written into `into` (cleared first), for callers that reuse one buffer.
    static void key(const std::vector<std::string>& components, std::string& into);

    // Non-folders first, then folders, each in index order.
    std::vector<const ArchiveIndexEntry*> entriesAt(const std::vector<std::string>& path) const;
    const ArchiveIndexEntry* entryAt(const std::vector<std::string>& path) const;
    // The entries directly inside the folder, in index order.
    std::vector<const ArchiveIndexEntry*> entriesIn(const std::vector<std::string>& folder) const;
    // The entry holding a hard link's data; none for any other entry.
    const ArchiveIndexEntry* linkContent(const ArchiveIndexEntry& entry) const;
    // The file entry met at this position of a sequential read, also an older version a link uses.
    const ArchiveIndexEntry* fileEntry(std::int64_t streamPosition) const;

    const std::vector<ArchiveIndexEntry>& allEntries() const { return all; }
};

}  // namespace zorvik::archivefs
