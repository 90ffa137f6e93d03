#pragma once

// A bounded wait on the event loop for what workers bring about: never a sleep and a check.

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace zorvik::paneui::testing {

// Runs the event loop until `done` holds, for at most `limit`; true when it holds.
inline bool eventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace zorvik::paneui::testing
