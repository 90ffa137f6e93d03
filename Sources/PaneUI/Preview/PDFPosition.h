#pragma once
// A reading position in a PDF: the page, the point on it at the top left of the visible area (in
// page points, from the page's top left), and the zoom factor, none while the view fits the width.

#include <cstdint>
#include <optional>

namespace zorvik::paneui {

struct PDFPosition {
    std::int64_t pageIndex = 0;
    double x = 0;
    double y = 0;
    std::optional<double> scale;
    bool operator==(const PDFPosition&) const = default;
};

}  // namespace zorvik::paneui
