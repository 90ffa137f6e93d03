#include "AppShell/Windows/HelpKeyMonitor.h"

#include "AppShell/Windows/KeyCapturing.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Keymap/Keymap.h"
#include "PaneUI/Keys/KeyTranslator.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWidget>

namespace zorvik::appshell {

HelpKeyMonitor::HelpKeyMonitor(std::function<const commands::Keymap*()> keymap, std::function<void()> openHelp,
                               QObject* parent)
    : QObject(parent), keymap_(std::move(keymap)), openHelp_(std::move(openHelp)) {}

HelpKeyMonitor::~HelpKeyMonitor() { uninstall(); }

void HelpKeyMonitor::install() {
    if (installed_ || qApp == nullptr) return;
    qApp->installEventFilter(this);
    installed_ = true;
}

void HelpKeyMonitor::uninstall() {
    if (!installed_) return;
    if (qApp != nullptr) qApp->removeEventFilter(this);
    installed_ = false;
}

bool HelpKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::InputMethod) {
        const auto* input = static_cast<const QInputMethodEvent*>(event);
        if (!input->preeditString().isEmpty()) composing_ = watched;
        else if (composing_ == watched) composing_.clear();
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // A sheet is modal itself: its own help key opens its chapter; another window's waits.
    const QWidget* modal = QApplication::activeModalWidget();
    return handle(*static_cast<const QKeyEvent*>(event), widget->window(),
                  modal != nullptr && modal != widget->window());
}

bool HelpKeyMonitor::handle(const QKeyEvent& event, QWidget* window, bool appIsModal) {
    if (window == nullptr) return false;
    const commands::Keymap* keymap = keymap_ ? keymap_() : nullptr;
    if (keymap == nullptr) return false;
    const auto chord = paneui::KeyTranslator::chord(event);
    if (!chord) return false;
    QWidget* focus = window->focusWidget();
    const auto* capturing = dynamic_cast<const KeyCapturing*>(focus);
    const bool typingBusy =
        (capturing != nullptr && capturing->isCapturingChord()) || (focus != nullptr && composing_ == focus);
    if (qobject_cast<MainWindow*>(window) != nullptr) return false;
    if (chord->key().kind() != commands::KeyKind::f) return false;
    if (keymap->command(*chord) != commands::CommandID::help) return false;
    if (typingBusy || appIsModal) return false;
    if (!event.isAutoRepeat() && openHelp_) openHelp_();
    return true;
}

}  // namespace zorvik::appshell
