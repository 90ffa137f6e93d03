#pragma once
// The one registry through which views get tooltips, so that one setting switches every ordinary
// tooltip off and on. Info tooltips carry what is not visible otherwise: they always show and also
// become the view's accessible name. Targets are held weakly: one that is destroyed leaves the
// registry. Tooltip texts are plain text; a file or server name is never read as markup.
// Main thread only.

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

class QAction;
class QHeaderView;
class QWidget;

namespace zorvik::paneui::Tooltips {

bool isEnabled();
// Changes nothing by itself: refreshAll() applies it.
void setEnabled(bool enabled);

// The delay in seconds; 0 keeps the style's own delay. A change goes to the delay sink as
// milliseconds (none for 0, negative or not finite).
double delay();
void setDelay(double seconds);
using DelaySink = std::function<void(std::optional<double> milliseconds)>;
// The default sink sets the application style's tooltip delay.
void setDelaySink(DelaySink sink);

void attach(const QString& text, QWidget* widget);
void attach(const QString& text, QAction* action);
// The tooltip of one section (logical index) of a table header.
void attach(const QString& text, QHeaderView* header, int column);
void attachInfo(const QString& text, QWidget* widget);

std::optional<QString> attachedText(const QWidget* widget);
std::optional<QString> attachedText(const QAction* action);
std::optional<QString> attachedText(const QHeaderView* header, int column);
std::optional<QString> attachedInfo(const QWidget* widget);
// What a header section shows now; none while tooltips were off at the last refresh.
std::optional<QString> shownText(const QHeaderView* header, int column);

void detach(QWidget* widget);
// Applies isEnabled() to every ordinary tooltip of widgets, actions and header sections.
void refreshAll();

// The number of live targets in the registry.
std::size_t registeredCount();

// The tooltip markup that shows `plain` literally.
QString toolTipMarkup(const QString& plain);

}  // namespace zorvik::paneui::Tooltips
