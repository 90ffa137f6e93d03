#pragma once
// The status line of a previewing pane: what the shown preview is, as one line of facts joined
// by " · " (encoding, lines, size, cut, table shape, folder entries, why there is no preview).
// Stateless; formats only. No Qt.

#include "Preview/PreviewPlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {
class RowFormatter;
}

namespace zorvik::paneui::PreviewDetailsText {

// The facts joined by " · "; empty ones are left out, none at all give an empty text.
std::string text(const preview::PreviewDetails& details, const commands::RowFormatter& formatter);
// The facts of the body alone, in their order, empty ones included.
std::vector<std::string> parts(const preview::PreviewDetails& details, const commands::RowFormatter& formatter);
// "Erste 500 von 2000 Zeilen, 1500 fehlen", "Erste 500 Zeilen, weitere fehlen" or "500 Zeilen".
std::string rows(std::int64_t shown, std::optional<std::int64_t> total);
// The non-empty parts joined by " · ".
std::string joined(const std::vector<std::string>& parts);

}  // namespace zorvik::paneui::PreviewDetailsText
