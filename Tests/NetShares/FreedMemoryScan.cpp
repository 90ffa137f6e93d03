#include "FreedMemoryScan.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ZORVIK_UNITY_ID {

constexpr std::size_t maxScanBytes = 64;
char scanned[maxScanBytes];
std::size_t scannedSize = 0;
std::atomic<bool> scanning{false};
std::atomic<std::size_t> found{0};

void inspect(void* block) noexcept {
    if (!block || !scanning.load(std::memory_order_acquire)) return;
    const std::size_t size = ::malloc_usable_size(block);
    if (::memmem(block, size, scanned, scannedSize) != nullptr) found.fetch_add(1, std::memory_order_relaxed);
}

void start(std::string_view bytes) {
    scanning.store(false, std::memory_order_release);
    scannedSize = std::min(bytes.size(), maxScanBytes);
    std::memcpy(scanned, bytes.data(), scannedSize);
    found.store(0, std::memory_order_relaxed);
    if (scannedSize > 0) scanning.store(true, std::memory_order_release);
}

std::size_t stop() {
    scanning.store(false, std::memory_order_release);
    return found.load(std::memory_order_relaxed);
}

void* allocate(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace ZORVIK_UNITY_ID

namespace zorvik::netshares::test {

void startFreedMemoryScan(std::string_view bytes) { ZORVIK_UNITY_ID::start(bytes); }
std::size_t stopFreedMemoryScan() { return ZORVIK_UNITY_ID::stop(); }

}  // namespace zorvik::netshares::test

// Plain malloc and free underneath, as the library's own operators do.
void* operator new(std::size_t size) { return ZORVIK_UNITY_ID::allocate(size); }
void* operator new[](std::size_t size) { return ZORVIK_UNITY_ID::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block) noexcept {
    ZORVIK_UNITY_ID::inspect(block);
    std::free(block);
}
void operator delete[](void* block) noexcept {
    ZORVIK_UNITY_ID::inspect(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    ZORVIK_UNITY_ID::inspect(block);
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    ZORVIK_UNITY_ID::inspect(block);
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    ZORVIK_UNITY_ID::inspect(block);
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    ZORVIK_UNITY_ID::inspect(block);
    std::free(block);
}
