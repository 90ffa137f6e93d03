#pragma once
// The one thread ("zorvik.gio") on which this program runs GIO's mount and unmount operations,
// with a GLib main context of its own. Work reaches it through our own mutex-guarded queue, so
// every hand-off is visible to the thread checker; the thread lives as long as the process.

#include <functional>

typedef struct _GMainContext GMainContext;

namespace zorvik::netshares {

class GioThread {
public:
    static GioThread& shared();
    // Thread-safe; `work` runs on the GIO thread with its context as the thread default, in
    // posting order. Asynchronous GIO calls started there finish there.
    void post(std::function<void()> work);
    // Whether the caller is the GIO thread.
    bool isCurrent() const;

    GioThread(const GioThread&) = delete;
    GioThread& operator=(const GioThread&) = delete;

private:
    GioThread();
    struct Impl;
    Impl* impl_;
};

}  // namespace zorvik::netshares
