#include "FileKitCore/TimestampRule.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/HashCombine.h"

namespace zorvik::filekitcore {

TimestampRule TimestampRule::between(const FSEndpoint& a, const FSEndpoint& b) {
    return a.isLocal() && b.isLocal() ? exact() : coarse();
}

namespace {

// |a - b| <= w without overflowing for any signed 64-bit seconds.
bool withinWindow(std::int64_t a, std::int64_t b, std::int64_t w) {
    const std::uint64_t difference = a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                            : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    return w >= 0 && difference <= static_cast<std::uint64_t>(w);
}

}  // namespace

bool TimestampRule::isSame(const FileTimestamp& a, const FileTimestamp& b) const {
    if (a.seconds < 0 || b.seconds < 0) return false;
    if (windowSeconds) return withinWindow(a.seconds, b.seconds, *windowSeconds);
    if (a.seconds != b.seconds) return false;
    if (a.nanoseconds == b.nanoseconds) return true;
    return toleratesMissingFraction && (a.nanoseconds == 0 || b.nanoseconds == 0);
}

bool TimestampRule::isStrictlyNewer(const FileTimestamp& a, const FileTimestamp& b) const {
    if (a.seconds < 0 || b.seconds < 0) return false;
    if (windowSeconds) return a.seconds > b.seconds && !withinWindow(a.seconds, b.seconds, *windowSeconds);
    if (a.seconds != b.seconds) return a.seconds > b.seconds;
    if (toleratesMissingFraction && (a.nanoseconds == 0 || b.nanoseconds == 0)) return false;
    return a.nanoseconds > b.nanoseconds;
}

}  // namespace zorvik::filekitcore

std::size_t std::hash<zorvik::filekitcore::TimestampRule>::operator()(
    const zorvik::filekitcore::TimestampRule& r) const noexcept {
    std::size_t seed = 0;
    zorvik::filekitcore::hashCombine(seed, r.windowSeconds ? std::hash<std::int64_t>{}(*r.windowSeconds) : 0x5bd1e995);
    zorvik::filekitcore::hashField(seed, r.toleratesMissingFraction);
    return seed;
}
