#pragma once
// A 128-bit UUID value with its standard textual form (8-4-4-4-12 hex digits).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::filekitcore {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A new random (version 4) UUID.
    static Uuid random();
    // Parses the standard textual form; either letter case is accepted.
    static std::optional<Uuid> parse(std::string_view text);
    // The standard textual form in lower case.
    std::string text() const;
    // The standard textual form in upper case, as stored files and file names carry it.
    std::string upperText() const;

    bool operator==(const Uuid&) const = default;
    auto operator<=>(const Uuid&) const = default;
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::Uuid> {
    std::size_t operator()(const zorvik::filekitcore::Uuid& u) const noexcept;
};
