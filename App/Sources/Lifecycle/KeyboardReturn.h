#pragma once
// Gives the keyboard back when a window of the application closes while it has the keyboard: a
// sheet or a tool window (search, help, batch rename, key map …) hands it to the window it was
// opened over, or else to the main window, and there to the control that had it before, or to
// the active side's list. A desktop's window manager may activate some other window, or none at
// all; keys then reached nothing until a click. Main thread only.

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace zorvik::app {

class KeyboardReturn final : public QObject {
public:
    // `focusMain` puts the keyboard into the main window's active side, where the window holds
    // no other control that had it.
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
