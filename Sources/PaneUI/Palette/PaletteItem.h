#pragma once
// What the command palette offers and what it answers: one offered item, the kinds of items and
// one ranked result with the parts of its title that matched. Plain values, no Qt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::paneui {

// Declaration order; the order among equal scores is the matcher's own (command, folder,
// server place, setting).
enum class PaletteItemKind : std::uint8_t { command, folder, setting, serverPlace };

// The case name ("serverPlace"), part of the key that tells items of different kinds apart.
std::string_view paletteItemKindName(PaletteItemKind kind);

struct PaletteItem {
    PaletteItemKind kind = PaletteItemKind::command;
    // Unique within its source and handed back on activation; a folder's absolute path.
    std::string id;
    std::string title;
    // Further words a query word may match when the title lacks it; never highlighted.
    std::vector<std::string> searchTerms;
    std::optional<std::string> detail;
    std::optional<std::string> keyHint;
    bool isEnabled = true;
    // Why the item cannot run, shown while it is disabled.
    std::optional<std::string> reason;

    bool operator==(const PaletteItem&) const = default;
};

// Bytes start..<end of a UTF-8 title, on character boundaries.
struct PaletteTextRange {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const PaletteTextRange&) const = default;
};

struct PaletteMatch {
    PaletteItem item;
    // A whole number; 0 for the results of an empty query.
    double score = 0;
    // Ascending, never overlapping nor touching; empty when nothing of the title is marked.
    std::vector<PaletteTextRange> highlighted;

    bool operator==(const PaletteMatch&) const = default;
};

}  // namespace zorvik::paneui
