#pragma once
// Follows the login manager's sleep announcements on the system bus: PrepareForSleep(true) before
// the machine suspends, PrepareForSleep(false) after it woke. Only signals sent by the owner of
// the name org.freedesktop.login1 count. Runs a thread of its own; the callbacks run on it.
// Without a reachable bus the watcher reports nothing and says so once in the log.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::platform {

class SleepWatcher {
public:
    struct Events {
        std::function<void()> willSleep;
        std::function<void()> didWake;
    };

    // `busAddress`: a D-Bus address such as "unix:path=/run/…"; none means the system bus.
    static std::unique_ptr<SleepWatcher> start(std::optional<std::string> busAddress, Events events);
    ~SleepWatcher();
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    // Whether the bus was reached and the signal is followed.
    bool isWatching() const;

private:
    SleepWatcher();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorvik::platform
