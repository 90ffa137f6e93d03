#pragma once
// The words a folder comparison is asked for, reported and kept in: rows and their identity,
// states and skip reasons, sync directions, the engine's events, the outcome of a run, progress,
// display filters and the marks a sync leaves. Plain values, copied freely between the engine's
// threads and the main thread; their German texts are in CompareTexts.cpp.

#include "Commands/Compare/CompareOptions.h"
#include "Commands/CompareSide.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::commands {

// The sync direction of one row. A row that cannot carry a direction holds none (an empty
// optional), which is not the same as `undecided`.
enum class CompareDirection : std::uint8_t {
    toRight,    // copy the left entry over the right one
    toLeft,     // copy the right entry over the left one
    undecided,  // takes part in a sync, no copy direction chosen
};

// Why an entry was not compared.
enum class CompareSkipReason : std::uint8_t {
    unreadable,
    cloud,
    otherDevice,
    noAnswer,
    dataless,
    depthLimit,
    unsafeName,
    notExtractable,
    sizeUnknown,
};

std::string userText(CompareSkipReason reason);

// The verdict on one row. `skipReason` is set exactly for `notCompared`.
struct CompareState {
    enum class Kind : std::uint8_t {
        same,
        different,
        probablySame,
        onlyLeft,
        onlyRight,
        nameConflict,
        kindMismatch,
        notCompared,
    };

    Kind kind = Kind::same;
    std::optional<CompareSkipReason> skipReason;

    static CompareState same() { return {Kind::same, std::nullopt}; }
    static CompareState different() { return {Kind::different, std::nullopt}; }
    static CompareState probablySame() { return {Kind::probablySame, std::nullopt}; }
    static CompareState onlyLeft() { return {Kind::onlyLeft, std::nullopt}; }
    static CompareState onlyRight() { return {Kind::onlyRight, std::nullopt}; }
    static CompareState nameConflict() { return {Kind::nameConflict, std::nullopt}; }
    static CompareState kindMismatch() { return {Kind::kindMismatch, std::nullopt}; }
    static CompareState notCompared(CompareSkipReason reason) { return {Kind::notCompared, reason}; }

    bool is(Kind k) const { return kind == k; }
    // The reason counts only for `notCompared`.
    bool operator==(const CompareState& other) const {
        return kind == other.kind && (kind != Kind::notCompared || skipReason == other.skipReason);
    }
};

// The identity of a row within one comparison: the entry's path below the two roots and, for
// name conflicts, a variant that tells apart rows of the same path (0 for every other row).
// Components compare by their bytes, as the volumes that keep names as bytes tell entries apart
// ("über" composed and decomposed are two rows).
struct CompareRowID {
    std::vector<std::string> relativePath;
    std::int64_t variant = 0;

    bool operator==(const CompareRowID& other) const;
};

// One result row.
struct CompareRow {
    CompareRowID id;
    std::vector<std::string> relativePath;  // always id.relativePath
    std::optional<filekitcore::FileItem> left{};
    std::optional<filekitcore::FileItem> right{};
    CompareState state{};
    bool contentChecked = false;  // the verdict rests on the contents (read, or two empty files)
    bool isFolder = false;        // a folder on at least one side
    bool isBundle = false;
    bool insideBundle = false;
    std::optional<CompareDirection> direction{};  // none: the row cannot carry one
    bool wasEntered = false;                    // the folder pair was listed
    bool hasUnlistedEntries = false;            // hidden or reserved entries were left out
    bool hiddenNotCopied = false;               // set only by re-evaluation; keeps the folder from `same`
    bool timeIsLocal = false;                   // a side's time is a wall-clock time without a zone

    // All fields; the path components as CompareRowID compares them.
    bool operator==(const CompareRow& other) const;
};

// Why a run ended without covering everything. `endpoint` is set exactly for `connectionLost`.
struct CompareEndReason {
    enum class Kind : std::uint8_t { cancelled, connectionLost, tooManyStalledListings, entriesSkipped };

    Kind kind = Kind::cancelled;
    std::optional<filekitcore::FSEndpoint> endpoint;

    static CompareEndReason cancelled() { return {Kind::cancelled, std::nullopt}; }
    static CompareEndReason connectionLost(filekitcore::FSEndpoint e) { return {Kind::connectionLost, std::move(e)}; }
    static CompareEndReason tooManyStalledListings() { return {Kind::tooManyStalledListings, std::nullopt}; }
    static CompareEndReason entriesSkipped() { return {Kind::entriesSkipped, std::nullopt}; }

    // The display name of a server endpoint, none when the caller knows none.
    using ServerName = std::function<std::optional<std::string>(const filekitcore::FSEndpoint&)>;
    std::string userText(const ServerName& serverName) const;

    bool operator==(const CompareEndReason& other) const {
        return kind == other.kind && (kind != Kind::connectionLost || endpoint == other.endpoint);
    }
};

// A failure that stops a run before it has walked anything. `errnoValue` only for `rootUnreadable`.
struct CompareError final : filekitcore::ErrorOf<CompareError> {
    enum class Kind : std::uint8_t { rootUnreadable, rootNotAFolder, archiveTruncated, archiveChangedOnServer };

    Kind kind = Kind::rootUnreadable;
    CompareSide side = CompareSide::left;
    std::optional<std::int32_t> errnoValue;

    CompareError() = default;
    CompareError(Kind k, CompareSide s, std::optional<std::int32_t> e) : kind(k), side(s), errnoValue(e) {}

    static CompareError rootUnreadable(CompareSide s, std::optional<std::int32_t> e) {
        return {Kind::rootUnreadable, s, e};
    }
    static CompareError rootNotAFolder(CompareSide s) { return {Kind::rootNotAFolder, s, std::nullopt}; }
    static CompareError archiveTruncated(CompareSide s) { return {Kind::archiveTruncated, s, std::nullopt}; }
    static CompareError archiveChangedOnServer(CompareSide s) {
        return {Kind::archiveChangedOnServer, s, std::nullopt};
    }

    // The errno never shows.
    std::string userText() const;
    std::string describe() const override;

    bool operator==(const CompareError& other) const {
        return kind == other.kind && side == other.side &&
               (kind != Kind::rootUnreadable || errnoValue == other.errnoValue);
    }
};

// What the engine sends its caller, in the order of sending. Only passed on, never compared.
struct CompareEvent {
    // New rows in walk order; never empty.
    struct Rows {
        std::vector<CompareRow> rows;
    };
    // The counters so far: folder pairs opened, non-folder pairs, bytes read (both sides).
    struct Progress {
        std::int64_t folders = 0;
        std::int64_t files = 0;
        std::int64_t bytes = 0;
    };
    // The last event of a run; `complete` exactly when there is no reason.
    struct End {
        bool complete = true;
        std::optional<CompareEndReason> reason;
    };

    std::variant<Rows, Progress, End> value;
};

// The result of a run as the store keeps it.
struct CompareOutcome {
    struct Complete {
        bool operator==(const Complete&) const = default;
    };
    struct Incomplete {
        CompareEndReason reason;
        bool operator==(const Incomplete&) const = default;
    };
    struct Failed {
        CompareError error;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Complete, Incomplete, Failed> value;

    static CompareOutcome complete() { return {Complete{}}; }
    static CompareOutcome incomplete(CompareEndReason r) { return {Incomplete{std::move(r)}}; }
    static CompareOutcome failed(CompareError e) { return {Failed{std::move(e)}}; }

    // None for a complete run; the error's text for a failed one; "unvollständig (…)" otherwise.
    std::optional<std::string> incompleteText(const CompareEndReason::ServerName& serverName) const;

    bool operator==(const CompareOutcome&) const = default;
};

// The store's progress counters, as the last progress event gave them.
struct CompareProgress {
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;

    bool operator==(const CompareProgress&) const = default;
};

// The display filters, in the order of the filter bar.
enum class CompareFilter : std::uint8_t { differences, different, unclear, onlyLeft, onlyRight, same, all };

// Every filter, in that order.
inline constexpr CompareFilter allCompareFilters[] = {CompareFilter::differences, CompareFilter::different,
                                        CompareFilter::unclear,     CompareFilter::onlyLeft,
                                        CompareFilter::onlyRight,   CompareFilter::same,
                                        CompareFilter::all};

// Which states a filter shows, and its bit in the display's filter masks.
namespace CompareFilterRules {
bool accepts(CompareFilter filter, const CompareState& state);
std::uint8_t maskBit(CompareFilter filter);
// The union of the bits of every filter that accepts `state`.
std::uint8_t mask(const CompareState& state);
}  // namespace CompareFilterRules

namespace CompareFilterText {
std::string title(CompareFilter filter);
// The title, ": " and the count.
std::string label(CompareFilter filter, std::int64_t count);
std::string segmentLabel(const std::string& title, std::int64_t count);
}  // namespace CompareFilterText

// What a sync left on a row. `errnoValue` only for `failed`.
struct CompareSyncMark {
    enum class Kind : std::uint8_t { changedSinceCompare, failed, incompleteBundle };

    Kind kind = Kind::changedSinceCompare;
    std::optional<std::int32_t> errnoValue;

    static CompareSyncMark changedSinceCompare() { return {Kind::changedSinceCompare, std::nullopt}; }
    static CompareSyncMark failed(std::optional<std::int32_t> e) { return {Kind::failed, e}; }
    static CompareSyncMark incompleteBundle() { return {Kind::incompleteBundle, std::nullopt}; }

    bool operator==(const CompareSyncMark& other) const {
        return kind == other.kind && (kind != Kind::failed || errnoValue == other.errnoValue);
    }
};

// The texts the compare store shows for a run.
namespace CompareRunText {
// "Vergleich: <left name> ↔ <right name>"; a root without components is named "/" when absolute.
std::string activityTitle(const filekitcore::FSPath& left, const filekitcore::FSPath& right);
// "Ordner: n, Dateien: m", with ", gelesen: <bytes>" when asked for and some bytes were read.
std::string progressText(const CompareProgress& progress, bool withBytes);
}  // namespace CompareRunText

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::CompareState> {
    std::size_t operator()(const zorvik::commands::CompareState& s) const noexcept;
};
template <>
struct std::hash<zorvik::commands::CompareRowID> {
    std::size_t operator()(const zorvik::commands::CompareRowID& id) const noexcept;
};
template <>
struct std::hash<zorvik::commands::CompareRow> {
    std::size_t operator()(const zorvik::commands::CompareRow& row) const noexcept;
};
template <>
struct std::hash<zorvik::commands::CompareEndReason> {
    std::size_t operator()(const zorvik::commands::CompareEndReason& r) const noexcept;
};
template <>
struct std::hash<zorvik::commands::CompareError> {
    std::size_t operator()(const zorvik::commands::CompareError& e) const noexcept;
};
template <>
struct std::hash<zorvik::commands::CompareOutcome> {
    std::size_t operator()(const zorvik::commands::CompareOutcome& o) const noexcept;
};
template <>
struct std::hash<zorvik::commands::CompareProgress> {
    std::size_t operator()(const zorvik::commands::CompareProgress& p) const noexcept;
};
template <>
struct std::hash<zorvik::commands::CompareSyncMark> {
    std::size_t operator()(const zorvik::commands::CompareSyncMark& m) const noexcept;
};
