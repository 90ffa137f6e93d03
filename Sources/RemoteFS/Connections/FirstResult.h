#pragma once
// A race of a blocking operation against a time limit: whichever comes first, the operation's
// value or the fallback, is the answer. The operation runs on a thread of its own; when the limit
// wins it is not stopped but runs to its end, and its value is dropped. The caller's own stop does
// not shorten the wait. While the cap of abandoned deadline threads is reached, the fallback
// comes at once.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Deadline.h"

#include <optional>
#include <utility>

namespace zorvik::remotefs {

struct FirstResult {
    template <class T, class F>
    static T of(F&& operation, filekitcore::ClockDuration within, filekitcore::Clock& clock, T otherwise) {
        // Wrapped, so that an operation answering std::expected keeps its value as it is.
        auto outcome = filekitcore::withDeadline(
            within, [op = std::forward<F>(operation)]() mutable { return std::optional<T>(op()); }, clock);
        if (outcome.timedOut() || !outcome.value->has_value()) return otherwise;
        return std::move(***outcome.value);
    }
};

}  // namespace zorvik::remotefs
