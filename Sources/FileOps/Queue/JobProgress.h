#pragma once
// How far a job of the file-operation queue has come, computed on demand from its rows.

#include <cstdint>

namespace zorvik::fileops {

struct JobProgress {
    std::int64_t rowsTotal = 0;
    std::int64_t rowsFinished = 0;
    std::int64_t bytesTotal = 0;
    std::int64_t bytesFinished = 0;
    std::int64_t bytesInFlight = 0;
    bool operator==(const JobProgress&) const = default;
};

}  // namespace zorvik::fileops
