#pragma once
// Two texts side by side: display texts in which every unchanged line stands on the same row on
// both sides and every difference ("hunk") takes the same number of rows on both, the shorter side
// padded with empty filler lines, plus where each hunk's own and filler lines lie in the two
// display texts (UTF-16 units, as the text views address them). Rows are lines ending at LF; a
// lone CR stays inside its line. No state, no Qt: callable from any thread.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Text/LineDiff.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::paneui {

// A run of UTF-16 units; an empty one sits where it would begin.
struct CompareRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    std::int64_t end() const { return location + length; }
    bool isEmpty() const { return length == 0; }
    // From the smaller start to the larger end.
    CompareRange joined(const CompareRange& other) const;
    bool operator==(const CompareRange&) const = default;
};

// Where one hunk stands in the two display texts.
struct CompareHunkLayout {
    std::int64_t firstRow = 0;  // rows firstRow ..< endRow, the same on both sides
    std::int64_t endRow = 0;
    std::int64_t leftCount = 0;
    std::int64_t rightCount = 0;
    CompareRange leftChanged;   // the hunk's own left lines, with their line feeds
    CompareRange leftFiller;    // line feeds added to the left text for this hunk
    CompareRange rightChanged;
    CompareRange rightFiller;

    bool operator==(const CompareHunkLayout&) const = default;
};

struct CompareBuild {
    std::vector<CompareHunkLayout> layouts;  // one per hunk, in hunk order
    std::u16string displayLeft;
    std::u16string displayRight;
    std::vector<filekitcore::DiffHunk> hunks;  // as the line diff gave them
};

namespace CompareBuilder {

// Without `theirs` the left display text is `mine` and the right one empty.
CompareBuild build(std::string_view mine, std::optional<std::string_view> theirs);
// The same, checking `stop` before the diff, at each hunk and every 16,384 unchanged rows.
std::expected<CompareBuild, filekitcore::CancellationError> build(std::string_view mine,
                                                                  std::optional<std::string_view> theirs,
                                                                  std::stop_token stop);

// `text` as UTF-16, appended to `out`; a byte that does not start a well-formed UTF-8 sequence
// becomes one U+FFFD. Returns the units appended.
std::int64_t appendUTF16(std::u16string& out, std::string_view text);
std::u16string toUTF16(std::string_view text);

}  // namespace CompareBuilder

}  // namespace zorvik::paneui
