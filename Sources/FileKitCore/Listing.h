#pragma once
// Values that flow out of a backend while it lists or watches a folder.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {

// An entry that the listing found but could not read.
struct SkippedEntry {
    std::string name;
    std::int32_t errnoValue = 0;
    bool operator==(const SkippedEntry&) const = default;
};

// What a listing could not read: the first `maxReportedSkips` entries and the total count.
struct ListingSummary {
    static constexpr std::size_t maxReportedSkips = 1000;

    std::vector<SkippedEntry> skipped;
    std::int64_t skippedCount = 0;

    ListingSummary() = default;
    explicit ListingSummary(std::vector<SkippedEntry> s)
        : skipped(std::move(s)), skippedCount(static_cast<std::int64_t>(skipped.size())) {}
    ListingSummary(std::vector<SkippedEntry> s, std::int64_t count) : skipped(std::move(s)), skippedCount(count) {}

    bool skippedListIsTruncated() const { return static_cast<std::int64_t>(skipped.size()) < skippedCount; }
    bool operator==(const ListingSummary&) const = default;
};

// One event of a listing stream: a batch of entries, or the end with its summary.
struct ListingEvent {
    struct Batch {
        std::vector<FileItem> items;
        bool operator==(const Batch&) const = default;
    };
    struct End {
        ListingSummary summary;
        bool operator==(const End&) const = default;
    };
    std::variant<Batch, End> value;

    static ListingEvent batch(std::vector<FileItem> items) { return {Batch{std::move(items)}}; }
    static ListingEvent end(ListingSummary s = {}) { return {End{std::move(s)}}; }
    bool isEnd() const { return std::holds_alternative<End>(value); }
    const std::vector<FileItem>* items() const {
        auto* b = std::get_if<Batch>(&value);
        return b ? &b->items : nullptr;
    }
    const ListingSummary* summary() const {
        auto* e = std::get_if<End>(&value);
        return e ? &e->summary : nullptr;
    }
    bool operator==(const ListingEvent&) const = default;
};

struct ListingOptions {
    // Whether the caller uses more of an entry than its name and kind. Where the folder's own
    // records tell an entry's kind, an entry for which this answers false may come with its name
    // and kind alone, every other field as a new FileItem has it: the backend saves examining it
    // (a walk that looks for names examines only the entries it finds). Called on the listing's
    // thread. Unset: every entry is examined.
    using EntryFilter = std::function<bool(std::string_view name, FileKind kind)>;

    ListingOptions() = default;
    explicit ListingOptions(bool detects) : detectsAppleDouble(detects) {}

    bool detectsAppleDouble = false;
    EntryFilter examines;
    // How many entries the backend may examine at once, for a caller that waits for the whole
    // listing of a folder that may hold many entries. The backend may examine fewer; 1: as the
    // backend sees fit for the folder's volume.
    std::size_t examinedAtOnce = 1;
    static ListingOptions standard() { return {}; }
};

// A watch notice: the listing of `path` may no longer be current.
struct FSChange {
    FSPath path;
    static FSChange invalidated(FSPath p) { return {std::move(p)}; }
    bool operator==(const FSChange&) const = default;
};

// One entry of a recursive listing.
struct FlatEntry {
    FSPath path;
    FileItem item;
    std::vector<std::string> relativePath;
};

}  // namespace zorvik::filekitcore
