#pragma once
// What the workspace store uses of the text editor and of an open folder comparison. Both live in
// modules of their own; the store holds them through these interfaces, which the real editor and
// comparison implement. Main thread only.

#include "Commands/Compare/CompareCommandState.h"
#include "Commands/PaneSide.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zorvik::commands {

// Why the editor is being left; the editor records it and its prompter may word the question by it.
enum class EditorExitWay : std::uint8_t {
    cursorMove,
    tabSwitch,
    quickView,
    escape,
    closeEditor,
    closeTab,
    closeWindow,
    disconnect,
    quit,
    workspaceSwitch,
    updaterRestart
};

class WorkspaceEditor {
public:
    virtual ~WorkspaceEditor() = default;
    // Unsaved changes.
    virtual bool isDirty() const = 0;
    // The pane tab the editor belongs to.
    virtual std::optional<filekitcore::Uuid> anchorTabID() const = 0;
    // Whether the editor may be left: at once when nothing is unsaved, else after asking the user.
    // `answer` runs once on the main thread.
    virtual void decideLeaving(EditorExitWay way, std::function<void(bool)> answer) = 0;
    // The file on show; none for a new, unsaved document.
    virtual std::optional<filekitcore::FSPath> file() const = 0;
    // Writes the document; `done` runs once on the main thread when the write has ended.
    virtual void save(std::function<void()> done) = 0;
};

class WorkspaceCompare {
public:
    virtual ~WorkspaceCompare() = default;
    // What commands need to know of the comparison.
    virtual CompareCommandState commandState() const = 0;
};

// The comparison's own tabs: the tab each pane showed before the comparison opened its own.
class WorkspaceCompareSession {
public:
    virtual ~WorkspaceCompareSession() = default;
    virtual std::optional<filekitcore::Uuid> previousTab(PaneSide side) const = 0;
};

}  // namespace zorvik::commands
