#include "NetShares/GioThread.h"

#include <gio/gio.h>
#include <pthread.h>

#include <deque>
#include <mutex>
#include <thread>

namespace zorvik::netshares {

struct GioThread::Impl {
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    GMainContext* context = nullptr;
    std::thread thread;
    std::thread::id id;

    void run() {
        ::pthread_setname_np(::pthread_self(), "zorvik.gio");
        g_main_context_push_thread_default(context);
        for (;;) {
            std::deque<std::function<void()>> batch;
            {
                std::lock_guard lock(mutex);
                batch.swap(queue);
            }
            for (auto& work : batch) work();
            // Sleeps until a GLib source fires or post() wakes the context; a wake-up that came
            // while the batch ran is kept by the context and ends this wait at once.
            g_main_context_iteration(context, TRUE);
        }
    }
};

GioThread::GioThread() : impl_(new Impl) {
    impl_->context = g_main_context_new();
    impl_->thread = std::thread([impl = impl_] { impl->run(); });
    impl_->id = impl_->thread.get_id();
    impl_->thread.detach();
}

GioThread& GioThread::shared() {
    // Never destroyed: GIO operations may still be pending when the process exits.
    static GioThread* const thread = new GioThread;
    return *thread;
}

void GioThread::post(std::function<void()> work) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.push_back(std::move(work));
    }
    g_main_context_wakeup(impl_->context);
}

bool GioThread::isCurrent() const { return std::this_thread::get_id() == impl_->id; }

}  // namespace zorvik::netshares
