#include "LumoraCore/TextMate/Theme/ChainRelease.h"

#include <utility>
#include <vector>

namespace zorvik::lumoracore::chain_detail {

void release(const void* node, Destroy destroy) {
    struct Pending {
        Destroy destroy;
        const void* node;
    };
    thread_local bool releasing = false;
    thread_local std::vector<Pending> pending;
    if (releasing) {
        // A destructor of this thread is running: the node goes after it, not inside it.
        pending.push_back({destroy, node});
        return;
    }
    releasing = true;
    destroy(node);
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        next.destroy(next.node);
    }
    releasing = false;
}

}  // namespace zorvik::lumoracore::chain_detail
