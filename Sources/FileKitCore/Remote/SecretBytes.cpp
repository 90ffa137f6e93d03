#include "FileKitCore/Remote/SecretBytes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string.h>

namespace zorvik::filekitcore {

namespace {
std::atomic<SecretBytes::WipeObserver> wipeObserver{nullptr};

std::uint8_t* allocate(std::int64_t capacity) {
    auto* buffer = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(capacity), 1));
    if (!buffer) throw std::bad_alloc();
    return buffer;
}
}  // namespace

std::shared_ptr<const SecretBytes> SecretBytes::copying(std::span<const std::uint8_t> source) {
    const auto count = static_cast<std::int64_t>(source.data() ? source.size() : 0);
    const std::int64_t capacity = std::max<std::int64_t>(count, 1);
    std::uint8_t* buffer = allocate(capacity);
    if (count > 0) std::memcpy(buffer, source.data(), static_cast<std::size_t>(count));
    return std::shared_ptr<const SecretBytes>(new SecretBytes(buffer, count, capacity));
}

std::shared_ptr<const SecretBytes> SecretBytes::filled(
    std::int64_t capacity, const std::function<std::int64_t(std::span<std::uint8_t>)>& fill) {
    const std::int64_t usable = std::max<std::int64_t>(capacity, 0);
    const std::int64_t size = capacity < 2 ? 1 : capacity;
    std::uint8_t* buffer = allocate(size);
    std::shared_ptr<const SecretBytes> secret(new SecretBytes(buffer, 0, size));
    const std::int64_t written = fill(std::span<std::uint8_t>(buffer, static_cast<std::size_t>(usable)));
    const_cast<SecretBytes&>(*secret).count_ = std::clamp<std::int64_t>(written, 0, usable);
    return secret;
}

SecretBytes::~SecretBytes() {
    ::explicit_bzero(storage_, static_cast<std::size_t>(capacity_));
    if (auto observer = wipeObserver.load()) observer(storage_, static_cast<std::size_t>(capacity_));
    std::free(storage_);
}

void SecretBytes::setWipeObserverForTesting(WipeObserver observer) { wipeObserver.store(observer); }

std::ostream& operator<<(std::ostream& out, const SecretBytes&) { return out << "<redacted>"; }

}  // namespace zorvik::filekitcore
