// The main window's side of the settings: what the settings push into the window and the
// reports the window gives back.

#include "PaneUI/Window/DualPaneViewController.h"

#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"


namespace zorvik::paneui {

// The preview options are in DualPanePreviewOptions.cpp.
void DualPaneViewController::setTerminalHeight(double points) { terminal_->setTerminalHeight(points); }
void DualPaneViewController::setTerminalVisible(bool visible) { terminal_->setTerminalVisible(visible); }
void DualPaneViewController::applyTerminalFontChange() { terminal_->applyTerminalFontChange(); }
void DualPaneViewController::setTerminalLiveFollow(bool follows) { terminal_->setTerminalLiveFollow(follows); }
void DualPaneViewController::setTerminalServerFollow(bool follows) {
    viewSettings_.terminalServerFollow = follows;
    terminal_->state().serverFollowEnabled = follows;
}
void DualPaneViewController::setTerminalOptionKey(TerminalOptionKey key) {
    viewSettings_.terminalOptionKey = key;
    terminal_->setTerminalOptionKey(key);
}

void DualPaneViewController::setOnFunctionBarVisibilityChange(std::function<void(bool visible)> handler) {
    onFunctionBarVisibilityChange = std::move(handler);
}
void DualPaneViewController::setOnTerminalVisibilityChange(std::function<void(bool visible)> handler) {
    terminal_->state().onVisibilityChange = std::move(handler);
}
void DualPaneViewController::setOnTerminalHeightChange(std::function<void(double points)> handler) {
    terminal_->state().onHeightChange = std::move(handler);
}

}  // namespace zorvik::paneui
