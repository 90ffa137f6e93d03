#include "FileKitCore/Concurrency/Deadline.h"

#include "Platform/Log.h"

#include <pthread.h>

#include <condition_variable>
#include <system_error>
#include <thread>

namespace zorvik::filekitcore {

namespace {

const platform::Log& deadlineLog() {
    static const platform::Log log("quintaris.zorvik.filekitcore", "deadline");
    return log;
}

struct AbandonedThreads {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;
};

AbandonedThreads& abandoned() {
    static AbandonedThreads* a = new AbandonedThreads;  // outlives threads still running at exit
    return *a;
}

}  // namespace

std::size_t abandonedDeadlineThreadCount() {
    auto& a = abandoned();
    std::lock_guard lock(a.mutex);
    return a.count;
}

bool waitForAbandonedDeadlineThreads(std::size_t count, std::chrono::milliseconds timeout) {
    auto& a = abandoned();
    std::unique_lock lock(a.mutex);
    return a.changed.wait_for(lock, timeout, [&] { return a.count <= count; });
}

namespace detail {

bool mayStartDeadlineThread() {
    std::size_t count = 0;
    {
        auto& a = abandoned();
        std::lock_guard lock(a.mutex);
        count = a.count;
    }
    if (count < maxAbandonedDeadlineThreads) return true;
    deadlineLog().error("Zu viele hängende Zeitlimit-Threads ({}); Aufruf sofort abgebrochen", platform::Public(count));
    return false;
}

void noteDeadlineThreadAbandoned() {
    auto& a = abandoned();
    std::lock_guard lock(a.mutex);
    ++a.count;
    a.changed.notify_all();
}

void noteAbandonedDeadlineThreadEnded() {
    auto& a = abandoned();
    std::lock_guard lock(a.mutex);
    --a.count;
    a.changed.notify_all();
}

std::optional<int> startDeadlineThread(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)]() mutable {
            pthread_setname_np(pthread_self(), "zorvik.deadline");
            body();
        }).detach();
        return std::nullopt;
    } catch (const std::system_error& e) {
        deadlineLog().error("Zeitlimit-Thread konnte nicht starten: {}", platform::Public(e.what()));
        return e.code().value();
    }
}

}  // namespace detail

}  // namespace zorvik::filekitcore
