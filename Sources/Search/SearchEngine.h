#pragma once
// The file search engine. So far: its time limits, which the folder comparison and the
// batch-rename preview share.

#include <chrono>
#include <cstdint>

namespace zorvik::search {

struct SearchEngine {
    SearchEngine() = delete;

    // How long one folder listing may take before it counts as not answering.
    static constexpr std::chrono::seconds defaultListTimeout{5};
    // How long one regular-expression test of a file's text may take.
    static constexpr std::chrono::seconds defaultRegexMatchTimeout{2};
    // Abandoned regular-expression tests still running at which new ones are refused.
    static constexpr std::int64_t maxPendingRegexTimeouts = 4;
};

}  // namespace zorvik::search
