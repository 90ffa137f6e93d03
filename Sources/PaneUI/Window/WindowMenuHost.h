#pragma once
// What the menu bar reads of the main window's controller and what it asks of it: the window,
// the function-key bar's visibility, the preview's representation, the terminal drawer, and the
// Undo and Redo items, which the window validates, titles and runs. Main thread only.

#include <string>

class QWidget;

namespace zorvik::paneui {

class WindowMenuHost {
public:
    // How the preview head shows the cursor's file.
    enum class PreviewRepresentation { none, text, hex, quickLook, table };

    // What the window says about its Undo or Redo item.
    struct ItemState {
        bool enabled = false;
        std::string title;
    };

    virtual ~WindowMenuHost() = default;

    // The top-level window that holds the panes.
    virtual QWidget* window() const = 0;
    virtual bool isFunctionBarHidden() const = 0;
    virtual PreviewRepresentation currentPreviewRepresentation() const = 0;
    virtual bool isTerminalVisible() const = 0;

    // The Undo item's state, titled after the undo stack's newest record.
    virtual ItemState undoItemState() const = 0;
    virtual ItemState redoItemState() const = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
};

}  // namespace zorvik::paneui
