#include "AppShell/Theme/TooltipSwitch.h"

#include "PaneUI/Themes/Tooltips.h"

#include <QString>

namespace zorvik::appshell {

namespace Tooltips = paneui::Tooltips;

TooltipSwitch& TooltipSwitch::shared() {
    static TooltipSwitch instance(true);
    return instance;
}

void TooltipSwitch::setEnabled(bool enabled) {
    if (this == &shared()) {
        Tooltips::setEnabled(enabled);
        Tooltips::refreshAll();
    }
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    changes_.notify();
}

filekitcore::Subscription TooltipSwitch::observe(std::function<void()> handler) {
    return changes_.subscribe([handler = std::move(handler)] { handler(); });
}

void zorvikHelp(QWidget* widget, const QString& text) {
    if (text.isEmpty()) {
        Tooltips::detach(widget);
        return;
    }
    Tooltips::attach(text, widget);
}

QString zorvikHelpText(const QString& text) {
    if (text.isEmpty() || !TooltipSwitch::shared().isEnabled()) return {};
    return Tooltips::toolTipMarkup(text);
}

}  // namespace zorvik::appshell
