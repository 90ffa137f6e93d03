#pragma once
// One value in the user defaults: a boolean, a 64-bit integer, a double, a UTF-8 string, bytes, or an
// array or dictionary of such values.

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace zorvik::platform {

struct DefaultsValue;
using DefaultsData = std::vector<std::uint8_t>;
using DefaultsArray = std::vector<DefaultsValue>;
using DefaultsDictionary = std::map<std::string, DefaultsValue>;

struct DefaultsValue {
    using Storage = std::variant<bool, std::int64_t, double, std::string, DefaultsData, DefaultsArray, DefaultsDictionary>;
    Storage storage;

    // Only a real bool becomes a boolean (no pointer or integer sneaks in).
    template <std::same_as<bool> B>
    DefaultsValue(B v) : storage(v) {}
    // Integers that fit in int64_t (so not unsigned 64-bit ones, which could wrap).
    template <std::integral I>
        requires(!std::same_as<I, bool> && (std::is_signed_v<I> || sizeof(I) < sizeof(std::int64_t)))
    DefaultsValue(I v) : storage(static_cast<std::int64_t>(v)) {}
    // Unsigned 64-bit integers would otherwise turn into doubles: convert them explicitly.
    template <std::unsigned_integral U>
        requires(!std::same_as<U, bool> && sizeof(U) >= sizeof(std::int64_t))
    DefaultsValue(U) = delete;
    DefaultsValue(double v) : storage(v) {}
    DefaultsValue(std::string v) : storage(std::move(v)) {}
    DefaultsValue(std::string_view v) : storage(std::string(v)) {}
    DefaultsValue(const char* v) : storage(std::string(v)) {}
    DefaultsValue(DefaultsData v) : storage(std::move(v)) {}
    DefaultsValue(DefaultsArray v) : storage(std::move(v)) {}
    DefaultsValue(DefaultsDictionary v) : storage(std::move(v)) {}

    // The value when it is of kind T, else null.
    template <class T>
    const T* as() const { return std::get_if<T>(&storage); }

    bool operator==(const DefaultsValue&) const = default;
};

}  // namespace zorvik::platform
