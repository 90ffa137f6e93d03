#pragma once
// How the size column writes sizes: unit texts or exact grouped byte counts.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::commands {

enum class SizeColumnStyle : std::uint8_t { units, bytes };

inline constexpr std::array<SizeColumnStyle, 2> allSizeColumnStyles{SizeColumnStyle::units, SizeColumnStyle::bytes};

// "units" or "bytes".
constexpr std::string_view sizeColumnStyleText(SizeColumnStyle style) {
    return style == SizeColumnStyle::units ? "units" : "bytes";
}

constexpr std::optional<SizeColumnStyle> sizeColumnStyleFromText(std::string_view text) {
    if (text == "units") return SizeColumnStyle::units;
    if (text == "bytes") return SizeColumnStyle::bytes;
    return std::nullopt;
}

}  // namespace zorvik::commands
