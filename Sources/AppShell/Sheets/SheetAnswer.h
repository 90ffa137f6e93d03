#pragma once
// A sheet answers once: the finish callback is taken out of its model before it is called, so the
// first of a click, a key or Escape answers and every later one finds nothing to call.

#include <functional>
#include <utility>

namespace zorvik::appshell {

template <class T, class V>
void answerOnce(std::function<void(T)>& onFinish, V&& value) {
    std::function<void(T)> callback = std::exchange(onFinish, nullptr);
    if (callback) callback(std::forward<V>(value));
}

}  // namespace zorvik::appshell
