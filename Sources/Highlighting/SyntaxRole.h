#pragma once
// The colour role of a run of highlighted text. The highlighter assigns roles; the themes give
// each role a colour per appearance. The raw values are part of the interface: views keep one
// colour per role in a table indexed by raw value, and the role theme names roles by them.
// Roles hash and compare by raw value; `plain` is uncoloured text.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::highlighting {

enum class SyntaxRole : std::uint8_t {
    plain,
    comment,
    keyword,
    string,
    number,
    constant,
    type,
    function,
    key,
    heading,
    link,
    error,
    warning,
    info,
    debug,
    timestamp,
};

inline constexpr std::array<SyntaxRole, 16> allSyntaxRoles{
    SyntaxRole::plain,   SyntaxRole::comment, SyntaxRole::keyword, SyntaxRole::string,
    SyntaxRole::number,  SyntaxRole::constant, SyntaxRole::type,   SyntaxRole::function,
    SyntaxRole::key,     SyntaxRole::heading, SyntaxRole::link,    SyntaxRole::error,
    SyntaxRole::warning, SyntaxRole::info,    SyntaxRole::debug,   SyntaxRole::timestamp,
};

constexpr std::uint8_t syntaxRoleRawValue(SyntaxRole role) { return static_cast<std::uint8_t>(role); }

// The role of a raw value; none for 16 to 255.
constexpr std::optional<SyntaxRole> syntaxRoleFromRawValue(std::uint8_t raw) {
    if (raw >= allSyntaxRoles.size()) return std::nullopt;
    return static_cast<SyntaxRole>(raw);
}

// The case name ("keyword"), used in colour names.
constexpr std::string_view syntaxRoleName(SyntaxRole role) {
    constexpr std::array<std::string_view, 16> names{
        "plain", "comment", "keyword", "string", "number",  "constant", "type",  "function",
        "key",   "heading", "link",    "error",  "warning", "info",     "debug", "timestamp",
    };
    return names[static_cast<std::size_t>(role)];
}

}  // namespace zorvik::highlighting
