#pragma once
// A password or passphrase in a buffer of its own: shared by reference, never copied implicitly,
// never a std::string, printed as "<redacted>", and wiped with zeros before the buffer is freed.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>

namespace zorvik::filekitcore {

class SecretBytes {
public:
    // A buffer of the source's length (1 byte for an empty source) holding a copy of it.
    static std::shared_ptr<const SecretBytes> copying(std::span<const std::uint8_t> source);
    // A zeroed buffer of `capacity` bytes (at least 1); `fill` writes into the first
    // max(capacity, 0) bytes and returns how many it wrote, clamped to that span.
    static std::shared_ptr<const SecretBytes> filled(std::int64_t capacity,
                                                     const std::function<std::int64_t(std::span<std::uint8_t>)>& fill);

    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::int64_t count() const { return count_; }
    std::int64_t capacity() const { return capacity_; }
    // The secret's bytes, without a copy; valid while the object lives.
    std::span<const std::uint8_t> bytes() const { return {storage_, static_cast<std::size_t>(count_)}; }
    template <class Body>
    decltype(auto) withUnsafeBytes(Body&& body) const {
        return std::forward<Body>(body)(bytes());
    }

    // Tests watch the wipe: called with the buffer and its size after it was zeroed, before it is freed.
    using WipeObserver = void (*)(const std::uint8_t* buffer, std::size_t size);
    static void setWipeObserverForTesting(WipeObserver observer);

private:
    SecretBytes(std::uint8_t* storage, std::int64_t count, std::int64_t capacity)
        : storage_(storage), count_(count), capacity_(capacity) {}

    std::uint8_t* storage_;
    std::int64_t count_;
    std::int64_t capacity_;
};

// Never the bytes, in tests' failure messages either.
std::ostream& operator<<(std::ostream& out, const SecretBytes& secret);

}  // namespace zorvik::filekitcore

template <>
struct fmt::formatter<zorvik::filekitcore::SecretBytes> : fmt::formatter<fmt::string_view> {
    auto format(const zorvik::filekitcore::SecretBytes&, fmt::format_context& ctx) const {
        return fmt::formatter<fmt::string_view>::format("<redacted>", ctx);
    }
};
