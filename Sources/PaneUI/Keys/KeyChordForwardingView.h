#pragma once
// The base of the views that stand in a pane's place without a file table (listing state card,
// preview state views, terminal state view): while it has the keyboard focus, every key press
// becomes a chord for its owner's handler, strictly in the order of the presses; what the handler
// does not take goes on to the parent widget in the same order. Without a handler it behaves like
// a plain widget. It knows nothing of commands or key maps.

#include "PaneUI/Keys/KeyChordQueue.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace zorvik::paneui {

class KeyChordForwardingView : public QWidget {
    Q_OBJECT

public:
    explicit KeyChordForwardingView(QWidget* parent = nullptr);
    ~KeyChordForwardingView() override;

    // The chord handler. A press made while it is set is handled through it; replacing it
    // affects later presses only.
    KeyChordHandler onKeyChord;
    // Called each time the view has taken the keyboard focus.
    std::function<void()> onBecomeFirstResponder;
    // The queue the view's keys go through; an owner may share one among several of its views.
    std::shared_ptr<KeyChordQueue> keyChords = std::make_shared<KeyChordQueue>();
    // Whether the key map binds the chord; asked only for modified Tab.
    std::function<bool(const commands::KeyChord&)> isChordBound;
    // Sees each event just before it is passed on.
    std::function<void(const QKeyEvent&)> onPassOnForTesting;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

    // Runs onBecomeFirstResponder; a subclass may do its own instead.
    virtual void becameFirstResponder();

private:
    std::optional<commands::KeyChord> keyEquivalent_;
};

}  // namespace zorvik::paneui
