#pragma once
// A short message in the window's status line: its text, whether it reports a failure,
// and how long it stays.

#include <chrono>
#include <string>

namespace zorvik::commands {

struct TransientStatus {
    using Duration = std::chrono::nanoseconds;  // on the store's clock

    // Every ordinary message, the undo messages included.
    static constexpr Duration defaultDuration = std::chrono::seconds(6);
    // The notice after a start that server tabs were not restored.
    static constexpr Duration restartNoticeDuration = std::chrono::seconds(8);
    // The message that ejecting a volume failed.
    static constexpr Duration ejectFailureDuration = std::chrono::seconds(12);

    std::string text;
    bool isFailure = false;
    Duration duration = defaultDuration;

    // All three fields count: a later message with the same text but another duration is
    // not the earlier one, so the earlier one's removal leaves it in place.
    bool operator==(const TransientStatus&) const = default;
};

}  // namespace zorvik::commands
