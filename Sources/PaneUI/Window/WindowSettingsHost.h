#pragma once
// What the settings ask of the main window's controller: the function-key bar, the preview's
// options, the terminal drawer, the column widths and the appearance, and the three reports of
// the window's own toggles (bar shown or hidden, drawer shown or hidden, drawer height dragged).
// Each setter treats an unchanged value as no change. Main thread only.

#include <functional>

namespace zorvik::paneui {

enum class TerminalOptionKey;

class WindowSettingsHost {
public:
    virtual ~WindowSettingsHost() = default;

    virtual void setFunctionBarVisible(bool visible) = 0;
    virtual void setPreviewWrapsLines(bool wraps) = 0;
    virtual void setPreviewHighlightsSyntax(bool highlights) = 0;
    virtual void setPreviewShowsDelimitedAsTable(bool asTable) = 0;
    // In points; a negative height counts as 0.
    virtual void setTerminalHeight(double points) = 0;
    virtual void setTerminalVisible(bool visible) = 0;
    // After the terminal font changed: the sessions take it, the drawer grows to fit it.
    virtual void applyTerminalFontChange() = 0;
    virtual void setTerminalLiveFollow(bool follows) = 0;
    virtual void setTerminalServerFollow(bool follows) = 0;
    virtual void setTerminalOptionKey(TerminalOptionKey key) = 0;
    virtual void resetColumnWidths() = 0;
    virtual void reapplyAppearance() = 0;

    // Told after the bar was shown or hidden, by the user or through setFunctionBarVisible.
    virtual void setOnFunctionBarVisibilityChange(std::function<void(bool visible)> handler) = 0;
    // Told after the drawer was shown or hidden.
    virtual void setOnTerminalVisibilityChange(std::function<void(bool visible)> handler) = 0;
    // Told after the user dragged the drawer to a new height.
    virtual void setOnTerminalHeightChange(std::function<void(double points)> handler) = 0;
};

}  // namespace zorvik::paneui
