#pragma once
// Observers of a main-thread object: subscribe() returns a Subscription that unsubscribes when it
// is destroyed or cancelled. Either side may go first; a handler unsubscribed while a notify()
// runs is not called afterwards.

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto c = std::exchange(cancel_, nullptr)) c();
    }
    bool isActive() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

template <class... Args>
class Observable {
public:
    using Handler = std::function<void(const Args&...)>;

    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    [[nodiscard]] Subscription subscribe(Handler handler) {
        auto entry = std::make_shared<Entry>(std::move(handler));
        {
            std::lock_guard lock(registry_->mutex);
            registry_->entries.push_back(entry);
        }
        return Subscription([weakRegistry = std::weak_ptr<Registry>(registry_), weakEntry = std::weak_ptr<Entry>(entry)] {
            auto entry = weakEntry.lock();
            if (!entry) return;
            entry->active.store(false);
            if (auto registry = weakRegistry.lock()) {
                std::lock_guard lock(registry->mutex);
                std::erase(registry->entries, entry);
            }
        });
    }

    // Calls every handler subscribed when the call starts and still subscribed when its turn comes.
    void notify(const Args&... args) const {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(registry_->mutex);
            snapshot = registry_->entries;
        }
        for (const auto& entry : snapshot) {
            if (entry->active.load()) entry->handler(args...);
        }
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(registry_->mutex);
        return registry_->entries.size();
    }

private:
    struct Entry {
        explicit Entry(Handler h) : handler(std::move(h)) {}
        Handler handler;
        std::atomic<bool> active{true};
    };
    struct Registry {
        std::mutex mutex;
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace zorvik::filekitcore
