#include "Highlighting/Service/OnigurumaLimits.h"

// Oniguruma would otherwise define UChar as a macro, which breaks ICU's UChar wherever both meet.
#define ONIG_ESCAPE_UCHAR_COLLISION
#include <oniguruma.h>

namespace zorvik::highlighting {

bool OnigurumaLimits::apply() {
    std::call_once(once_, [this] {
        // The setters' answers are not looked at: each only stores its value.
        setters_.setRetryLimitInSearch(retryLimitInSearch);
        setters_.setMatchStackLimitSize(matchStackLimit);
        setters_.setSubexpCallLimitInSearch(subexpCallLimitInSearch);
        setters_.setParseDepthLimit(parseDepthLimit);
        setters_.setCaptureNumLimit(captureNumLimit);
    });
    return true;
}

bool OnigurumaLimits::applied() {
    static OnigurumaLimits process(Setters{onig_set_retry_limit_in_search, onig_set_match_stack_limit_size,
                                           onig_set_subexp_call_limit_in_search, onig_set_parse_depth_limit,
                                           onig_set_capture_num_limit});
    return process.apply();
}

}  // namespace zorvik::highlighting
