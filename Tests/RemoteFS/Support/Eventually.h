#pragma once
// A bounded wait on a condition that another thread makes true.

#include <chrono>
#include <thread>

namespace zorvik::remotefs::test {

template <class F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace zorvik::remotefs::test
