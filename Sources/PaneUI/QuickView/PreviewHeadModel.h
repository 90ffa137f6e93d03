#pragma once
// What the preview head of a pane shows, and the representations a previewed file can be shown
// in. Plain values. No Qt.

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::paneui {

// How a previewed file is shown; `none` offers no choice.
enum class PreviewHeadRepresentation : std::uint8_t { text, hex, quickLook, table, none };

// The starting wish for comma- or tab-separated text.
enum class DelimitedStart : std::uint8_t { table, text };

// What the preview head shows.
struct PreviewHeadModel {
    std::string name;
    std::string typeText;
    std::string sizeText;
    std::optional<std::string> linkTarget;
    PreviewHeadRepresentation representation = PreviewHeadRepresentation::none;
    // A document that is also text: the image representation is offered before text and hex.
    bool isTextualQuickLook = false;
    // Delimited text whose table has not failed: the table is offered before text and hex.
    bool isDelimited = false;

    bool operator==(const PreviewHeadModel&) const = default;
};

}  // namespace zorvik::paneui
