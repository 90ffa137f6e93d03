#pragma once
// What the terminal drawer needs of the main window: the panes and the workspace, the split the
// drawer joins, focus and pane activity, and whether the command palette covers the window.

#include "Commands/PaneSide.h"

class QSplitter;
class QWidget;

namespace zorvik::commands {
class WorkspaceStore;
}

namespace zorvik::paneui {

class PaneViewController;
struct EditorHostState;

class TerminalWindowHost {
public:
    virtual ~TerminalWindowHost() = default;

    virtual commands::WorkspaceStore& workspace() const = 0;
    virtual PaneViewController& pane(commands::PaneSide side) const = 0;
    // The vertical split: the panes first, the drawer second while it is shown.
    virtual QSplitter& terminalSplit() const = 0;
    // The window's content view, in whose coordinates clicks arrive.
    virtual QWidget& contentView() = 0;
    // Gives the keyboard to the active pane.
    virtual void focusActiveSide() = 0;
    virtual void applyPaneActivity() = 0;
    virtual bool isWindowKey() const = 0;
    virtual bool isPaletteShown() const = 0;
    // The insets of the window content around the split and the function-key bar.
    virtual void applyStackInsets() = 0;
    // The window's editor bookkeeping, where the terminal's links leave a pending caret.
    virtual EditorHostState& editorHost() = 0;
};

}  // namespace zorvik::paneui
