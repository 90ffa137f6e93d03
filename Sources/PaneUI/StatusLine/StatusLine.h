#pragma once
// The texts of a pane's status line from its state: the summary of what it lists (counts, marks
// and their size, filter, results, loading or unreadable), the remarks about the location and the
// free space in a long and a short form. Pure; main thread (the formatter is).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
struct FileItem;
}
namespace zorvik::commands {
struct PaneState;
class RowFormatter;
}  // namespace zorvik::commands

namespace zorvik::paneui::StatusLine {

struct Parts {
    std::string leading;
    std::string trailing;
    std::string trailingShort;
    bool operator==(const Parts&) const = default;
};

// `visible`: the entries on show, in display order. Counts use the formatter's locale grouping.
Parts parts(const commands::PaneState& state, const std::vector<filekitcore::FileItem>& visible,
            std::optional<std::int64_t> freeBytes, std::optional<std::int64_t> totalBytes, bool capacityUnknown,
            const commands::RowFormatter& formatter);

// The whole line in one text: the summary, then the remarks and the short free space.
std::string text(const commands::PaneState& state, const std::vector<filekitcore::FileItem>& visible,
                 std::optional<std::int64_t> freeBytes, const commands::RowFormatter& formatter);

}  // namespace zorvik::paneui::StatusLine
