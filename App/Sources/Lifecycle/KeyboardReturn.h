#pragma once
// Gives the keyboard back when a tool window of the application (search, help, batch rename, key
// map …) closes while it has the keyboard: to the window it was opened over, or else to the main
// window, and there to the control that had it, or to the active side where none is left (a
// sheet gives it back itself). A desktop's window manager may activate some other window, or
// none at all; keys then reached nothing until a click. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace zorvik::app {

class KeyboardReturn final : public QObject {
public:
    // `focusMain` puts the keyboard into the main window's active side, where the window holds
    // no control that had it.
    KeyboardReturn(QWidget& mainWindow, std::function<void()> focusMain);
    ~KeyboardReturn() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void giveBack(QPointer<QWidget> closed, QPointer<QWidget> target);

    QPointer<QWidget> main_;
    // The window that was activated last.
    QPointer<QWidget> lastActive_;
    std::function<void()> focusMain_;
};

}  // namespace zorvik::app
