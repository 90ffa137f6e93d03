#pragma once
// Where a tab is, and the row its cursor can stand on.

#include "Commands/CompareSide.h"
#include "Commands/Pane/SearchResultsID.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <optional>
#include <variant>

namespace zorvik::commands {

struct FSLocation {
    filekitcore::FSPath path;                    // the folder shown; for a result list, the list's root
    std::optional<SearchResultsID> results;      // set while the tab shows a result list
    std::optional<CompareSide> comparison;       // set while the tab shows one side of a comparison

    FSLocation() = default;
    explicit FSLocation(filekitcore::FSPath p, std::optional<SearchResultsID> r = std::nullopt,
                        std::optional<CompareSide> c = std::nullopt)
        : path(std::move(p)), results(r), comparison(c) {}

    // A result list or a comparison side rather than a plain folder.
    bool isVirtual() const { return results.has_value() || comparison.has_value(); }
    bool isArchiveLocation() const { return path.isArchive(); }

    bool operator==(const FSLocation&) const = default;
};

// A row of a pane's list: the parent row (".."), or the entry with an identity.
struct CursorRow {
    struct Parent {
        bool operator==(const Parent&) const = default;
    };
    std::variant<Parent, filekitcore::FileID> value;

    static CursorRow parent() { return CursorRow{Parent{}}; }
    static CursorRow item(filekitcore::FileID id) { return CursorRow{std::move(id)}; }

    bool isParent() const { return std::holds_alternative<Parent>(value); }
    const filekitcore::FileID* itemID() const { return std::get_if<filekitcore::FileID>(&value); }
    bool isItem(const filekitcore::FileID& id) const {
        auto* own = itemID();
        return own != nullptr && *own == id;
    }

    bool operator==(const CursorRow&) const = default;
};

// The state of the listing of a tab's location.
struct ListingState {
    enum class Kind : std::uint8_t { idle, loading, complete, failed };

    Kind kind = Kind::idle;
    std::int64_t skipped = 0;     // complete: entries the listing had to skip
    std::int32_t errnoValue = 0;  // failed: the error number

    static ListingState idle() { return {}; }
    static ListingState loading() { return {Kind::loading, 0, 0}; }
    static ListingState complete(std::int64_t skipped) { return {Kind::complete, skipped, 0}; }
    static ListingState failed(std::int32_t errnoValue) { return {Kind::failed, 0, errnoValue}; }

    bool isIdle() const { return kind == Kind::idle; }
    bool isLoading() const { return kind == Kind::loading; }
    bool isComplete() const { return kind == Kind::complete; }
    bool isFailed() const { return kind == Kind::failed; }

    bool operator==(const ListingState&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::FSLocation> {
    std::size_t operator()(const zorvik::commands::FSLocation& l) const noexcept;
};
template <>
struct std::hash<zorvik::commands::CursorRow> {
    std::size_t operator()(const zorvik::commands::CursorRow& r) const noexcept;
};
template <>
struct std::hash<zorvik::commands::ListingState> {
    std::size_t operator()(const zorvik::commands::ListingState& s) const noexcept;
};
