#pragma once
// The file search engine. So far: the time one folder listing may take, which the folder
// comparison shares.

#include <chrono>

namespace zorvik::search {

struct SearchEngine {
    SearchEngine() = delete;

    // How long one folder listing may take before it counts as not answering.
    static constexpr std::chrono::seconds defaultListTimeout{5};
};

}  // namespace zorvik::search
