#pragma once
// The key routing shared by the views whose key presses go to a chord handler first: the modified
// Tab a key map binds is claimed at the shortcut stage, and every other press waits in the view's
// chord queue for the handler, then goes on to the view's own handling when the handler declines.

#include "PaneUI/Keys/KeyChordQueue.h"

#include <functional>
#include <optional>

class QEvent;
class QKeyEvent;
class QObject;

namespace zorvik::paneui::KeyPressRouting {

// The chord of a bound, modified Tab the focused view takes before the window's shortcuts.
std::optional<commands::KeyChord> boundTabChord(const QKeyEvent& event, bool hasHandler,
                                                const std::function<bool(const commands::KeyChord&)>& isChordBound,
                                                bool focused);
// Queues a claimed key equivalent: taken whatever the handler answers.
void enqueueEquivalent(KeyChordQueue& queue, const KeyChordHandler& handler, const commands::KeyChord& chord);

// Receives a declined press: the original event while it is still being delivered (`late` false),
// else a copy of it.
using PassOn = std::function<void(QKeyEvent& event, bool late)>;
// Queues `event` for `handler` (a key without a chord waits its turn too). `owner` guards the pass-on:
// once it is destroyed, declined presses go nowhere.
void enqueuePress(KeyChordQueue& queue, const KeyChordHandler& handler, QKeyEvent& event, QObject* owner,
                  PassOn passOn);

// The key part of such a view's event(): at the shortcut stage it claims a bound modified Tab
// (kept in `keyEquivalent` for the press that follows); every key press, Tab included, goes to
// `keyPress` instead of Qt's focus chain while there is a handler. True when the event was taken;
// false leaves it to the view's base class.
bool routeKeyEvent(QEvent& event, std::optional<commands::KeyChord>& keyEquivalent, KeyChordQueue& queue,
                   const KeyChordHandler& handler, const std::function<bool(const commands::KeyChord&)>& isChordBound,
                   bool focused, const std::function<void(QKeyEvent*)>& keyPress);

}  // namespace zorvik::paneui::KeyPressRouting
