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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

// An optional value kept in a heap block of its own: one pointer in place, for the fields that
// almost every entry leaves empty (a link's target, a hard link's resolved path). Used like
// std::optional, and copied with its value.
template <class T>
class ArchiveOptional {
public:
    ArchiveOptional() = default;
    ArchiveOptional(std::nullopt_t) {}
    ArchiveOptional(const T& value) : value_(std::make_unique<T>(value)) {}
    ArchiveOptional(T&& value) : value_(std::make_unique<T>(std::move(value))) {}
    ArchiveOptional(const std::optional<T>& value) : value_(value ? std::make_unique<T>(*value) : nullptr) {}
    ArchiveOptional(std::optional<T>&& value) : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
    ArchiveOptional(const ArchiveOptional& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    ArchiveOptional(ArchiveOptional&&) noexcept = default;
    ArchiveOptional& operator=(const ArchiveOptional& other) {
        if (this != &other) assign(other.value_.get());
        return *this;
    }
    ArchiveOptional& operator=(ArchiveOptional&&) noexcept = default;
    ArchiveOptional& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }
    ArchiveOptional& operator=(const std::optional<T>& value) {
        assign(value ? &*value : nullptr);
        return *this;
    }
    template <class U = T>
        requires(!std::is_same_v<std::remove_cvref_t<U>, ArchiveOptional> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> && std::is_assignable_v<T&, U &&> &&
                 std::is_constructible_v<T, U &&>)
    ArchiveOptional& operator=(U&& value) {
        if (value_) {
            *value_ = std::forward<U>(value);
        } else {
            value_ = std::make_unique<T>(std::forward<U>(value));
        }
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return value_ != nullptr; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    template <class U>
    T value_or(U&& fallback) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    void reset() { value_.reset(); }
    std::optional<T> optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    bool operator==(const ArchiveOptional& other) const {
        return value_ && other.value_ ? *value_ == *other.value_ : value_ == other.value_;
    }
    bool operator==(std::nullopt_t) const { return !value_; }
    bool operator==(const std::optional<T>& other) const {
        return value_ && other ? *value_ == *other : has_value() == other.has_value();
    }
    template <class U>
        requires(!std::is_same_v<U, ArchiveOptional> && !std::is_same_v<U, std::optional<T>> &&
                 !std::is_same_v<U, std::nullopt_t>)
    bool operator==(const U& other) const {
        return value_ && *value_ == other;
    }

private:
    void assign(const T* value) {
        if (value == nullptr) {
            value_.reset();
        } else if (value_) {
            *value_ = *value;
        } else {
            value_ = std::make_unique<T>(*value);
        }
    }

    std::unique_ptr<T> value_;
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
    ArchiveOptional<std::string> symlinkTarget;
    ArchiveOptional<std::string> hardlinkTarget;
    ArchiveOptional<std::vector<std::string>> hardlinkResolvedPath;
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

    // Counts of 32 bits: an index holds far fewer entries than that, and the list takes 16 bytes.
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 1;  // 1: the one position in place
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
    static constexpr std::uint32_t none = static_cast<std::uint32_t>(-1);
    // The low half of the key's hash, which also places the slot, and the key's place in `entries_`.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = none;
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
