#include "Platform/SystemEvents/SleepWatcher.h"

#include "Platform/Log.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#ifdef ZORVIK_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

namespace zorvik::platform {

namespace {
const Log sleepLog("quintaris.zorvik.platform", "sleep");
}  // namespace

struct SleepWatcher::State {
    Events events;
    int stopFd = -1;
    bool watching = false;
    std::thread thread;
#ifdef ZORVIK_HAVE_SDBUS
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;

    static int onSignal(sd_bus_message* message, void* data, sd_bus_error*) {
        auto* state = static_cast<State*>(data);
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
        if (sleeping) {
            if (state->events.willSleep) state->events.willSleep();
        } else if (state->events.didWake) {
            state->events.didWake();
        }
        return 0;
    }

    void loop() {
        const int busFd = sd_bus_get_fd(bus);
        for (;;) {
            int processed = 0;
            while ((processed = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (processed < 0) {
                sleepLog.error("Systembus getrennt: {}", Public(-processed));
                return;
            }
            pollfd fds[2] = {{busFd, static_cast<short>(sd_bus_get_events(bus)), 0}, {stopFd, POLLIN, 0}};
            std::uint64_t timeout = 0;
            int wait = -1;
            if (sd_bus_get_timeout(bus, &timeout) > 0 && timeout != UINT64_MAX) wait = 1000;
            if (::poll(fds, 2, wait) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
        }
    }
#endif
};

SleepWatcher::SleepWatcher() : state_(std::make_unique<State>()) {}

std::unique_ptr<SleepWatcher> SleepWatcher::start(std::optional<std::string> busAddress, Events events) {
    std::unique_ptr<SleepWatcher> watcher(new SleepWatcher());
    auto& s = *watcher->state_;
    s.events = std::move(events);
#ifdef ZORVIK_HAVE_SDBUS
    int r = 0;
    if (busAddress) {
        r = sd_bus_new(&s.bus);
        if (r >= 0) r = sd_bus_set_address(s.bus, busAddress->c_str());
        if (r >= 0) r = sd_bus_set_bus_client(s.bus, 1);
        if (r >= 0) r = sd_bus_start(s.bus);
    } else {
        r = sd_bus_open_system(&s.bus);
    }
    if (r >= 0) {
        // The bus daemon forwards only what the current owner of the name sends.
        r = sd_bus_match_signal(s.bus, &s.slot, "org.freedesktop.login1", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", "PrepareForSleep", &State::onSignal, &s);
    }
    if (r < 0) {
        sleepLog.notice("Kein Systembus: Ruhezustand wird nicht verfolgt ({})", Public(-r));
        if (s.slot) s.slot = sd_bus_slot_unref(s.slot);
        if (s.bus) s.bus = sd_bus_flush_close_unref(s.bus);
        return watcher;
    }
    s.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.stopFd < 0) {
        s.slot = sd_bus_slot_unref(s.slot);
        s.bus = sd_bus_flush_close_unref(s.bus);
        return watcher;
    }
    s.watching = true;
    s.thread = std::thread([state = &s] {
        pthread_setname_np(pthread_self(), "zorv-sleep");
        state->loop();
    });
#else
    (void)busAddress;
    sleepLog.notice("Ruhezustand wird nicht verfolgt: ohne Systembus gebaut");
#endif
    return watcher;
}

SleepWatcher::~SleepWatcher() {
    auto& s = *state_;
    if (s.thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(s.stopFd, &one, sizeof one);
        s.thread.join();
    }
#ifdef ZORVIK_HAVE_SDBUS
    if (s.slot) sd_bus_slot_unref(s.slot);
    if (s.bus) sd_bus_flush_close_unref(s.bus);
#endif
    if (s.stopFd >= 0) ::close(s.stopFd);
}

bool SleepWatcher::isWatching() const { return state_->watching; }

}  // namespace zorvik::platform
