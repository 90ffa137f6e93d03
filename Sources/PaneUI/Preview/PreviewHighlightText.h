#pragma once
// What the status line of a previewing pane says about the syntax colouring of its text, and the
// accessibility value of the status line's highlighting element. Stateless. No Qt.

#include "PaneUI/Preview/PreviewHighlightState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::paneui::PreviewHighlightText {

// Usually none or one text; a faulty user grammar adds its file.
std::vector<std::string> parts(const PreviewHighlightState& state);
// "highlight=<token> blocks=<n> maxBlockMs=<n>".
std::string accessibilityValue(const PreviewHighlightState& state, std::int64_t blocks, std::int64_t maxBlockMs);
// "running", "skipped:tooLarge" …
std::string token(const PreviewHighlightState& state);

}  // namespace zorvik::paneui::PreviewHighlightText
