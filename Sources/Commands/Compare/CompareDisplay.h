#pragma once
// How the result lists of a comparison show its rows: the tree order of the rows (folders first,
// names without regard to case), the rows a filter and a search text let through with the count
// of every filter, and the copy direction a folder stands for. Plain values built by pure
// functions, usable on any thread; positions are 32-bit.

#include "Commands/Compare/CompareModel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {

// What ordering a row needs: its sort key (per path component "0" for a folder component or "1"
// for a file's own name, the lower-cased NFC name, U+0000 and the NFC name; the components joined
// by U+0000; compared bytewise, which is code point order) and whether it can be a parent.
struct CompareSortEntry {
    std::string key;
    std::int32_t depth = 0;  // number of path components
    bool isFolder = false;
    bool variantZero = true;

    static CompareSortEntry of(const CompareRow& row);
    bool operator==(const CompareSortEntry&) const = default;
};

// Makes the sort entries of rows in walk order, reusing the key pieces of the leading components
// the row shares with the one before it.
class CompareSortKeys {
public:
    CompareSortEntry make(const CompareRow& row);

private:
    std::vector<std::string> components_;
    std::vector<std::string> pieces_;  // lower-cased NFC name, U+0000, NFC name
};

// Sort entries by row index in chunks of `chunkSize`. A chunk that a background build holds is
// never written again: whoever changes one copies it first.
using CompareSortChunk = std::vector<CompareSortEntry>;
using CompareSortChunks = std::vector<std::shared_ptr<CompareSortChunk>>;
inline constexpr std::size_t compareSortChunkSize = 512;

struct CompareStructure {
    std::int64_t rowCount = 0;                  // built from the first rowCount rows
    std::vector<std::int32_t> order;            // row indices in display order
    std::vector<std::int32_t> parent;           // by sorted position: the parent's sorted position or -1
    std::vector<std::uint8_t> isLeaf;           // by sorted position: 1 when no row has it as parent
    std::vector<std::int32_t> sortedIndexOfRow; // by row index

    static CompareStructure build(const std::vector<CompareRow>& rows);
    // From the entries of the first `count` rows.
    static CompareStructure build(const CompareSortChunks& chunks, std::int64_t count);

    bool operator==(const CompareStructure&) const = default;
};

// A number per filter.
struct CompareCounts {
    std::array<std::int64_t, 7> values{};

    std::int64_t operator[](CompareFilter filter) const { return values[static_cast<std::size_t>(filter)]; }
    std::int64_t& operator[](CompareFilter filter) { return values[static_cast<std::size_t>(filter)]; }
    bool operator==(const CompareCounts&) const = default;
};

// The paths of rows as the search compares them (case and diacritics folded), by row index, in one
// text: each path followed by U+0000, which no name holds. Rows are appended in row order; a row
// replaced by one with the same id keeps its folded path.
class CompareSearchIndex {
public:
    void append(const CompareRow& row);
    std::size_t count() const { return starts_.size(); }
    std::string_view path(std::size_t rowIndex) const;
    // Sets hits[r] for every row r below count() whose path holds `foldedSearch`.
    void markMatches(const std::string& foldedSearch, std::vector<std::uint8_t>& hits) const;

private:
    std::string text_;
    std::vector<std::uint64_t> starts_;
    std::vector<std::string> components_;
    std::vector<std::string> folded_;
};

struct CompareShown {
    CompareFilter filter = CompareFilter::differences;
    std::string search;
    std::vector<std::int32_t> shown;               // sorted positions of the shown rows, ascending
    std::vector<std::int32_t> shownIndexOfSorted;  // by sorted position: display index or -1
    CompareCounts counts;                          // leaves each filter accepts

    // `index`, when given, holds at least the structure's rows.
    static CompareShown build(const std::vector<CompareRow>& rows, const CompareStructure& structure,
                              CompareFilter filter, const std::string& search,
                              const CompareSearchIndex* index = nullptr);
};

// The direction a list row displays.
struct CompareDirectionShown {
    enum class Kind : std::uint8_t { direction, noDirection, mixed };

    Kind kind = Kind::noDirection;
    CompareDirection value = CompareDirection::undecided;  // for `direction` only

    static CompareDirectionShown direction(CompareDirection d) { return {Kind::direction, d}; }
    static CompareDirectionShown noDirection() { return {Kind::noDirection, CompareDirection::undecided}; }
    static CompareDirectionShown mixed() { return {Kind::mixed, CompareDirection::undecided}; }
    static CompareDirectionShown of(const std::optional<CompareDirection>& d) {
        return d ? direction(*d) : noDirection();
    }

    bool operator==(const CompareDirectionShown& other) const {
        return kind == other.kind && (kind != Kind::direction || value == other.value);
    }
};

struct CompareDirectionFlags {
    static constexpr std::uint8_t toRightBit = 0x01;
    static constexpr std::uint8_t toLeftBit = 0x02;
    static constexpr std::uint8_t undecidedBit = 0x04;

    std::vector<std::uint8_t> below;  // by sorted position: the directions of the rows below

    static CompareDirectionFlags build(const std::vector<CompareRow>& rows, const CompareStructure& structure);
    CompareDirectionShown shown(const CompareRow& row, std::int64_t sortedIndex) const;
};

}  // namespace zorvik::commands
