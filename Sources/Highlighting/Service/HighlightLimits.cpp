#include "Highlighting/Service/HighlightLimits.h"

#include <algorithm>
#include <array>

namespace zorvik::highlighting {

std::chrono::seconds HighlightLimits::fileDeadline(std::string_view scopeName) {
    static constexpr std::array<std::string_view, 4> slow{"source.cpp", "source.fortran.free", "source.fortran.fixed",
                                                          "source.matlab"};
    return std::ranges::find(slow, scopeName) != slow.end() ? measuredFileDeadline : defaultFileDeadline;
}

}  // namespace zorvik::highlighting
