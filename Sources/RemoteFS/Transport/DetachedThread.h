#pragma once
// A named thread that runs on its own: the transports' readers and writers, which end by
// themselves when their descriptors close.

#include <pthread.h>

#include <functional>
#include <thread>
#include <utility>

namespace zorvik::remotefs {

// `name` must outlive the thread's start (a string literal).
inline void startDetachedThread(const char* name, std::function<void()> body) {
    std::thread([name, body = std::move(body)] {
        pthread_setname_np(pthread_self(), name);
        body();
    }).detach();
}

}  // namespace zorvik::remotefs
