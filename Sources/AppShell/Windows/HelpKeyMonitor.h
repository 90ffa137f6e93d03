#pragma once
// Catches the help key outside the main window: a function key that the key map binds to the help
// command opens the help, once per press (repeats are swallowed). It leaves every other key alone,
// and the help key too in a window that a modal window blocks, while a capture field waits for a
// chord or while an input method composes; in a modal sheet itself it opens the sheet's chapter. The main window routes its chords itself. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace zorvik::commands {
struct Keymap;
}

namespace zorvik::appshell {

class HelpKeyMonitor final : public QObject {
    Q_OBJECT
public:
    // `keymap` answers the key map in force (null without one).
    HelpKeyMonitor(std::function<const commands::Keymap*()> keymap, std::function<void()> openHelp,
                   QObject* parent = nullptr);
    ~HelpKeyMonitor() override;

    // Watches the application's key presses; a second call while installed does nothing.
    void install();
    void uninstall();
    bool isInstalled() const { return installed_; }

    // The decision for one key press in `window`: true consumes it.
    bool handle(const QKeyEvent& event, QWidget* window, bool appIsModal);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<const commands::Keymap*()> keymap_;
    std::function<void()> openHelp_;
    bool installed_ = false;
    // The widget in which an input method is composing, if any.
    QPointer<QObject> composing_;
};

}  // namespace zorvik::appshell
