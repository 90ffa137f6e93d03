#pragma once
// What a tab sorts by, and its stored form {"key": <text>, "ascending": <bool>}.

#include "FileKitCore/Text/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace zorvik::commands {

enum class SortKey : std::uint8_t { name, kind, ext, size, date, path };

inline constexpr std::array<SortKey, 6> allSortKeys{SortKey::name, SortKey::kind, SortKey::ext,
                                                     SortKey::size, SortKey::date, SortKey::path};

// "name", "kind", "ext", "size", "date", "path".
std::string_view sortKeyText(SortKey key);
// Exact, case-sensitive; any other text gives none.
std::optional<SortKey> sortKeyFromText(std::string_view text);

struct SortSpec {
    SortKey key = SortKey::name;
    bool ascending = true;

    static SortSpec byName() { return {SortKey::name, true}; }

    nlohmann::json encode() const;
    // Both members are required; other members are ignored.
    static std::expected<SortSpec, filekitcore::DecodingError> decode(const nlohmann::json& json);

    bool operator==(const SortSpec&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::SortSpec> {
    std::size_t operator()(const zorvik::commands::SortSpec& s) const noexcept {
        return (static_cast<std::size_t>(s.key) << 1) | (s.ascending ? 1u : 0u);
    }
};
