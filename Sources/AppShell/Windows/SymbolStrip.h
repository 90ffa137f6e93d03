#pragma once
// What the main window asks of the toolbar's symbol strip: whether it is hidden, to show or hide
// it, and to open its customisation sheet on the window. The toolbar controller implements it.

namespace zorvik::appshell {

class MainWindow;

class SymbolStrip {
public:
    virtual ~SymbolStrip() = default;
    virtual bool isStripHidden() const = 0;
    virtual void toggleStripShown() = 0;
    // Does nothing while a sheet is open on the window.
    virtual void showCustomizationSheet(MainWindow& window) = 0;
};

}  // namespace zorvik::appshell
