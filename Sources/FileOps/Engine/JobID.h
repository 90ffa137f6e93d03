#pragma once
// The number of a job of the file-operation queue.

#include <cstdint>
#include <functional>
#include <string>

namespace zorvik::fileops {

struct JobID {
    std::int64_t number = 0;
    // "job-" and the number: job number 7 reads job-7.
    std::string description() const { return "job-" + std::to_string(number); }
    bool operator==(const JobID&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::JobID> {
    std::size_t operator()(const zorvik::fileops::JobID& id) const noexcept { return std::hash<std::int64_t>{}(id.number); }
};
