#pragma once
// Recording a chord from the keyboard. `KeyCaptureField` is an invisible widget that, while its
// owner wants a capture, takes the keyboard focus and intercepts the key presses meant for it
// through an application event filter, so that no shortcut of the window or the menu acts on the
// chord. `KeyCaptureRule` decides per key press; `KeyCaptureAftermath` swallows the auto-repeats
// of the key that ended a capture (or started one) until it is released. Main thread only.

#include "AppShell/Keymap/KeyCaptureEnd.h"
#include "AppShell/Windows/KeyCapturing.h"
#include "Commands/Keymap/KeyChord.h"

#include <QObject>
#include <QWidget>

#include <cstdint>
#include <functional>

class QKeyEvent;

namespace zorvik::appshell {

enum class KeyCaptureDecision : std::uint8_t { take, cancel, passThrough, ignoreRepeat };

namespace KeyCaptureRule {
// Ctrl+Q passes (quitting works while capturing); Escape with any modifiers cancels; an
// auto-repeat is ignored; everything else is taken.
KeyCaptureDecision decide(const commands::KeyChord& chord, bool isRepeat);
}  // namespace KeyCaptureRule

class KeyCaptureAftermath final : public QObject {
    Q_OBJECT
public:
    // Starts swallowing the auto-repeats of `key` (a Qt::Key). The aftermath owns itself and goes
    // once it stops: at the key's release, or at any other key press, which it lets through.
    static KeyCaptureAftermath* begin(int key);
    // Starts one for the key press seen last, or for Return when none was seen.
    static void holdCurrentKeyDown();
    // Starts remembering the last key press; the capture field does this when it is made.
    static void watchKeyPresses();
    // How many aftermaths run; and stopping them all, for owners that tear down.
    static int runningCount();
    static void stopAll();

    int endingKey() const { return endingKey_; }
    bool isRunning() const { return running_; }
    void stop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyCaptureAftermath(int key);
    ~KeyCaptureAftermath() override;

    int endingKey_;
    bool running_ = false;
};

class KeyCaptureField final : public QWidget, public KeyCapturing {
    Q_OBJECT
public:
    explicit KeyCaptureField(QWidget* parent = nullptr);
    ~KeyCaptureField() override;

    bool isCapturing() const { return capturing_; }
    bool wantsCapture() const { return wants_; }
    bool isCapturingChord() const override { return capturing_; }

    // The owner's wish. True begins a capture where it can (a field that does not get the focus
    // reports `focusRefused` and stays wanted); false ends a running one with `endedByModel`.
    void setWantsCapture(bool wants);
    // Ends a running capture with `reason`; nothing when none runs.
    void end(KeyCaptureEnd reason);

    std::function<void(const commands::KeyChord&)> onChord;
    std::function<void(KeyCaptureEnd)> onEnd;

    // One key event on its way to `receiver`, as the filter sees it; true swallows it.
    bool handle(QKeyEvent& event, QObject* receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void beginIfPossible();

    bool wants_ = false;
    bool capturing_ = false;
    // The window the running capture watches.
    QWidget* watchedWindow_ = nullptr;
};

}  // namespace zorvik::appshell
