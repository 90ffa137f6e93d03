#pragma once
// Timing and size limits for network shares, in one place.

#include <chrono>
#include <cstdint>

namespace zorvik::filekitcore {

struct NetShareLimits {
    using Duration = std::chrono::nanoseconds;

    Duration quitJobsGrace;
    Duration quitEjectTotal;
    Duration quitWaitExtension;
    Duration networkReadDeadline;  // deadline of one block read on a network share
    int defaultSMBPort;
    int recentAddressCount;
    std::uint32_t appleDoubleMagic;  // big-endian signature at the start of an AppleDouble file
    Duration pollingFallback;        // interval of the poll beside a watcher on a network share
    Duration ejectDeadline;

    static constexpr NetShareLimits standard() {
        using namespace std::chrono_literals;
        return NetShareLimits{10s, 10s, 10s, 15s, 445, 10, 0x00051607, 30s, 10s};
    }
    // The process-wide limits in force, taken from standard() once on first use.
    static NetShareLimits active();

    bool operator==(const NetShareLimits&) const = default;
};

}  // namespace zorvik::filekitcore
