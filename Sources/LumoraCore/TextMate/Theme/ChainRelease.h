#pragma once
// Releasing parent-linked chains of immutable nodes without recursing once per node.
//
// Each node of such a chain is owned through std::shared_ptr with releaseChainNode<T> as its
// deleter. When the last reference to a node goes, its destructor detaches the parent; should that
// have been the parent's last reference as well, the parent is not destroyed inside the running
// destructor but queued on this thread and destroyed once it returns, which detaches the next
// parent in turn. The walk down the chain stops at the first node still held elsewhere, and the
// stack depth stays constant however deep the chain is.

#include <memory>

namespace zorvik::lumoracore {

namespace chain_detail {
using Destroy = void (*)(const void*);
void release(const void* node, Destroy destroy);
}  // namespace chain_detail

template <class T>
void releaseChainNode(const T* node) {
    chain_detail::release(node, [](const void* p) { delete static_cast<const T*>(p); });
}

// A new chain node owned with the releasing deleter.
template <class T, class... Args>
std::shared_ptr<const T> makeChainNode(Args&&... args) {
    return std::shared_ptr<const T>(new T(std::forward<Args>(args)...), &releaseChainNode<T>);
}

}  // namespace zorvik::lumoracore
