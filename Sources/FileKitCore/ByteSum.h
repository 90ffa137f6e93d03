#pragma once
// Adding byte counts without overflowing: sums clamp to the range of a signed 64-bit value.

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <ranges>
#include <type_traits>

namespace zorvik::filekitcore {

namespace ByteSum {

// a + b, clamped to [INT64_MIN, INT64_MAX].
constexpr std::int64_t clamped(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return a >= 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace ByteSum

namespace byte_sum_detail {
template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};
}  // namespace byte_sum_detail

// Folds ByteSum::clamped over the sizes of the elements from left to right, starting at 0.
// When `size` returns std::expected<int64_t, E>, the first error ends the fold and is returned.
template <std::ranges::input_range R, class F>
auto clampedByteSum(R&& elements, F&& size) {
    using Result = std::invoke_result_t<F&, std::ranges::range_reference_t<R>>;
    if constexpr (byte_sum_detail::IsExpected<std::remove_cvref_t<Result>>::value) {
        using E = typename std::remove_cvref_t<Result>::error_type;
        std::int64_t total = 0;
        for (auto&& element : elements) {
            auto value = std::invoke(size, element);
            if (!value) return std::expected<std::int64_t, E>(std::unexpect, std::move(value).error());
            total = ByteSum::clamped(total, static_cast<std::int64_t>(*value));
        }
        return std::expected<std::int64_t, E>(total);
    } else {
        std::int64_t total = 0;
        for (auto&& element : elements) total = ByteSum::clamped(total, static_cast<std::int64_t>(std::invoke(size, element)));
        return total;
    }
}

}  // namespace zorvik::filekitcore
