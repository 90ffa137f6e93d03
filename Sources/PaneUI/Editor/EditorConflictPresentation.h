#pragma once
// What the editor pane shows in place of the editor while a save conflict waits for the user:
// the user's text against the file on disk, and the decisions. The window hands a conflict to
// whichever view its maker builds (by default the side-by-side compare of
// EditorConflictCompareView) and learns the outcome only through `onDecision`.
// Main thread only.

#include "Commands/Editor/EditorPrompting.h"
#include "FileKitCore/Paths/FileOwnership.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace zorvik::commands {
struct Keymap;
class KeyChord;
}  // namespace zorvik::commands

namespace zorvik::paneui {

struct EditorConflictRequest {
    // Where the file lives: none for a local file, else the server's display name.
    struct Location {
        std::optional<std::string> server;
        bool operator==(const Location&) const = default;
    };
    // Whether the conflict may be merged; a refusal shows the merge disabled with its reason.
    struct MergeOffer {
        bool possible = true;
        std::string refusal;
        bool operator==(const MergeOffer&) const = default;
    };

    std::string fileName;
    std::string mine;
    std::optional<std::string> theirs;  // none: the file is gone
    std::optional<filekitcore::FileTimestamp> modified;
    Location location;
    std::optional<MergeOffer> merge;

    bool operator==(const EditorConflictRequest&) const = default;
};

class EditorConflictView {
public:
    virtual ~EditorConflictView() = default;

    // The view the pane places in its content area, and the part of it that takes the keyboard.
    virtual QWidget* widget() = 0;
    virtual QWidget* focusTarget() = 0;
    // Shows one conflict; the decision arrives through `onDecision`.
    virtual void show(const EditorConflictRequest& request) = 0;
    // Takes the decision with the cancel role, when the view offers one.
    virtual void cancel() = 0;

    std::function<void(const commands::ConflictDecision&)> onDecision;
    // The window's key map, for the views that show key hints.
    std::function<commands::Keymap()> keymap;
};

using EditorConflictViewMaker = std::function<std::unique_ptr<EditorConflictView>()>;

}  // namespace zorvik::paneui
