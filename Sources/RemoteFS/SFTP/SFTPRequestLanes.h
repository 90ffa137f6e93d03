#pragma once
// The request lanes of a session: how many requests each may have in flight, how long a sent
// request may wait for its reply, and the order in which admission and the writer serve them.

#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPValues.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvik::remotefs::lanes {

inline constexpr std::size_t count = 4;

// interactive, job, bulk, background: background comes after bulk.
inline constexpr std::array<SFTPRequestPriority, count> sendOrder{
    SFTPRequestPriority::interactive, SFTPRequestPriority::job, SFTPRequestPriority::bulk,
    SFTPRequestPriority::background};

constexpr std::size_t index(SFTPRequestPriority lane) { return static_cast<std::size_t>(lane); }

constexpr std::int64_t limit(SFTPRequestPriority lane) {
    switch (lane) {
        case SFTPRequestPriority::interactive: return RemoteFSLimits::maxOutstandingInteractive;
        case SFTPRequestPriority::job: return RemoteFSLimits::maxOutstandingJob;
        case SFTPRequestPriority::background: return RemoteFSLimits::maxOutstandingBackground;
        case SFTPRequestPriority::bulk: return RemoteFSLimits::maxOutstandingBulk;
    }
    return 0;
}

constexpr filekitcore::ClockDuration deadline(SFTPRequestPriority lane) {
    switch (lane) {
        case SFTPRequestPriority::interactive: return RemoteFSLimits::interactiveRequestDeadline;
        case SFTPRequestPriority::job: return RemoteFSLimits::jobRequestDeadline;
        case SFTPRequestPriority::background: return RemoteFSLimits::backgroundRequestDeadline;
        case SFTPRequestPriority::bulk: return RemoteFSLimits::bulkStallDeadline;
    }
    return {};
}

}  // namespace zorvik::remotefs::lanes
