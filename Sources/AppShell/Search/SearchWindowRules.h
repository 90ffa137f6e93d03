#pragma once
// The rules of the search window's criteria head that need no widget: the draft of the criteria
// edited as text, its reading from and writing into the query, byte counts as typed, and when
// the advanced criteria count as refined and the hits may be handed over.

#include "Commands/Search/SearchWindowStore.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvik::appshell {

enum class SizeUnit : std::uint8_t { kib, mib, gib };

namespace SizeUnits {
inline constexpr std::array<SizeUnit, 3> all{SizeUnit::kib, SizeUnit::mib, SizeUnit::gib};
// "KiB", "MiB", "GiB".
std::string_view rawValue(SizeUnit unit);
std::optional<SizeUnit> fromRawValue(std::string_view text);
std::int64_t multiplier(SizeUnit unit);
// GiB for a whole multiple of 1 GiB, else MiB for a whole multiple of 1 MiB, else KiB.
SizeUnit fitting(std::int64_t bytes);
}  // namespace SizeUnits

// The criteria the head edits as text and switches; root, name pattern and hidden entries are
// edited in the query directly.
struct SearchDraft {
    using Date = std::chrono::system_clock::time_point;

    std::string content;
    bool isRegex = false;
    bool caseSensitive = false;
    std::string minSize;
    SizeUnit minUnit = SizeUnit::mib;
    std::string maxSize;
    SizeUnit maxUnit = SizeUnit::mib;
    bool afterEnabled = false;
    Date after;
    bool beforeEnabled = false;
    Date before;
    std::int64_t depth = 0;  // 0: unlimited
    std::string cap;         // MiB as typed

    // Both dates at `now`.
    explicit SearchDraft(Date now = std::chrono::system_clock::now()) : after(now), before(now) {}
    bool operator==(const SearchDraft&) const = default;
};

namespace SearchWindowRules {

// A typed size: blanks and tabs trimmed, then an optional sign and ASCII digits only; none for an
// empty, unreadable or negative text and for a product outside the signed 64-bit range.
std::optional<std::int64_t> bytes(std::string_view text, SizeUnit unit);
// A byte count as text and unit; none, 0 or negative give an empty text in MiB. KiB drops the
// remainder below 1024.
std::pair<std::string, SizeUnit> split(std::optional<std::int64_t> bytes);

// `draft` with the query's criteria read in; a date bound the query lacks leaves the draft's
// switch and date as they were.
SearchDraft load(const search::SearchQuery& query, SearchDraft draft);
// `query` with the draft's criteria written in; root, name pattern, hidden entries and cloud
// roots stay as the query has them.
search::SearchQuery apply(const SearchDraft& draft, search::SearchQuery query);

// Whether any advanced criterion differs from a fresh query's.
bool advancedIsRefined(const search::SearchQuery& query);
// Whether the store's hits may go to a pane now.
bool handOverEnabled(const commands::SearchWindowStore::State& state, bool hasHits);

// The root as the field shows it: "/" for an absolute path, then the components joined by "/".
std::string rootText(const filekitcore::FSPath& root);
// A typed root on the endpoint of the current one.
filekitcore::FSPath rootFromText(std::string_view text, const filekitcore::FSPath& current);

}  // namespace SearchWindowRules

}  // namespace zorvik::appshell
