// The main window's side of the settings: what the settings push into the window and the
// reports the window gives back.

#include "PaneUI/Window/DualPaneViewController.h"


namespace zorvik::paneui {

void DualPaneViewController::setPreviewWrapsLines(bool wraps) { viewSettings_.previewWrapsLines = wraps; }
void DualPaneViewController::setPreviewHighlightsSyntax(bool highlights) {
    viewSettings_.previewHighlightsSyntax = highlights;
}
void DualPaneViewController::setPreviewShowsDelimitedAsTable(bool asTable) {
    viewSettings_.previewShowsDelimitedAsTable = asTable;
}
void DualPaneViewController::setTerminalHeight(double points) {
    viewSettings_.terminalHeight = points > 0 ? points : 0;
}
void DualPaneViewController::setTerminalVisible(bool visible) { viewSettings_.terminalVisible = visible; }
void DualPaneViewController::applyTerminalFontChange() { ++viewSettings_.terminalFontChanges; }
void DualPaneViewController::setTerminalLiveFollow(bool follows) { viewSettings_.terminalLiveFollow = follows; }
void DualPaneViewController::setTerminalServerFollow(bool follows) { viewSettings_.terminalServerFollow = follows; }
void DualPaneViewController::setTerminalOptionKey(TerminalOptionKey key) { viewSettings_.terminalOptionKey = key; }

void DualPaneViewController::setOnFunctionBarVisibilityChange(std::function<void(bool visible)> handler) {
    onFunctionBarVisibilityChange = std::move(handler);
}
void DualPaneViewController::setOnTerminalVisibilityChange(std::function<void(bool visible)> handler) {
    onTerminalVisibilityChange = std::move(handler);
}
void DualPaneViewController::setOnTerminalHeightChange(std::function<void(double points)> handler) {
    onTerminalHeightChange = std::move(handler);
}

}  // namespace zorvik::paneui
