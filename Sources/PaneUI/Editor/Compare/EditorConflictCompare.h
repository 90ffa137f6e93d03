#pragma once
// A save conflict of the editor as a side-by-side comparison: the user's version ("Ihre Fassung")
// against the file on disk or on the server, with the decisions the editor understands and, where
// the two can be merged, the merge mode's buttons. Main thread only (texts are localised).

#include "PaneUI/Compare/CompareViewConfig.h"

#include <optional>
#include <string>

namespace zorvik::commands {
struct Keymap;
}
namespace zorvik::filekitcore {
struct FileTimestamp;
}

namespace zorvik::paneui {

// Where the file lives.
struct EditorLocationLabel {
    enum class Kind : std::uint8_t { local, server };
    Kind kind = Kind::local;
    std::string name;  // the server's display name

    static EditorLocationLabel local() { return {}; }
    static EditorLocationLabel server(std::string name) { return {Kind::server, std::move(name)}; }
    bool operator==(const EditorLocationLabel&) const = default;
};

// Whether the conflict may be merged; absent when no merge is offered at all.
struct EditorMergeOffer {
    enum class Kind : std::uint8_t { possible, refused };
    Kind kind = Kind::possible;
    std::string reason;  // refused: the disabled merge button's tooltip

    static EditorMergeOffer possible() { return {}; }
    static EditorMergeOffer refused(std::string reason) { return {Kind::refused, std::move(reason)}; }
    bool operator==(const EditorMergeOffer&) const = default;
};

namespace EditorConflictCompare {

// `theirsPresent` is false when the file is gone; `modified` is the time of the file on disk.
CompareViewConfig config(const std::string& fileName, bool theirsPresent,
                         const std::optional<filekitcore::FileTimestamp>& modified, const EditorLocationLabel& location,
                         const std::optional<EditorMergeOffer>& merge, const commands::Keymap& keymap);

}  // namespace EditorConflictCompare

}  // namespace zorvik::paneui
