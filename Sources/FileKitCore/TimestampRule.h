#pragma once
// How two file times are compared: exactly, exactly with a lost sub-second part tolerated,
// or within a window of whole seconds.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zorvik::filekitcore {

struct FSEndpoint;
struct FileTimestamp;

struct TimestampRule {
    static constexpr std::int64_t remoteWindowSeconds = 2;

    // Same when the whole seconds differ by at most this many; nanoseconds ignored.
    std::optional<std::int64_t> windowSeconds;
    // Without a window: equal seconds where exactly one side has no fraction count as same.
    bool toleratesMissingFraction = false;

    static TimestampRule exact() { return {std::nullopt, false}; }
    static TimestampRule compareLocal() { return {std::nullopt, true}; }
    static TimestampRule coarse() { return {remoteWindowSeconds, false}; }

    // exact for two local endpoints, coarse otherwise.
    static TimestampRule between(const FSEndpoint& a, const FSEndpoint& b);

    // Times before 1970 are never the same as anything, nor newer or older.
    bool isSame(const FileTimestamp& a, const FileTimestamp& b) const;
    bool isStrictlyNewer(const FileTimestamp& a, const FileTimestamp& than) const;

    bool operator==(const TimestampRule&) const = default;
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::TimestampRule> {
    std::size_t operator()(const zorvik::filekitcore::TimestampRule& r) const noexcept;
};
