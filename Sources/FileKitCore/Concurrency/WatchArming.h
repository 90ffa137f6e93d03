#pragma once
// A folder's listing and the watches of the same folder, started together: the listing waits,
// for a short while, until the watches have set their watches, and reads only then. A change
// after a watch was armed is seen by the watch, one before it by the listing, so that such a
// watch needs no look back over the entries the listing read (which costs an examination of
// every entry). A watch armed after the listing began to read looks back as before.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace zorvik::filekitcore {

class WatchArming {
public:
    // One watch the listing waits for. Dropping it without armed() lets the listing go on (a
    // watch that could not be set, or a backend that cannot tell).
    class Ticket {
    public:
        explicit Ticket(std::shared_ptr<WatchArming> arming) : arming_(std::move(arming)) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() {
            if (arming_) arming_->settle();
        }
        // The watch now sees every change. True when the listing had not begun to read: the watch
        // then needs no look back. Only the first call can answer true.
        bool armed() {
            const auto arming = std::exchange(arming_, nullptr);
            return arming && arming->settle();
        }

    private:
        std::shared_ptr<WatchArming> arming_;
    };

    // A ticket for a watch to come, which the listing then waits for; none once it reads.
    static std::shared_ptr<Ticket> expect(const std::shared_ptr<WatchArming>& arming) {
        if (!arming) return nullptr;
        std::lock_guard lock(arming->mutex_);
        if (arming->reading_) return nullptr;
        ++arming->waiting_;
        return std::make_shared<Ticket>(arming);
    }

    // The listing, before it reads: waits until every expected watch is armed or dropped, at most
    // `limit` or until `stop`. Watches armed later look back.
    void awaitBeforeReading(std::chrono::milliseconds limit, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, stop, limit, [&] { return waiting_ == 0; });
        reading_ = true;
    }

private:
    // Whether the listing had not begun to read.
    bool settle() {
        std::lock_guard lock(mutex_);
        if (waiting_ > 0) --waiting_;
        changed_.notify_all();
        return !reading_;
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    int waiting_ = 0;
    bool reading_ = false;
};

}  // namespace zorvik::filekitcore
