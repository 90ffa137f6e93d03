#pragma once
// The process-wide limits of the regular-expression engine, installed once before the first
// pattern is compiled or searched: retries and subexpression calls per search, the backtracking
// stack, the nesting depth and the number of capture groups of a pattern.

#include "Highlighting/Service/HighlightLimits.h"

#include <mutex>

namespace zorvik::highlighting {

class OnigurumaLimits {
public:
    static constexpr unsigned long retryLimitInSearch = HighlightLimits::retryLimitInSearch;
    static constexpr unsigned int matchStackLimit = HighlightLimits::matchStackLimit;
    static constexpr unsigned long subexpCallLimitInSearch = HighlightLimits::subexpCallLimitInSearch;
    static constexpr unsigned int parseDepthLimit = HighlightLimits::parseDepthLimit;
    static constexpr int captureNumLimit = HighlightLimits::captureNumLimit;

    // The engine's five setters; the process-wide instance uses Oniguruma's own.
    struct Setters {
        int (*setRetryLimitInSearch)(unsigned long);
        int (*setMatchStackLimitSize)(unsigned int);
        int (*setSubexpCallLimitInSearch)(unsigned long);
        int (*setParseDepthLimit)(unsigned int);
        int (*setCaptureNumLimit)(int);
    };

    // Installs the limits in the process the first time, from whichever thread comes first;
    // later calls only answer true.
    static bool applied();

    explicit OnigurumaLimits(Setters setters) : setters_(setters) {}
    // Runs the setters exactly once for this instance, however many threads call at once.
    bool apply();

private:
    Setters setters_;
    std::once_flag once_;
};

}  // namespace zorvik::highlighting
