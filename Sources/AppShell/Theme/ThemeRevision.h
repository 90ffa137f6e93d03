#pragma once
// One process-wide counter that views drawing with theme colours observe: the application
// advances it after a change of theme, appearance or contrast, and every observer draws again.
// Main thread only.

#include "FileKitCore/Concurrency/Observable.h"

#include <cstdint>
#include <functional>

namespace zorvik::appshell {

class ThemeRevision {
public:
    ThemeRevision() = default;
    ThemeRevision(const ThemeRevision&) = delete;
    ThemeRevision& operator=(const ThemeRevision&) = delete;

    // Created on first use at 0.
    static ThemeRevision& shared();

    std::int64_t value() const { return value_; }
    // Tells observers only when the value changes.
    void setValue(std::int64_t value);
    // Raises the value by one, telling every observer.
    void advance() { setValue(value_ + 1); }

    [[nodiscard]] filekitcore::Subscription observe(std::function<void()> handler);

private:
    std::int64_t value_ = 0;
    filekitcore::Observable<> changes_;
};

}  // namespace zorvik::appshell
