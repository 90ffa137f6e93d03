#pragma once
// The user's switch for tooltips. The shared switch drives the tooltip registry of the panes, so
// that one setting governs every tooltip; `zorvikHelp` is how windows of the shell attach theirs.
// Item models ask the shared switch when they are asked for a tooltip. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"

#include <functional>

class QString;
class QWidget;

namespace zorvik::appshell {

class TooltipSwitch {
public:
    explicit TooltipSwitch(bool isEnabled = true) : enabled_(isEnabled) {}
    TooltipSwitch(const TooltipSwitch&) = delete;
    TooltipSwitch& operator=(const TooltipSwitch&) = delete;

    // Created on first use, enabled.
    static TooltipSwitch& shared();

    bool isEnabled() const { return enabled_; }
    // Tells observers only when the value changes; the shared switch also applies it to every
    // tooltip attached through the registry.
    void setEnabled(bool enabled);

    [[nodiscard]] filekitcore::Subscription observe(std::function<void()> handler);

private:
    bool enabled_;
    filekitcore::Observable<> changes_;
};

// Gives `widget` the tooltip `text` (plain text) while the shared switch is on.
void zorvikHelp(QWidget* widget, const QString& text);
// The tooltip an item model gives for a cell: the text as plain-text markup while the shared
// switch is on and the text is not empty, else an empty text (no tooltip).
QString zorvikHelpText(const QString& text);

}  // namespace zorvik::appshell
