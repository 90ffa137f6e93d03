#pragma once
// The values of dragging rows out of a file table and dropping entries onto one.

#include "Commands/FSLocation.h"
#include "FileKitCore/Paths/FSPath.h"

#include <QPixmap>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace zorvik::paneui {

// The row a press or a drag started on, to find it again after the table changed under the mouse.
struct PaneDragAnchor {
    commands::CursorRow row;
    filekitcore::FSPath path;
    int index = 0;
    std::int64_t generation = 0;
    bool operator==(const PaneDragAnchor&) const = default;
};

struct PaneDragItem {
    filekitcore::FSPath path;
    std::optional<QPixmap> image;
    bool operator==(const PaneDragItem& other) const {
        if (!(path == other.path) || image.has_value() != other.image.has_value()) return false;
        return !image || image->toImage() == other.image->toImage();
    }
};

enum class DropSourceKind : std::uint8_t { samePane, otherPane, external };

// The dragged entries as a table under the pointer sees them.
struct DropOrigin {
    DropSourceKind kind = DropSourceKind::external;
    std::vector<filekitcore::FSPath> paths;
    bool allowsMove = true;  // external drags only
};

// Where a drop at one pointer position would go.
struct PaneDropDecision {
    enum class Kind : std::uint8_t { folderRow, parentRow, shownFolder, refused, refusedWriteProtected };
    Kind kind = Kind::refused;
    int row = -1;

    static PaneDropDecision folderRow(int r) { return {Kind::folderRow, r}; }
    static PaneDropDecision parentRow(int r) { return {Kind::parentRow, r}; }
    static PaneDropDecision shownFolder() { return {Kind::shownFolder, -1}; }
    static PaneDropDecision refused() { return {Kind::refused, -1}; }
    static PaneDropDecision refusedWriteProtected() { return {Kind::refusedWriteProtected, -1}; }
    bool operator==(const PaneDropDecision&) const = default;
};

// The private drag format of server and archive entries (its data is empty).
inline constexpr const char* remoteRowMimeType = "quintaris.zorvik.remote-row";

}  // namespace zorvik::paneui
